/*
 * Carries a tracer from its context to its deletion. Construction copies the ids and mask and
 * picks the first initiator word; setters then edit that word, the mask and the times. When the
 * count reaches zero, UnrefSlow offers the tracer to its notification or else to OnRefCountZero,
 * which holds a temporary reference while the consumers run. Dropping that reference enters
 * UnrefSlow again, and the unref time set in between tells it to delete.
 */
#include "base/tracer.h"

#include "base/trace_context.h"
#include "base/trace_events.h"
#include "corelib/base/raw_logging.h"
#include "corelib/strings/numbers.h"

#include <unistd.h>

#include <cstdlib>

namespace KVTx_base {
namespace {

int64_t NowNanos() {
  return KVTx_corex::ToUnixNanos(KVTx_corex::Now());
}

}  // namespace

TraceConsumer::~TraceConsumer() = default;
TraceEntrySource::~TraceEntrySource() = default;
TraceEntrySink::~TraceEntrySink() = default;
TracerNotification::~TracerNotification() = default;

void TraceEntrySink::EmitWithSourceLocation(int level, KVTx_corex::Time time,
                                            const KVTx_corex::SourceLocation&, const char* text,
                                            size_t length) {
  Emit(level, time, text, length);
}

// Runs fill at once and passes on a local string, so a sink whose Emit wants to keep the text must
// copy it.
void TraceEntrySink::EmitLazy(int level, KVTx_corex::Time time, void (*fill)(void*, std::string*),
                              void* arg) {
  std::string text;
  fill(arg, &text);
  Emit(level, time, text.data(), text.size());
}

Tracer::Tracer(const TraceContext& context)
    : rpc_id_(context.rpc_id()), parent_rpc_id_(context.parent_rpc_id()),
      global_id_(context.global_id()), mask_(context.mask()) {
  // An unsampled context leaves the initiator word at 0. A sampled one starts at 1, or takes the
  // whole word, markers included, of an attached tracer whose mask has a live bit.
  if ((context.mask() & TraceContext::kSampledBits) == 0) return;
  const Tracer* parent = context.attached_tracer();
  const bool inherit = parent != nullptr && (parent->mask() & TraceContext::kLiveTracerBits) != 0;
  initiator_.store(inherit ? parent->initiator_word() : 1, std::memory_order_relaxed);
}

Tracer::~Tracer() {
  if (ref_count_.load(std::memory_order_relaxed) != 0) {
    KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kFatal, "tracer", 128,
                                         "Check %s failed: %s",
                                         "0 == ref_count_.load(std::memory_order_relaxed)",
                                         "Deleting a Tracer with a non-zero refcount");
  }
}

bool Tracer::IsInteresting() const {
  return (mask() & TraceContext::kInterestingBits) != 0;
}

void Tracer::SetSourceLocation(const KVTx_corex::SourceLocation&) {}

std::optional<KVTx_corex::SourceLocation> Tracer::source_location() const {
  return std::nullopt;
}

void Tracer::EmitPreformattedHTML(std::string*) const {}

void Tracer::set_status(const KVTx_corex::Status& status) {
  if (!status.ok()) SetErrorStatus();
}

// Only the fact of failure can be reported: the code and message given to set_status are not kept.
// A subclass has to override SetErrorStatus and GetErrorStatus together, since the base pair
// stores nothing and gives OK.
KVTx_corex::Status Tracer::status() const {
  if (GetErrorStatus()) {
    return KVTx_corex::UnknownError("unknown", KVTx_corex::SourceLocation(297, "base/tracer"));
  }
  return KVTx_corex::OkStatus();
}

void Tracer::SetErrorStatus() {}

bool Tracer::GetErrorStatus() const {
  return false;
}

const TraceBuffer* Tracer::GetTraceBuffer() const {
  return nullptr;
}

const TypedTraceAnnotationMap* Tracer::GetTypedAnnotationMap() const {
  return nullptr;
}

