#pragma once

// The trace identity of a unit of work: an RPC id, the parent's RPC id, a global id and a trace
// mask, with an optional census handle, tracer and synchronisation context. Trace contexts live
// in execution contexts (base/context.h) and are copied, moved, swapped and printed with them.
//
// While a tracer is attached its mask is the context's effective mask; the context's own mask
// word is refreshed from the tracer whenever the tracer is dropped.
//
// Threads: a trace context belongs to one thread at a time.

#include "base/census_handle.h"
#include "base/sync_context.h"
#include "base/trace_events.h"
#include "corelib/status/status.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace KVTx_base {
class Tracer;
// Proof that the caller works on the calling thread's current context.
struct ContextAccess {};
}  // namespace KVTx_base

class TraceContext {
 public:
  // Any int is a level; the names are those the flag text knows.
  enum TraceLevel : int { NO_TRACING = 0, TRANSIENT_TRACING = 1, PERSISTENT_TRACING = 2 };

  // Mask bits.
  static constexpr uint32_t kPersistentTracing = 0x1;
  static constexpr uint32_t kTracingOn = 0x800;
  static constexpr uint32_t kSampledBits = 0x8001;      // the tracer carries sampling facts
  static constexpr uint32_t kInterestingBits = 0x8011;  // the trace is interesting
  static constexpr uint32_t kLiveTracerBits = 0xC801;   // the tracer is worth handing out

  TraceContext() = default;
  // Copies the ids and mask and shares the census handle and the tracer; the synchronisation
  // context is copied.
  TraceContext(const TraceContext& other);
  // The same, but the copy starts a new synchronisation thread spawned at `location`.
  TraceContext(const TraceContext& other, const perfkit::tracing::StringImpl& location);
  // The census handle, tracer and synchronisation context pass over; `other` keeps none.
  TraceContext(TraceContext&& other) noexcept;
  TraceContext& operator=(const TraceContext& other);
  TraceContext& operator=(TraceContext&& other) noexcept;
  ~TraceContext();
  friend void swap(TraceContext& a, TraceContext& b) noexcept;

  // Becomes a copy of the calling thread's current trace context.
  void FromThread();

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }
  // Each drops the tracer first.
  void set_rpc_id(uint64_t id);
  void set_parent_rpc_id(uint64_t id);
  void set_global_id(uint64_t id);

  // The tracer's mask while one is attached, else the context's own.
  uint32_t mask() const;
  // mask = (mask without `clear`) with `set`, for the context and its tracer.
  void UpdateMask(uint32_t set, uint32_t clear);
  // 2 sets 0x801; 1 (and anything above 2) sets 0x800 and clears 0x1; 0 or below clears
  // both. Only the context's own mask word changes.
  void SetTraceLevel(int level);

  // Copies the tracer's mask into the context, detaches the tracer and drops its reference.
  void AbandonTracer();
  // The tracer takes this context's ids and mask and is attached in place of the present one.
  void AdoptTracer(KVTx_base::Tracer* tracer);
  // Attaches `tracer` (null for none) in place of the present one.
  void ReplaceTracer(KVTx_base::Tracer* tracer);
  void RefTracer();
  // After `to` was made a byte copy of `from`: the reference moves with it.
  static void MoveTracer(TraceContext* from, TraceContext* to);
  static void SwapRefs(TraceContext* a, TraceContext* b);
  static void ChangeRefOwner(TraceContext* from, TraceContext* to);
  uint32_t TracerMask() const;
  // The attached tracer when its mask has a bit of kLiveTracerBits, else the no-op tracer.
  KVTx_base::Tracer* tracer() const;
  KVTx_base::Tracer* attached_tracer() const { return tracer_; }

  void set_status(const KVTx_corex::Status& status);
  // The tracer's initiator word when the trace is interesting and the word is above 1.
  std::optional<uint64_t> initiator_id() const;
  // The tracer's value when the trace is sampled.
  std::optional<int64_t> inverse_sampling_probability() const;

  // Back to the default: no tracer, zero ids and mask, no census handle or synchronisation.
  void Reset();

  // Adds a trace-event listener to, or removes it from, the synchronisation context of the
  // calling thread's current trace context.
  static void AddTraceEventListener(KVTx_base::ContextAccess,
                                    perfkit::tracing::TraceEventListener* listener);
  static void RemoveTraceEventListener(KVTx_base::ContextAccess,
                                       perfkit::tracing::TraceEventListener* listener);

  // "[rpc_id: 0x<16 hex>, parent_rpc_id: 0x<16 hex>, global_id: 0x<16 hex>, mask: 0x<8 hex>]".
  std::string DebugString() const;
  // The same into `buffer`, allocating nothing; cut to fit.
  void SignalSafeDebugString(char* buffer, size_t size) const;

  CensusHandle& census_handle() { return census_handle_; }
  const CensusHandle& census_handle() const { return census_handle_; }
  perfkit::tracing::core::SyncContext& sync_context() { return sync_context_; }
  const perfkit::tracing::core::SyncContext& sync_context() const { return sync_context_; }

 private:
  void CopySyncContext(const TraceContext& other);

  uint64_t rpc_id_ = 0;
  uint64_t parent_rpc_id_ = 0;
  uint64_t global_id_ = 0;
  uint32_t mask_ = 0;
  CensusHandle census_handle_;
  KVTx_base::Tracer* tracer_ = nullptr;  // holds one reference
  perfkit::tracing::core::SyncContext sync_context_;
};

// Trace levels as flag values: exactly "PERSISTENT_TRACING", "TRANSIENT_TRACING" and
// "NO_TRACING"; anything else fails with "Unknown trace level.". Other numbers print in
// decimal.
bool CorexParseFlag(KVTx_corex::string_view text, TraceContext::TraceLevel* level,
                    std::string* error);
std::string CorexUnparseFlag(TraceContext::TraceLevel level);
