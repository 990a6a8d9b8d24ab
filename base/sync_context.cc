/*
 * Moves trace listeners between states and threads as contexts are swapped, and reports the
 * progress of each synchronisation to them. An active state's listener lives in the per-thread
 * record; otherwise the state holds it. A change of context takes two steps, a Before call on the
 * state that leaves and an After call on the one that arrives. The synchronisation id found in the
 * per-thread record tells the second step whether to join or to use the state's own. States made
 * by Copy or CreateThread share one counted record, which also hands out their ids.
 */
#include "base/sync_context.h"

#include <ostream>
#include <utility>

namespace perfkit {
namespace tracing {
namespace core {

using internal::per_thread;

std::ostream& operator<<(std::ostream& os, SyncContext::State state) {
  switch (state) {
  case SyncContext::State::kDefault:
    return os << "Default";
  case SyncContext::State::kActive:
    return os << "Active";
  case SyncContext::State::kSuspended:
    return os << "Suspended";
  case SyncContext::State::kZombie:
    return os << "Zombie";
  }
  return os << "???";
}

// ----- SyncContext -------------------------------------------------------------------------

SyncContext::SyncContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SyncContext::SyncContext(SyncContext&&) noexcept = default;
SyncContext& SyncContext::operator=(SyncContext&&) noexcept = default;
SyncContext::~SyncContext() = default;

void SyncContext::AddListener(TraceEventListener* listener) {
  if (listener == nullptr) return;
  if (impl_ == nullptr) {
    impl_ = Impl::New(listener);
  } else {
    impl_->AddListener(listener);
  }
}

void SyncContext::AddListenerToCurrent(CurrentAccess, uint64_t, TraceEventListener* listener,
                                       const StringImpl& location) {
  if (listener == nullptr) return;
  if (impl_ == nullptr) {
    impl_ = Impl::New(listener);
    // The context is current already, so its new state goes through the arrival step of a swap; if
    // that answers false, the state is dropped.
    if (!impl_->AfterSwapCurrent(location)) impl_.reset();
  } else {
    impl_->AddListenerToCurrent(listener, location);
  }
}

void SyncContext::RemoveListener(TraceEventListener* listener) {
  if (listener == nullptr || impl_ == nullptr) return;
  // True means that the last listener has gone, and a state without listeners is dropped.
  if (impl_->RemoveListener(listener)) impl_.reset();
}

void SyncContext::RemoveListenerFromCurrent(CurrentAccess, TraceEventListener* listener) {
  if (listener == nullptr || impl_ == nullptr) return;
  if (impl_->RemoveListenerFromCurrent(listener)) impl_.reset();
}

// ----- SyncContext::Impl -------------------------------------------------------------------

std::unique_ptr<SyncContext::Impl> SyncContext::Impl::New(TraceEventListener* listener) {
  // The first state gets id 1; sync id 0 means that no synchronisation has begun.
  return CreateForTesting(listener, 1, 0);
}

std::unique_ptr<SyncContext::Impl>
SyncContext::Impl::CreateForTesting(TraceEventListener* listener, uint32_t id, uint32_t sync_id) {
  return std::unique_ptr<Impl>(new Impl(listener, id, sync_id, new Shared));
}

SyncContext::Impl::~Impl() {
  if (listener_ != nullptr) listener_->ReleaseEventListener();
  if (shared_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
}

std::unique_ptr<SyncContext::Impl> SyncContext::Impl::Copy() const {
  TraceEventListener* effective = ThisListener();
  if (effective == nullptr) return nullptr;
  // Copies take even steps and spawned threads odd ones, so their ids never collide.
  const uint32_t id = shared_->id_counter.fetch_add(2, std::memory_order_relaxed) + 2;
  TraceEventListener* listener = effective->GetEventListener(id);
  // The listener may decline to follow the copy. The shared record is counted only after this
  // test, so there is nothing to undo; the id stays used.
  if (listener == nullptr) return nullptr;
  shared_->references.fetch_add(1, std::memory_order_relaxed);
  return std::unique_ptr<Impl>(new Impl(listener, id, 0, shared_));
}

std::unique_ptr<SyncContext::Impl>
SyncContext::Impl::CreateThread(const StringImpl& location) const {
  TraceEventListener* active = per_thread().active_listener;
  if (state_ != State::kActive || active == nullptr) return nullptr;
  // Takes the counter plus 1 but moves it by 2: from 4, a spawned thread gets 5 and the next copy
  // 8.
  const uint32_t id = shared_->id_counter.fetch_add(2, std::memory_order_relaxed) + 1;
  // Reported before the new thread's listener is requested, so the spawn is heard even when none
  // is supplied.
  active->OnTraceSpawn(id, location);
  TraceEventListener* listener = active->GetEventListener(id);
  if (listener == nullptr) return nullptr;
  shared_->references.fetch_add(1, std::memory_order_relaxed);
  return std::unique_ptr<Impl>(new Impl(listener, id, 0, shared_));
}

void SyncContext::Impl::AddListenerToCurrent(TraceEventListener* listener,
                                             const StringImpl& location) {
  internal::PerThread& thread = per_thread();
  // Ownership of the listener came with the call, so one that cannot be attached has to be
  // released here.
  if (state_ != State::kActive || thread.active_listener == nullptr) {
    listener->ReleaseEventListener();
    return;
  }
  thread.active_listener = internal::MultiplexTraceEventListener(thread.active_listener, listener);
  // Only the newcomer hears this begin; the listeners already attached are not told again.
  listener->OnTraceBeginSync(sync_id_, location);
}

void SyncContext::Impl::AddListener(TraceEventListener* listener) {
  if (state_ != State::kDefault) {
    listener->ReleaseEventListener();
    return;
  }
  listener_ =
      listener_ == nullptr ? listener : internal::MultiplexTraceEventListener(listener_, listener);
}

bool SyncContext::Impl::RemoveListenerFromCurrent(TraceEventListener* listener) {
  internal::PerThread& thread = per_thread();
  if (state_ != State::kActive || thread.active_listener == nullptr) return false;
  if (sync_id_ != 0) listener->OnTraceEndSync(sync_id_);
  const TraceEventListener::CascadeResult result =
      thread.active_listener->CascadingRelease(listener);
  if (!result.removed) return false;
  thread.active_listener = result.remaining;
  if (result.remaining != nullptr) return false;
  // A non-zero id left here would make the next arriving state join a synchronisation that has no
  // listener.
  thread.active_sync_id = 0;
  return true;
}

bool SyncContext::Impl::RemoveListener(TraceEventListener* listener) {
  if (state_ != State::kDefault || listener_ == nullptr) return false;
  const TraceEventListener::CascadeResult result = listener_->CascadingRelease(listener);
  if (!result.removed) return false;
  listener_ = result.remaining;
  return listener_ == nullptr;
}

bool SyncContext::Impl::ContainsListener(const TraceEventListener* listener) const {
  const TraceEventListener* effective = ThisListener();
  return effective != nullptr && effective->Contains(listener);
}

TraceEventListener* SyncContext::Impl::ActiveListener() const {
  return state_ == State::kActive ? per_thread().active_listener : nullptr;
}

TraceEventListener* SyncContext::Impl::ThisListener() const {
  // An active state has handed its listener to the thread, so its own field would not give the one
  // in use.
  return state_ == State::kActive ? per_thread().active_listener : listener_;
}

void SyncContext::Impl::BeforeSwapCurrent(const Impl* incoming) {
  BeforeLeaving(incoming, /*restore=*/false);
}

void SyncContext::Impl::BeforeRestoreCurrent(const Impl* incoming) {
  BeforeLeaving(incoming, /*restore=*/true);
}

void SyncContext::Impl::BeforeLeaving(const Impl* incoming, bool restore) {
  internal::PerThread& thread = per_thread();
  if (state_ == State::kZombie) return;
  if (state_ != State::kActive || thread.active_listener == nullptr) return;
  const bool shares = SharesRecordWith(incoming);
  // For example, state 1 is active with sync id 1 and its fresh copy, with sync id 0, arrives. The
  // listener and the id stay in the per-thread record, where AfterBecomingCurrent finds them and
  // joins.
  if (shares && (incoming->sync_id_ == 0 || incoming->sync_id_ == sync_id_)) {
    // The incoming state continues this synchronisation: nothing to report.
    state_ = restore ? State::kZombie : State::kSuspended;
    return;
  }
  if (restore) {
    // The end has to go out before the id is cleared, since it carries that id. A zombie never
    // becomes active again.
    thread.active_listener->OnTraceEndSync(sync_id_);
    sync_id_ = 0;
    thread.active_sync_id = 0;
    state_ = State::kZombie;
  } else {
    thread.active_listener->OnTraceSuspendSync(sync_id_);
    if (!shares) thread.active_sync_id = 0;
    state_ = State::kSuspended;
  }
  // A state that joined the thread's synchronisation may still hold a listener of its own, which
  // would leak if the field were simply overwritten.
  if (listener_ != nullptr) listener_->ReleaseEventListener();
  listener_ = thread.active_listener;
  thread.active_listener = nullptr;
}

bool SyncContext::Impl::AfterSwapCurrent(const StringImpl& location) {
  return AfterBecomingCurrent(location);
}

bool SyncContext::Impl::AfterRestoreCurrent(const StringImpl& location) {
  return AfterBecomingCurrent(location);
}

bool SyncContext::Impl::AfterBecomingCurrent(const StringImpl& location) {
  internal::PerThread& thread = per_thread();
  if (state_ == State::kZombie) return false;
  if (thread.active_sync_id != 0) {
    // The thread is inside a synchronisation already: this state joins it.
    sync_id_ = thread.active_sync_id;
    state_ = State::kActive;
    // Carries this state's own id, not that of the synchronisation it joins.
    if (thread.active_listener != nullptr) thread.active_listener->OnTraceEnterSync(id_, location);
    return true;
  }
  if (listener_ == nullptr) return false;
  // A state with id 6 begins synchronisation 6 on its first arrival, suspends it when swapped out
  // for an unrelated state, resumes it on its return and ends it when another context is restored
  // in its place.
  if (sync_id_ != 0) {
    thread.active_sync_id = sync_id_;
    listener_->OnTraceResumeSync(sync_id_, location);
  } else {
    sync_id_ = id_;
    thread.active_sync_id = id_;
    listener_->OnTraceBeginSync(id_, location);
  }
  // The listener has one owner at a time: clearing the field keeps the destructor from releasing
  // what the thread now holds.
  thread.active_listener = listener_;
  listener_ = nullptr;
  state_ = State::kActive;
  return true;
}

}  // namespace core
}  // namespace tracing
}  // namespace perfkit
