#pragma once

// The type-erased result of a future: a Status, a StatusOr<T> or any other value, in 24 bytes
// of in-place storage (larger results go to the heap), with a function that gives the
// result's Status. The function also identifies the stored type, so a typed read of the wrong
// type is caught.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "vizeduv/core/async/sized_type_erased.h"

#include <utility>

namespace KVTx_imp {
namespace internal {

// Ends the process: a result was read as a type other than the one stored.
[[noreturn]] void DieOnResultTypeMismatch();

template <typename T>
struct StatusOfResult {
  static KVTx_corex::Status Get(const T&) { return KVTx_corex::OkStatus(); }
};
template <>
struct StatusOfResult<KVTx_corex::Status> {
  static KVTx_corex::Status Get(const KVTx_corex::Status& s) { return s; }
};
template <typename U>
struct StatusOfResult<KVTx_corex::StatusOr<U>> {
  static KVTx_corex::Status Get(const KVTx_corex::StatusOr<U>& s) { return s.status(); }
};

class ResultHolder {
 public:
  using Holder = SizedTypeErased<24, 8>;

  ResultHolder() = default;
  ResultHolder(ResultHolder&&) noexcept = default;
  ResultHolder& operator=(ResultHolder&&) noexcept = default;

  template <typename T>
  static ResultHolder Make(T value) {
    ResultHolder h;
    h.holder_.template Emplace<T>(std::move(value));
    h.retrieve_status_ = &RetrieveStatusFromResultHelper<T>;
    return h;
  }

  bool empty() const { return holder_.empty(); }

  // The stored result, which must be a T.
  template <typename T>
  const T& Get() const {
    if (retrieve_status_ != &RetrieveStatusFromResultHelper<T>) DieOnResultTypeMismatch();
    return *holder_.template Get<T>();
  }

  // The result's status (OK for a result that is neither a Status nor a StatusOr).
  KVTx_corex::Status status() const { return retrieve_status_(holder_); }

 private:
  template <typename T>
  static KVTx_corex::Status RetrieveStatusFromResultHelper(const Holder& holder) {
    return StatusOfResult<T>::Get(*holder.template Get<T>());
  }

  Holder holder_;
  KVTx_corex::Status (*retrieve_status_)(const Holder&) = nullptr;
};

// A result holder with just a status.
inline ResultHolder ToResultHolder(KVTx_corex::Status status) {
  return ResultHolder::Make<KVTx_corex::Status>(std::move(status));
}

}  // namespace internal
}  // namespace KVTx_imp
