#pragma once

// StatusOr<T>: either a value of type T or the error Status that explains why there is none.
//
//   StatusOr<Tile> tile = DecodeTile(bytes);
//   if (!tile.ok()) return tile.status();
//   Draw(*tile);
//
// An OK status is never a valid error: constructing or assigning one gives an INTERNAL error
// instead (and logs it). value() on an error throws BadStatusOrAccess; dereferencing an error
// with * or -> ends the process with the error's text.

#include "corelib/base/call_once.h"
#include "corelib/base/macros.h"
#include "corelib/status/status.h"

#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_corex {

template <typename T>
class StatusOr;

// What value() throws when the StatusOr holds an error.
class BadStatusOrAccess : public std::exception {
 public:
  explicit BadStatusOrAccess(Status status);
  ~BadStatusOrAccess() override = default;

  // Copies and moves start without a message; they build their own on demand.
  BadStatusOrAccess(const BadStatusOrAccess& other);
  BadStatusOrAccess(BadStatusOrAccess&& other);
  BadStatusOrAccess& operator=(const BadStatusOrAccess& other);
  BadStatusOrAccess& operator=(BadStatusOrAccess&& other);

  // "Bad StatusOr access: " followed by the error's text with its payloads. Built once, on
  // first use, safely from several threads at a time.
  const char* what() const noexcept override;

  const Status& status() const { return status_; }

 private:
  void InitWhat() const;

  Status status_;
  mutable once_flag init_what_;
  mutable std::string what_;
};

namespace internal_statusor {

// Out-of-line paths shared by every StatusOr<T>.
class Helper {
 public:
  // Replaces an OK status given as an error by an INTERNAL error, and logs that.
  static void HandleInvalidStatusCtorArg(Status* status);
  // Ends the process: a dereference of a StatusOr that holds `status`.
  [[noreturn]] static void Crash(const Status& status);
};

[[noreturn]] void ThrowBadStatusOrAccess(Status status);

template <typename T, typename U>
inline constexpr bool kIsStatusOrOrStatus =
    std::is_same_v<std::remove_cvref_t<U>, Status> ||
    std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> ||
    std::is_same_v<std::remove_cvref_t<U>, StatusOr<T>>;

template <typename U>
struct IsStatusOr : std::false_type {};
template <typename U>
struct IsStatusOr<StatusOr<U>> : std::true_type {};

}  // namespace internal_statusor

