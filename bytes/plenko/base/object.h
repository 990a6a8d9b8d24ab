#pragma once

// Object: the base of every byte stream. An object is open, closed, or failed; once failed it
// keeps its first failure until it is reset, and every later failure is dropped. Operations
// report failure by returning false; status() says why.
//
// Cost: an open object that never failed holds one zero word. The first failure allocates a
// small record; nothing else here allocates.
//
// Threads: an object is used by one thread at a time.
//
// Derived streams annotate a new failure once, in AnnotateStatusImpl (with the position where
// it happened), and react to it in OnFail (a writer drops its buffer window).

#include "bytes/plenko/base/types.h"
#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <utility>

namespace KVTx_plenko {

using KVTx_corex::SourceLocation;
using KVTx_corex::Status;

// Selects the closed state when constructing or resetting an object.
struct Closed {};
inline constexpr Closed kClosed{};

// The one-word state of an object: 0 open and not failed, 1 closed successfully, otherwise a
// pointer to the failure record.
class ObjectState {
 public:
  ObjectState() noexcept = default;
  explicit ObjectState(Closed) noexcept : state_(kClosedSuccessfully) {}

  // The moved-from state is closed successfully.
  ObjectState(ObjectState&& that) noexcept
      : state_(std::exchange(that.state_, kClosedSuccessfully)) {}
  ObjectState& operator=(ObjectState&& that) noexcept;

  ~ObjectState() { DeleteFailure(state_); }

  void Reset(Closed);
  void Reset();

  bool ok() const { return state_ == kOk; }
  bool not_failed() const { return state_ <= kClosedSuccessfully; }
  bool is_open() const;

  // Records a close: true when the object had not failed. A failed object stays failed and is
  // marked closed.
  bool MarkClosed();
  // Forgets a failure, keeping whether the object was closed.
  void MarkNotFailed();

  // OK while open, "Object closed" (failed precondition) when closed successfully, else the
  // first failure. `location` is added to what is returned.
  Status status(SourceLocation location) const;
  // Replaces the stored failure. The state must be failed.
  void SetStatus(Status status);
  // Records a failure unless one is recorded already. Always false.
  bool Fail(Status status, SourceLocation location);

 private:
  struct FailedStatus {
    bool closed;
    Status status;
  };

  static constexpr uintptr_t kOk = 0;
  static constexpr uintptr_t kClosedSuccessfully = 1;

  static void DeleteFailure(uintptr_t state) {
    if (state > kClosedSuccessfully) DeleteFailureSlow(state);
  }
  static void DeleteFailureSlow(uintptr_t state);
  FailedStatus* failure() const { return reinterpret_cast<FailedStatus*>(state_); }

  uintptr_t state_ = kOk;
};

class Object {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Ends the object's work. True when it ended without failure; closing again is harmless and
  // returns the same answer.
  bool Close();

  bool ok() const { return state_.ok(); }
  bool is_open() const { return state_.is_open(); }
  bool not_failed() const { return state_.not_failed(); }

  // OK while open and not failed; "Object closed" after a successful Close(); else the first
  // failure with the caller's location added.
  Status status(SourceLocation location = SourceLocation::current()) const {
    return state_.status(location);
  }

  // Records a failure (the first one wins), annotated by the concrete stream, then calls
  // OnFail(). Always false, so that a caller can return its result.
  bool Fail(Status status, SourceLocation location = SourceLocation::current());
  // As Fail() without the annotation.
  bool FailWithoutAnnotation(Status status, SourceLocation location = SourceLocation::current());

  // While open and not failed: `other` annotated as a new failure would be. Otherwise the
  // object's own status, and `other` is dropped.
  Status StatusOrAnnotate(Status other, SourceLocation location = SourceLocation::current());

  // The concrete class of the object, or null when unknown.
  virtual TypeId GetTypeId() const;

 protected:
  Object() noexcept = default;
  explicit Object(Closed) noexcept : state_(kClosed) {}
  // The moved-from object is left closed.
  Object(Object&& that) noexcept = default;
  Object& operator=(Object&& that) noexcept = default;

  virtual ~Object();

  void Reset() { state_.Reset(); }
  void Reset(Closed) { state_.Reset(kClosed); }
  void MarkNotFailed() { state_.MarkNotFailed(); }
  void SetStatus(Status status) { state_.SetStatus(std::move(status)); }

  // The work of Close() before the object counts as closed.
  virtual void Done();
  // Called after a failure was recorded and annotated.
  virtual void OnFail();
  // The status to store for a new failure.
  virtual Status AnnotateStatusImpl(Status status);

 private:
  ObjectState state_;
};

// `status` with its message replaced, keeping its code, payloads and source locations, made
// at `location`.
Status SetMessage(const Status& status, KVTx_corex::string_view message,
                  SourceLocation location = SourceLocation::current());

// `status` with "; " and `detail` added to its message (just `detail` for an empty message).
// An OK status and an empty detail are returned unchanged.
Status Annotate(const Status& status, KVTx_corex::string_view detail,
                SourceLocation location = SourceLocation::current());

}  // namespace KVTx_plenko
