#pragma once

// Tracers collect the trace of one request. A tracer is made from a trace context (taking its
// ids and mask), attached to the contexts that carry it and reference-counted; when the last
// reference goes it stops its clock, lets a destroy notification take it over or tells its
// consumers, and deletes itself. Concrete tracers implement the pure operations; the no-op
// tracer implements them as nothing. No part of the kit makes a tracer.
//
// Initiator word: the low 32 bits identify who started the trace; the markers above are
// kInitiator* below.
//
// Threads: the count, the mask, the initiator markers and the destroy notification are atomic;
// ids and times are written by the owner before the tracer is shared.

#include "base/trace_events.h"
#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/time.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>

class TraceContext;

namespace KVTx_base {

class Tracer;
class TraceEntrySink;
// What concrete tracers keep; never defined here.
class TraceAnnotationMap;
class TraceBuffer;
class TypedTraceAnnotationMap;
class TraceChildSampler;

// Receives a finished tracer's entries.
class TraceConsumer {
 public:
  virtual ~TraceConsumer();
  virtual void OnTraceStarted(Tracer* tracer) = 0;
  virtual void OnTraceFinished(const Tracer& tracer) = 0;
};

// Something that holds trace entries and can emit them.
class TraceEntrySource {
 public:
  virtual ~TraceEntrySource();
  virtual std::string SourceName() const = 0;
  virtual void EmitEntries(TraceEntrySink* sink) const = 0;
};

// Where emitted trace entries go.
class TraceEntrySink {
 public:
  virtual ~TraceEntrySink();
  virtual void Emit(int level, KVTx_corex::Time time, const char* text, size_t length) = 0;
  // Drops the location.
  virtual void EmitWithSourceLocation(int level, KVTx_corex::Time time,
                                      const KVTx_corex::SourceLocation& location, const char* text,
                                      size_t length);
  // `fill(arg, &text)` makes the text.
  virtual void EmitLazy(int level, KVTx_corex::Time time, void (*fill)(void*, std::string*),
                        void* arg);
};

// Takes a tracer over when its last reference goes; true when it did.
class TracerNotification {
 public:
  virtual ~TracerNotification();
  virtual bool OnBeforeDestroy(Tracer* tracer) = 0;
};

// Proof that the caller may install a destroy notification.
struct TracerNotificationAccess {};

class Tracer {
 public:
  // Markers of the initiator word.
  static constexpr uint64_t kInitiatorIsUserId = uint64_t{1} << 32;
  static constexpr uint64_t kInitiatorSetHere = uint64_t{1} << 33;
  static constexpr uint64_t kInitiatorChildTrace = uint64_t{1} << 34;
  static constexpr uint64_t kInitiatorIsString = uint64_t{1} << 35;
  static constexpr uint64_t kInitiatorInvalidInherited = uint64_t{1} << 36;
  static constexpr uint64_t kQueryCostTracing = uint64_t{1} << 37;
  static constexpr uint64_t kHighValueTrace = uint64_t{1} << 38;
  static constexpr uint64_t kInitiatedByTracingCookie = uint64_t{1} << 39;
  static constexpr uint64_t kInitiatedByBucketedSampling = uint64_t{1} << 40;
  static constexpr uint64_t kInitiatedByBatchSampling = uint64_t{1} << 41;

  // Takes the context's ids and effective mask; a sampled mask (a bit of 0x8001) starts the
  // initiator word at 1, or at the context's tracer's when that one is worth inheriting from.
  explicit Tracer(const TraceContext& context);
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;
  // Fatal while references remain.
  virtual ~Tracer();

  virtual void Attach() = 0;
  // Whether the mask marks the trace as sampled or interesting (a bit of 0x8011).
  virtual bool IsInteresting() const;
  virtual void Detach() = 0;
  virtual void SetMaxBytesToKeep(int64_t bytes) = 0;
  virtual void SetMaxBytesToKeepPerEntry(int64_t bytes) = 0;
  virtual void SetSourceLocation(const KVTx_corex::SourceLocation& location);
  virtual std::optional<KVTx_corex::SourceLocation> source_location() const;
  virtual std::string ToString() const = 0;
  virtual void EmitPreformattedHTML(std::string* out) const;
  virtual void EmitTraceEntrySources(TraceEntrySink* sink) const = 0;
  virtual std::string name() const = 0;
  // A non-OK status marks the trace as failed.
  virtual void set_status(const KVTx_corex::Status& status);
  virtual KVTx_corex::Status status() const;
  virtual void SetErrorStatus();
  virtual bool GetErrorStatus() const;
  virtual const TraceAnnotationMap* GetAnnotationMap() const = 0;
  virtual const TraceBuffer* GetTraceBuffer() const;
  virtual const TypedTraceAnnotationMap* GetTypedAnnotationMap() const;
  virtual void AttachTraceConsumer(TraceConsumer* consumer) = 0;
  virtual void SetChildSampler(TraceChildSampler* sampler);
  virtual TraceChildSampler* GetChildSampler() const;
  virtual void ChannelPrintFormattedStringImpl(int channel, const char* format, va_list args) = 0;
  virtual void NotifyTraceConsumers() = 0;
  virtual void ChannelPrintLiteralImpl(int channel, const char* literal) = 0;
  virtual void ChannelPrintStringViewImpl(int channel, KVTx_corex::string_view text) = 0;
  // Forwards to the other form with this file's own location.
  virtual void ChannelPrintProtoImpl(int channel, KVTx_corex::Time time,
                                     const perfkit::tracing::StringImpl& location,
                                     const void* message);
  virtual void ChannelPrintProtoImpl(int channel, const KVTx_corex::SourceLocation& location,
                                     const void* message);
  // The last reference went and no notification took the tracer over: tells the consumers.
  virtual void OnRefCountZero();

