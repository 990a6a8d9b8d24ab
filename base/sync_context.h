#pragma once

// A synchronisation context: the tracing side of a trace context. While its context is not
// current it keeps its own listener and ids; when the context becomes current it hands them
// to the thread (the thread's active listener and synchronisation id), and takes them back
// when another context replaces it. Execution contexts bracket every swap with the Before and
// After calls of Impl.
//
// States of a context's Impl: Default (never current), Active (current on this thread),
// Suspended (was current, swapped out), Zombie (restored away; its owner deletes it).

#include "base/trace_events.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>

namespace perfkit {
namespace tracing {
namespace core {

class SyncContext {
 public:
  enum class State : uint8_t {
    kDefault = 0,
    kActive = 1,
    kSuspended = 2,
    kZombie = 3,
  };

  // Proof that the caller holds the context as the thread's current one.
  struct CurrentAccess {};

  class Impl;

  SyncContext() = default;
  explicit SyncContext(std::unique_ptr<Impl> impl);
  SyncContext(SyncContext&&) noexcept;
  SyncContext& operator=(SyncContext&&) noexcept;
  ~SyncContext();

  // Null listeners are ignored. Without state, the listener starts a new one; a context in the
  // Default state multiplexes it with its own; in any other state it is released at once.
  void AddListener(TraceEventListener* listener);
  // Adds `listener` to the thread's listener chain; a context without state starts one and
  // becomes current at `location`.
  void AddListenerToCurrent(CurrentAccess access, uint64_t rpc_id, TraceEventListener* listener,
                            const StringImpl& location);
  // Release `listener` from the context's own chain (Default state) or from the thread's chain
  // (Active state); a context left without listeners becomes empty.
  void RemoveListener(TraceEventListener* listener);
  void RemoveListenerFromCurrent(CurrentAccess access, TraceEventListener* listener);

  Impl* impl() const { return impl_.get(); }
  bool empty() const { return impl_ == nullptr; }

 private:
  std::unique_ptr<Impl> impl_;
};

// "Default", "Active", "Suspended", "Zombie"; "???" for other values.
std::ostream& operator<<(std::ostream& os, SyncContext::State state);

class SyncContext::Impl {
 public:
  // A state with a new shared record, id 1, Default, no synchronisation id.
  static std::unique_ptr<Impl> New(TraceEventListener* listener);
  static std::unique_ptr<Impl> CreateForTesting(TraceEventListener* listener, uint32_t id,
                                                uint32_t sync_id);

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  // Releases the own listener and drops the shared record.
  ~Impl();

  // A Default state for a copy of the context, with the next even id and the listener the
  // effective listener gives for it; null when there is no listener.
  std::unique_ptr<Impl> Copy() const;
  // A Default state for a spawned thread (reported as a spawn); only from an Active state
  // with a thread listener, else null.
  std::unique_ptr<Impl> CreateThread(const StringImpl& location) const;

  void AddListenerToCurrent(TraceEventListener* listener, const StringImpl& location);
  void AddListener(TraceEventListener* listener);
  // Each returns true when the state is left without listeners and must be deleted.
  bool RemoveListenerFromCurrent(TraceEventListener* listener);
  bool RemoveListener(TraceEventListener* listener);

  bool ContainsListener(const TraceEventListener* listener) const;
  // The thread's listener when Active, else null.
  TraceEventListener* ActiveListener() const;
  // The listener in effect: the thread's when Active, else the own one.
  TraceEventListener* ThisListener() const;

  // Leaving the current position for `incoming` (a swap) or for good (a restore).
  void BeforeSwapCurrent(const Impl* incoming);
  void BeforeRestoreCurrent(const Impl* incoming);
  // Becoming current; false when the state should be deleted.
  bool AfterSwapCurrent(const StringImpl& location);
  bool AfterRestoreCurrent(const StringImpl& location);

  uint32_t id() const { return id_; }
  State state() const { return state_; }
  uint32_t sync_id() const { return sync_id_; }
  TraceEventListener* own_listener() const { return listener_; }

 private:
  // Shared by a state and every state copied or spawned from it.
  struct Shared {
    std::atomic<uint32_t> references{1};
    std::atomic<uint32_t> id_counter{1};
  };

  Impl(TraceEventListener* listener, uint32_t id, uint32_t sync_id, Shared* shared)
      : id_(id), sync_id_(sync_id), listener_(listener), shared_(shared) {}

  void BeforeLeaving(const Impl* incoming, bool restore);
  bool AfterBecomingCurrent(const StringImpl& location);
  bool SharesRecordWith(const Impl* other) const {
    return other != nullptr && other->shared_ == shared_;
  }

  uint32_t id_;
  State state_ = State::kDefault;
  uint32_t sync_id_;
  TraceEventListener* listener_;  // own listener while not Active; released with the state
  Shared* shared_;
};

}  // namespace core
}  // namespace tracing
}  // namespace perfkit