template <typename T>
class [[nodiscard]] StatusOr {
  static_assert(!std::is_reference_v<T>, "StatusOr holds values, not references");
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Status>, "StatusOr<Status> is meaningless");

  template <typename U>
  friend class StatusOr;

 public:
  using value_type = T;

  // An UNKNOWN error without message.
  StatusOr() : status_(StatusCode::kUnknown, "") {}

  // From an error. An OK status becomes an INTERNAL error.
  StatusOr(const Status& status) : status_(status) { EnsureNotOk(); }        // NOLINT: implicit
  StatusOr(Status&& status) : status_(std::move(status)) { EnsureNotOk(); }  // NOLINT: implicit

  // From a value, or anything a value can be constructed from.
  template <typename U = T>
    requires(std::is_constructible_v<T, U &&> && !internal_statusor::kIsStatusOrOrStatus<T, U>)
  explicit(!std::is_convertible_v<U&&, T>) StatusOr(U&& value) : status_(NoValueYet()) {
    Construct(std::forward<U>(value));
  }

  template <typename... Args>
  explicit StatusOr(std::in_place_t, Args&&... args) : status_(NoValueYet()) {
    Construct(std::forward<Args>(args)...);
  }
  template <typename U, typename... Args>
  explicit StatusOr(std::in_place_t, std::initializer_list<U> list, Args&&... args)
      : status_(NoValueYet()) {
    Construct(list, std::forward<Args>(args)...);
  }

  StatusOr(const StatusOr& other) : status_(NoValueYet()) {
    if (other.ok()) {
      Construct(other.data_);
    } else {
      status_ = other.status_;
    }
  }
  StatusOr(StatusOr&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : status_(NoValueYet()) {
    if (other.ok()) {
      Construct(std::move(other.data_));
    } else {
      status_ = std::move(other.status_);
    }
  }

  // From a StatusOr of another value type.
  template <typename U>
    requires(!std::is_same_v<T, U> && std::is_constructible_v<T, const U&>)
  explicit(!std::is_convertible_v<const U&, T>) StatusOr(const StatusOr<U>& other)
      : status_(NoValueYet()) {
    if (other.ok()) {
      Construct(other.data_);
    } else {
      status_ = other.status_;
    }
  }
  template <typename U>
    requires(!std::is_same_v<T, U> && std::is_constructible_v<T, U &&>)
  explicit(!std::is_convertible_v<U&&, T>) StatusOr(StatusOr<U>&& other) : status_(NoValueYet()) {
    if (other.ok()) {
      Construct(std::move(other.data_));
    } else {
      status_ = std::move(other.status_);
    }
  }

  ~StatusOr() {
    if (ok()) data_.~T();
  }

  StatusOr& operator=(const StatusOr& other) {
    if (this != &other) {
      if (other.ok()) {
        AssignValue(other.data_);
      } else {
        AssignStatus(other.status_);
      }
    }
    return *this;
  }
  StatusOr& operator=(StatusOr&& other) noexcept(std::is_nothrow_move_assignable_v<T> &&
                                                 std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      if (other.ok()) {
        AssignValue(std::move(other.data_));
      } else {
        AssignStatus(std::move(other.status_));
      }
    }
    return *this;
  }

  template <typename U>
    requires(!std::is_same_v<T, U> && std::is_constructible_v<T, const U&> &&
             std::is_assignable_v<T&, const U&>)
  StatusOr& operator=(const StatusOr<U>& other) {
    if (other.ok()) {
      AssignValue(other.data_);
    } else {
      AssignStatus(other.status_);
    }
    return *this;
  }
  template <typename U>
    requires(!std::is_same_v<T, U> && std::is_constructible_v<T, U &&> &&
             std::is_assignable_v<T&, U &&>)
  StatusOr& operator=(StatusOr<U>&& other) {
    if (other.ok()) {
      AssignValue(std::move(other.data_));
    } else {
      AssignStatus(std::move(other.status_));
    }
    return *this;
  }

  // An OK status becomes an INTERNAL error.
  StatusOr& operator=(const Status& status) {
    AssignStatus(status);
    return *this;
  }
  StatusOr& operator=(Status&& status) {
    AssignStatus(std::move(status));
    return *this;
  }

  template <typename U = T>
    requires(std::is_constructible_v<T, U &&> && std::is_assignable_v<T&, U &&> &&
             !internal_statusor::kIsStatusOrOrStatus<T, U> &&
             !internal_statusor::IsStatusOr<std::remove_cvref_t<U>>::value)
  StatusOr& operator=(U&& value) {
    AssignValue(std::forward<U>(value));
    return *this;
  }

  [[nodiscard]] bool ok() const { return status_.ok(); }

  // OK when a value is held.
  const Status& status() const& { return status_; }
  Status status() && { return ok() ? OkStatus() : std::move(status_); }

  // The value; throws BadStatusOrAccess when there is none.
  const T& value() const& {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return data_;
  }
  T& value() & {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(status_);
    return data_;
  }
  const T&& value() const&& {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(std::move(status_));
    return std::move(data_);
  }
  T&& value() && {
    if (!ok()) internal_statusor::ThrowBadStatusOrAccess(std::move(status_));
    return std::move(data_);
  }

  // The value; ends the process when there is none.
  const T& operator*() const& {
    EnsureOk();
    return data_;
  }
  T& operator*() & {
    EnsureOk();
    return data_;
  }
  const T&& operator*() const&& {
    EnsureOk();
    return std::move(data_);
  }
  T&& operator*() && {
    EnsureOk();
    return std::move(data_);
  }
  const T* operator->() const {
    EnsureOk();
    return std::addressof(data_);
  }
  T* operator->() {
    EnsureOk();
    return std::addressof(data_);
  }

  template <typename U>
  T value_or(U&& default_value) const& {
    return ok() ? data_ : static_cast<T>(std::forward<U>(default_value));
  }
  template <typename U>
  T value_or(U&& default_value) && {
    return ok() ? std::move(data_) : static_cast<T>(std::forward<U>(default_value));
  }

  // Replaces whatever is held by a value built from `args`.
  template <typename... Args>
  T& emplace(Args&&... args) {
    if (ok()) {
      data_.~T();
      // Not OK while the new value is built, so that an exception leaves no dead value.
      status_ = NoValueYet();
    }
    Construct(std::forward<Args>(args)...);
    return data_;
  }

  void IgnoreError() const {}

  friend bool operator==(const StatusOr& a, const StatusOr& b) {
    if (a.ok() && b.ok()) return a.data_ == b.data_;
    return a.status_ == b.status_;
  }
  friend bool operator!=(const StatusOr& a, const StatusOr& b) { return !(a == b); }

 private:
  // The error held while a value is being built: an exception from T's constructor leaves
  // the StatusOr with it.
  static Status NoValueYet() { return Status::FromRep(Status::CodeToInlinedRep(2)); }

  // Builds the value into the union and marks this OK; an exception leaves the error.
  template <typename... Args>
  void Construct(Args&&... args) {
    ::new (static_cast<void*>(std::addressof(data_))) T(std::forward<Args>(args)...);
    status_ = Status();
  }

  template <typename U>
  void AssignValue(U&& value) {
    if (ok()) {
      data_ = std::forward<U>(value);
    } else {
      Construct(std::forward<U>(value));
    }
  }

  template <typename S>
  void AssignStatus(S&& status) {
    if (ok()) data_.~T();
    status_ = std::forward<S>(status);
    EnsureNotOk();
  }

  void EnsureNotOk() {
    if (KVTX_PREDICT_FALSE(status_.ok()))
      internal_statusor::Helper::HandleInvalidStatusCtorArg(&status_);
  }
  void EnsureOk() const {
    if (KVTX_PREDICT_FALSE(!ok())) internal_statusor::Helper::Crash(status_);
  }

  // OK exactly when data_ holds a value.
  Status status_;
  union {
    T data_;
  };
};

}  // namespace KVTx_corex
