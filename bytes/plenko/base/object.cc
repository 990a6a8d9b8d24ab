/*
 * Keeps the life of an object in one word that is either a small constant or a pointer to a heap
 * record of the first failure. Close() and Fail() on the object check that word, run the virtual
 * hooks at fixed points around the change, and leave the bookkeeping to ObjectState. The free
 * functions at the end build new statuses from old ones without losing their details.
 */
#include "bytes/plenko/base/object.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"

#include <string>

namespace KVTx_plenko {

ObjectState& ObjectState::operator=(ObjectState&& that) noexcept {
  if (this != &that) {
    // The inner exchange takes the source's word and leaves it closed; the outer one installs that
    // word here and hands the old one over, so a previous failure record is freed.
    DeleteFailure(std::exchange(state_, std::exchange(that.state_, kClosedSuccessfully)));
  }
  return *this;
}

void ObjectState::DeleteFailureSlow(uintptr_t state) {
  delete reinterpret_cast<FailedStatus*>(state);
}

void ObjectState::Reset(Closed) {
  DeleteFailure(std::exchange(state_, kClosedSuccessfully));
}

void ObjectState::Reset() {
  DeleteFailure(std::exchange(state_, kOk));
}

bool ObjectState::is_open() const {
  if (state_ == kOk) return true;
  if (state_ == kClosedSuccessfully) return false;
  return !failure()->closed;
}

bool ObjectState::MarkClosed() {
  if (not_failed()) {
    state_ = kClosedSuccessfully;
    return true;
  }
  failure()->closed = true;
  return false;
}

void ObjectState::MarkNotFailed() {
  if (not_failed()) return;
  // The flag lives in the record, so it has to be read before the record is deleted.
  const bool closed = failure()->closed;
  DeleteFailure(std::exchange(state_, closed ? kClosedSuccessfully : kOk));
}

Status ObjectState::status(SourceLocation location) const {
  if (state_ == kOk) return Status();
  if (state_ == kClosedSuccessfully) {
    return KVTx_corex::FailedPreconditionError("Object closed", location);
  }
  // The location goes on a copy; the stored failure does not grow with each query.
  Status status = failure()->status;
  status.AddSourceLocation(location);
  return status;
}

void ObjectState::SetStatus(Status status) {
  failure()->status = std::move(status);
}

bool ObjectState::Fail(Status status, SourceLocation location) {
  if (!not_failed()) return false;
  status.AddSourceLocation(location);
  // The record remembers whether the object was already closed, read from the word before it is
  // overwritten. A heap pointer cannot equal 0 or 1, which keeps the three kinds of state apart.
  state_ = reinterpret_cast<uintptr_t>(
      new FailedStatus{state_ == kClosedSuccessfully, std::move(status)});
  return false;
}

Object::~Object() = default;

TypeId Object::GetTypeId() const {
  return nullptr;
}

void Object::Done() {}

void Object::OnFail() {}

Status Object::AnnotateStatusImpl(Status status) {
  return status;
}

bool Object::Close() {
  if (!state_.is_open()) return state_.not_failed();
  // Done() runs while the object still counts as open, so a failure inside it is recorded as an
  // open object's failure, and MarkClosed() then returns false.
  Done();
  return state_.MarkClosed();
}

bool Object::Fail(Status status, SourceLocation location) {
  // Leaving early keeps the stored failure from being annotated a second time.
  if (!state_.not_failed()) return false;
  // The failure is stored before the annotation hook runs, so the hook sees a failed object whose
  // is_open() still tells whether it had been closed.
  state_.Fail(std::move(status), location);
  // The first failure is annotated by the most derived stream, once.
  state_.SetStatus(AnnotateStatusImpl(state_.status(SourceLocation())));
  OnFail();
  return false;
}

bool Object::FailWithoutAnnotation(Status status, SourceLocation location) {
  if (!state_.not_failed()) return false;
  state_.Fail(std::move(status), location);
  OnFail();
  return false;
}

Status Object::StatusOrAnnotate(Status other, SourceLocation location) {
  // Nothing is recorded here: the object stays ok and OnFail() does not run.
  if (state_.ok()) return AnnotateStatusImpl(std::move(other));
  return state_.status(location);
}

Status SetMessage(const Status& status, KVTx_corex::string_view message, SourceLocation location) {
  Status result(status.code(), message, location);
  // A status built from a code and a message starts without the old payloads, so they are copied
  // one by one.
  status.ForEachPayload([&](KVTx_corex::string_view type_url, const KVTx_corex::Cord& payload) {
    result.SetPayload(type_url, payload);
  });
  if (!result.ok()) {
    for (const SourceLocation& passed : status.GetSourceLocations()) {
      result.AddSourceLocation(passed);
    }
  }
  return result;
}

Status Annotate(const Status& status, KVTx_corex::string_view detail, SourceLocation location) {
  if (status.ok() || detail.empty()) return status;
  const KVTx_corex::string_view message = status.message();
  return SetMessage(
      status, message.empty() ? std::string(detail) : KVTx_corex::StrCat(message, "; ", detail),
      location);
}

}  // namespace KVTx_plenko