void Tracer::SetChildSampler(TraceChildSampler*) {}

TraceChildSampler* Tracer::GetChildSampler() const {
  return nullptr;
}

void Tracer::ChannelPrintProtoImpl(int channel, KVTx_corex::Time,
                                   const perfkit::tracing::StringImpl&, const void* message) {
  ChannelPrintProtoImpl(channel, KVTx_corex::SourceLocation(326, "base/tracer"), message);
}

void Tracer::ChannelPrintProtoImpl(int, const KVTx_corex::SourceLocation&, const void*) {}

// The temporary reference keeps a consumer's own Ref and Unref from bringing the count to zero
// during the notification. The unref time must be set before the final Unref, as UnrefSlow takes
// it as the sign to delete. A consumer that keeps a reference postpones the deletion until it lets
// go.
void Tracer::OnRefCountZero() {
  Ref();
  SetUnrefTimeNow();
  NotifyTraceConsumers();
  Unref();
}

void Tracer::SetIds(uint64_t rpc_id, uint64_t parent_rpc_id, uint64_t global_id) {
  rpc_id_ = rpc_id;
  parent_rpc_id_ = parent_rpc_id;
  global_id_ = global_id;
}

// A failed exchange reloads old_mask, so the new value is worked out from the current mask. A bit
// in both arguments ends up set: mask 0x11 with set 0x8000 and clear 0x10 becomes 0x8001.
void Tracer::UpdateMask(uint32_t set, uint32_t clear) {
  uint32_t old_mask = mask_.load(std::memory_order_relaxed);
  while (!mask_.compare_exchange_weak(old_mask, (old_mask & ~clear) | set,
                                      std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
}

// Replaces the whole word, so markers such as kHighValueTrace have to be added afterwards. User
// 1000 (0x3E8) gives 0x3000003E8.
void Tracer::set_initiator_id() {
  const std::optional<uint64_t> user = internal::GetEffectiveUserId();
  initiator_.store(user.has_value() ? (*user & 0xFFFFFFFF) | kInitiatorIsUserId | kInitiatorSetHere
                                    : kInitiatorSetHere,
                   std::memory_order_release);
}

void Tracer::set_invalid_inherited_initiator_id() {
  const std::optional<uint64_t> user = internal::GetEffectiveUserId();
  initiator_.store(
      user.has_value() ? (*user & 0xFFFFFFFF) | kInitiatorIsUserId | kInitiatorInvalidInherited : 1,
      std::memory_order_release);
}

void Tracer::set_inherited_initiator_id(uint64_t word) {
  initiator_.store(word & ~kInitiatorSetHere, std::memory_order_release);
}

void Tracer::set_initiator_id_on_child_trace(uint64_t word) {
  initiator_.store(word | kInitiatorSetHere | kInitiatorChildTrace, std::memory_order_release);
}

void Tracer::set_initiator_id_string(uint32_t id) {
  // Clears bits 0 to 33, the old identifier and two markers that are put back below, and keeps
  // bits 34 and up. Id 7 on a word of 0 gives 0xB00000007.
  const uint64_t kept = initiator_.load(std::memory_order_acquire) & ~((uint64_t{1} << 34) - 1);
  initiator_.store(kept | id | kInitiatorIsUserId | kInitiatorSetHere | kInitiatorIsString,
                   std::memory_order_release);
}

void Tracer::enable_query_cost_tracing() {
  initiator_.fetch_or(kQueryCostTracing, std::memory_order_acq_rel);
}

void Tracer::set_high_value_trace() {
  initiator_.fetch_or(kHighValueTrace, std::memory_order_acq_rel);
}

void Tracer::set_initiated_by_tracing_cookie() {
  initiator_.fetch_or(kInitiatedByTracingCookie | kInitiatorSetHere, std::memory_order_acq_rel);
}

void Tracer::set_initiated_by_bucketed_sampling() {
  initiator_.fetch_or(kInitiatedByBucketedSampling, std::memory_order_acq_rel);
}

void Tracer::set_initiated_by_batch_sampling() {
  initiator_.fetch_or(kInitiatedByBatchSampling, std::memory_order_acq_rel);
}

void Tracer::SetStartTime(KVTx_corex::Time start) {
  start_time_ = start;
  stop_time_nanos_ = 0;
  unref_time_nanos_ = 0;
}

void Tracer::SetStopTime(KVTx_corex::Time stop) {
  // 0 stands for unset, so the first stop time wins and later calls do nothing.
  if (stop_time_nanos_ == 0) stop_time_nanos_ = KVTx_corex::ToUnixNanos(stop);
}

void Tracer::SetStopTimeNow() {
  SetStopTime(KVTx_corex::Now());
}

void Tracer::SetUnrefTimeNow() {
  unref_time_nanos_ = NowNanos();
  if (stop_time_nanos_ == 0) stop_time_nanos_ = unref_time_nanos_;
}

KVTx_corex::Duration Tracer::Elapsed() const {
  const KVTx_corex::Time stop =
      stop_time_nanos_ != 0 ? KVTx_corex::FromUnixNanos(stop_time_nanos_) : KVTx_corex::Now();
  return stop - start_time_;
}

// A null notification is refused, as it would match the empty slot. On failure the exchange writes
// the installed pointer into expected, so installing the same one twice still returns true.
bool Tracer::NotifyBeforeDestroy(TracerNotification* notification, TracerNotificationAccess) {
  if (notification == nullptr) return false;
  TracerNotification* expected = nullptr;
  return destroy_notification_.compare_exchange_strong(expected, notification,
                                                       std::memory_order_acq_rel) ||
         expected == notification;
}

void Tracer::UnrefSlow() {
  // The consumers were told already: this is the reference OnRefCountZero took back.
  if (unref_time_nanos_ != 0) {
    delete this;
    return;
  }
  if (start_time_ != KVTx_corex::Time() && stop_time_nanos_ == 0) SetStopTimeNow();

  // Whatever runs below must not produce trace events of its own.
  perfkit::tracing::internal::PerThread& thread = perfkit::tracing::internal::per_thread();
  perfkit::tracing::TraceEventListener* const listener = thread.active_listener;
  if (listener != nullptr) {
    thread.active_listener = perfkit::tracing::ScopedDisableTraceEvents::NoopListener();
  }
  // The exchange empties the slot, so an installed notification is asked once. If it returns true
  // the tracer lives on, and a later last Unref finds no notification unless one is installed
  // anew.
  TracerNotification* const notification = destroy_notification_.exchange(nullptr);
  if (notification == nullptr || !notification->OnBeforeDestroy(this)) OnRefCountZero();
  // The tracer may be deleted by now, so only locals are touched from here.
  if (listener != nullptr) thread.active_listener = listener;
}

NoopTracer::NoopTracer() : Tracer(TraceContext()) {}

Tracer* GetNoopTracer() {
  static NoopTracer* const noop = new NoopTracer;
  return noop;
}

NoopTracer* GetNoopTracerForTesting() {
  // The count starts at 0, so the owner can delete the tracer directly without failing the
  // destructor's check.
  auto* tracer = new NoopTracer;
  tracer->SetStartTime(KVTx_corex::Now());
  return tracer;
}

namespace internal {

std::optional<uint64_t> GetEffectiveUserId() {
  static const uint64_t kUserId = [] {
    uint64_t id;
    const char* text = std::getenv("HIVON_USER_PROD_UID");
    if (text != nullptr && KVTx_corex::numbers_internal::safe_strtou64_base(text, &id, 10)) {
      return id;
    }
    return static_cast<uint64_t>(geteuid());
  }();
  return kUserId;
}

}  // namespace internal
}  // namespace KVTx_base