  void Ref() { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Unref() {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) UnrefSlow();
  }

  uint64_t rpc_id() const { return rpc_id_; }
  uint64_t parent_rpc_id() const { return parent_rpc_id_; }
  uint64_t global_id() const { return global_id_; }
  void SetIds(uint64_t rpc_id, uint64_t parent_rpc_id, uint64_t global_id);
  uint32_t mask() const { return mask_.load(std::memory_order_acquire); }
  void set_mask(uint32_t mask) { mask_.store(mask, std::memory_order_release); }
  // mask = (mask without `clear`) with `set`, atomically.
  void UpdateMask(uint32_t set, uint32_t clear);
  uint64_t initiator_word() const { return initiator_.load(std::memory_order_acquire); }
  int64_t inverse_sampling_probability() const { return inverse_sampling_probability_; }
  void set_inverse_sampling_probability(int64_t value) { inverse_sampling_probability_ = value; }

  // Initiators.
  void set_initiator_id();
  void set_invalid_inherited_initiator_id();
  void set_inherited_initiator_id(uint64_t word);
  void set_initiator_id_on_child_trace(uint64_t word);
  void set_initiator_id_string(uint32_t id);
  void enable_query_cost_tracing();
  void set_high_value_trace();
  void set_initiated_by_tracing_cookie();
  void set_initiated_by_bucketed_sampling();
  void set_initiated_by_batch_sampling();

  // The start clears the stop and unreference times; a stop time, once set, stays.
  void SetStartTime(KVTx_corex::Time start);
  void SetStopTime(KVTx_corex::Time stop);
  void SetStopTimeNow();
  void SetUnrefTimeNow();
  KVTx_corex::Time start_time() const { return start_time_; }
  // 0 while unset.
  int64_t stop_time_nanos() const { return stop_time_nanos_; }
  int64_t unref_time_nanos() const { return unref_time_nanos_; }
  // Stop (or now) minus start.
  KVTx_corex::Duration Elapsed() const;

  // Installs the notification unless another one is installed; true when `notification` is
  // the installed one now.
  bool NotifyBeforeDestroy(TracerNotification* notification, TracerNotificationAccess);

 private:
  void UnrefSlow();

  uint64_t rpc_id_ = 0;
  uint64_t parent_rpc_id_ = 0;
  uint64_t global_id_ = 0;
  std::atomic<uint64_t> initiator_{0};
  std::atomic<uint32_t> mask_{0};
  int64_t inverse_sampling_probability_ = 0;
  KVTx_corex::Time start_time_;
  int64_t stop_time_nanos_ = 0;
  int64_t unref_time_nanos_ = 0;
  std::atomic<int32_t> ref_count_{0};
  std::atomic<TracerNotification*> destroy_notification_{nullptr};
};

// A tracer that records nothing.
class NoopTracer : public Tracer {
 public:
  NoopTracer();

  void Attach() override {}
  void Detach() override {}
  void SetMaxBytesToKeep(int64_t) override {}
  void SetMaxBytesToKeepPerEntry(int64_t) override {}
  std::string ToString() const override { return ""; }
  void EmitTraceEntrySources(TraceEntrySink*) const override {}
  std::string name() const override { return ""; }
  const TraceAnnotationMap* GetAnnotationMap() const override { return nullptr; }
  void AttachTraceConsumer(TraceConsumer*) override {}
  void ChannelPrintFormattedStringImpl(int, const char*, va_list) override {}
  void NotifyTraceConsumers() override {}
  void ChannelPrintLiteralImpl(int, const char*) override {}
  void ChannelPrintStringViewImpl(int, KVTx_corex::string_view) override {}
};

// The process-wide no-op tracer; never freed.
Tracer* GetNoopTracer();
// A new no-op tracer, owned by the caller, started now.
NoopTracer* GetNoopTracerForTesting();

namespace internal {

// "HIVON_USER_PROD_UID" from the environment when it is a decimal number, else the process's
// effective user id. Read once.
std::optional<uint64_t> GetEffectiveUserId();

}  // namespace internal
}  // namespace KVTx_base
