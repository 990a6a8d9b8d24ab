/*
 * Keeps a trace identity and one counted tracer reference in step through copies, moves and id
 * changes. The mask can live in two words: the attached tracer's, which wins, and the context's
 * own, which AbandonTracer refreshes as it lets the tracer go. Replacing a tracer, changing an id,
 * resetting and destroying all pass through that call, so code that assigns mask_ outright must do
 * so after it.
 */
#include "base/trace_context.h"

#include "base/context.h"
#include "base/tracer.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace {

using perfkit::tracing::core::SyncContext;

}  // namespace

TraceContext::TraceContext(const TraceContext& other)
    : rpc_id_(other.rpc_id_), parent_rpc_id_(other.parent_rpc_id_), global_id_(other.global_id_),
      mask_(other.mask_), census_handle_(other.census_handle_), tracer_(other.tracer_) {
  // The tracer is shared, so the copy takes its own reference for its destructor to drop.
  if (tracer_ != nullptr) tracer_->Ref();
  CopySyncContext(other);
}

TraceContext::TraceContext(const TraceContext& other, const perfkit::tracing::StringImpl& location)
    : rpc_id_(other.rpc_id_), parent_rpc_id_(other.parent_rpc_id_), global_id_(other.global_id_),
      mask_(other.mask_), census_handle_(other.census_handle_), tracer_(other.tracer_) {
  if (tracer_ != nullptr) tracer_->Ref();
  if (const SyncContext::Impl* impl = other.sync_context_.impl()) {
    sync_context_ = SyncContext(impl->CreateThread(location));
  }
}

// Nulling the source's tracer_ moves the reference without changing the count and leaves the
// source's destructor nothing to drop. The source keeps its ids and mask.
TraceContext::TraceContext(TraceContext&& other) noexcept
    : rpc_id_(other.rpc_id_), parent_rpc_id_(other.parent_rpc_id_), global_id_(other.global_id_),
      mask_(other.mask_), census_handle_(std::move(other.census_handle_)),
      tracer_(std::exchange(other.tracer_, nullptr)),
      sync_context_(std::move(other.sync_context_)) {}

TraceContext& TraceContext::operator=(const TraceContext& other) {
  if (this == &other) return *this;
  // Referenced before the old one goes, in case both are the same tracer.
  KVTx_base::Tracer* const tracer = other.tracer_;
  if (tracer != nullptr) tracer->Ref();
  // Has to come before mask_ is assigned: it stores the old tracer's mask there and would
  // otherwise overwrite the copied one.
  AbandonTracer();
  tracer_ = tracer;
  rpc_id_ = other.rpc_id_;
  parent_rpc_id_ = other.parent_rpc_id_;
  global_id_ = other.global_id_;
  mask_ = other.mask_;
  census_handle_ = other.census_handle_;
  // CopySyncContext assigns only when the source has something to copy, so without this the old
  // synchronisation context would survive an empty source.
  sync_context_ = SyncContext();
  CopySyncContext(other);
  return *this;
}

TraceContext& TraceContext::operator=(TraceContext&& other) noexcept {
  if (this == &other) return *this;
  AbandonTracer();
  tracer_ = std::exchange(other.tracer_, nullptr);
  rpc_id_ = other.rpc_id_;
  parent_rpc_id_ = other.parent_rpc_id_;
  global_id_ = other.global_id_;
  mask_ = other.mask_;
  census_handle_ = std::move(other.census_handle_);
  sync_context_ = std::move(other.sync_context_);
  return *this;
}

TraceContext::~TraceContext() {
  AbandonTracer();
}

// Each reference travels with its pointer, so no count changes and no tracer is attached or
// detached.
void swap(TraceContext& a, TraceContext& b) noexcept {
  std::swap(a.rpc_id_, b.rpc_id_);
  std::swap(a.parent_rpc_id_, b.parent_rpc_id_);
  std::swap(a.global_id_, b.global_id_);
  std::swap(a.mask_, b.mask_);
  swap(a.census_handle_, b.census_handle_);
  std::swap(a.tracer_, b.tracer_);
  std::swap(a.sync_context_, b.sync_context_);
}

void TraceContext::CopySyncContext(const TraceContext& other) {
  if (const SyncContext::Impl* impl = other.sync_context_.impl()) {
    sync_context_ = SyncContext(impl->Copy());
  }
}

void TraceContext::FromThread() {
  if (const TraceContext* current = KVTx_base::CurrentTraceContextNoAlloc()) {
    *this = *current;
  } else {
    Reset();
  }
}

// The tracer goes first because AdoptTracer may have given it the old ids; its mask survives in
// mask_. The synchronisation context stays, unlike in set_global_id.
void TraceContext::set_rpc_id(uint64_t id) {
  AbandonTracer();
  rpc_id_ = id;
}

void TraceContext::set_parent_rpc_id(uint64_t id) {
  AbandonTracer();
  parent_rpc_id_ = id;
}

void TraceContext::set_global_id(uint64_t id) {
  sync_context_ = SyncContext();
  AbandonTracer();
  global_id_ = id;
}

uint32_t TraceContext::mask() const {
  return tracer_ != nullptr ? tracer_->mask() : mask_;
}

void TraceContext::UpdateMask(uint32_t set, uint32_t clear) {
  // Clearing comes before setting, so a bit in both arguments ends up set: 0x800 with set 0x1 and
  // clear 0x801 gives 0x1.
  mask_ = (mask_ & ~clear) | set;
  if (tracer_ != nullptr) tracer_->UpdateMask(set, clear);
}

// Persistent tracing takes an exact 2, so 3 falls to the second branch: mask 0x1 becomes 0x801,
// then 0x800 once the persistent bit is cleared.
void TraceContext::SetTraceLevel(int level) {
  if (level == PERSISTENT_TRACING) {
    mask_ |= kTracingOn | kPersistentTracing;
  } else if (level >= TRANSIENT_TRACING) {
    mask_ = (mask_ | kTracingOn) & ~kPersistentTracing;
  } else {
    mask_ &= ~(kTracingOn | kPersistentTracing);
  }
}

void TraceContext::AbandonTracer() {
  KVTx_base::Tracer* const tracer = std::exchange(tracer_, nullptr);
  if (tracer == nullptr) return;
  // Read while the reference still holds; Unref may delete the tracer.
  mask_ = tracer->mask();
  tracer->Detach();
  tracer->Unref();
}

// `tracer` must not be null. mask() still gives the present tracer's mask here, so the new one
// inherits the effective value. Adopting the attached tracer again just refreshes its ids, with no
// second reference or Attach.
void TraceContext::AdoptTracer(KVTx_base::Tracer* tracer) {
  tracer->SetIds(rpc_id_, parent_rpc_id_, global_id_);
  tracer->set_mask(mask());
  if (tracer == tracer_) return;
  tracer->Ref();
  AbandonTracer();
  tracer_ = tracer;
  tracer->Attach();
}

// Unlike AdoptTracer, leaves the new tracer's ids and mask alone, so the effective mask becomes
// whatever that tracer has. Null amounts to AbandonTracer.
void TraceContext::ReplaceTracer(KVTx_base::Tracer* tracer) {
  if (tracer == tracer_) return;
  if (tracer != nullptr) tracer->Ref();
  AbandonTracer();
  tracer_ = tracer;
  if (tracer != nullptr) tracer->Attach();
}

void TraceContext::RefTracer() {
  if (tracer_ != nullptr) tracer_->Ref();
}

void TraceContext::MoveTracer(TraceContext* from, TraceContext*) {
  // No Unref: both byte copies hold the pointer but share one reference, and dropping it twice
  // would free the tracer early.
  from->tracer_ = nullptr;
}

// The count does not record which context holds a reference, so a swap leaves nothing to adjust.
void TraceContext::SwapRefs(TraceContext*, TraceContext*) {}

void TraceContext::ChangeRefOwner(TraceContext*, TraceContext*) {}

uint32_t TraceContext::TracerMask() const {
  return tracer_ != nullptr ? tracer_->mask() : 0;
}

KVTx_base::Tracer* TraceContext::tracer() const {
  // Being attached is not enough: a mask of 0x10 shares no bit with 0xC801, so the caller gets the
  // no-op tracer.
  if (tracer_ != nullptr && (tracer_->mask() & kLiveTracerBits) != 0) return tracer_;
  return KVTx_base::GetNoopTracer();
}

void TraceContext::set_status(const KVTx_corex::Status& status) {
  if (tracer_ != nullptr) tracer_->set_status(status);
}

std::optional<uint64_t> TraceContext::initiator_id() const {
  if (tracer_ == nullptr || (tracer_->mask() & kInterestingBits) == 0) return std::nullopt;
  const uint64_t word = tracer_->initiator_word();
  // Words 0 and 1 both count as no initiator.
  if (word <= 1) return std::nullopt;
  return word;
}

std::optional<int64_t> TraceContext::inverse_sampling_probability() const {
  if (tracer_ == nullptr || (tracer_->mask() & kSampledBits) == 0) return std::nullopt;
  return tracer_->inverse_sampling_probability();
}

void TraceContext::Reset() {
  // Comes before the zeroing, since it stores the tracer's mask in mask_.
  AbandonTracer();
  rpc_id_ = 0;
  parent_rpc_id_ = 0;
  global_id_ = 0;
  mask_ = 0;
  census_handle_.reset();
  sync_context_ = SyncContext();
}

void TraceContext::AddTraceEventListener(KVTx_base::ContextAccess,
                                         perfkit::tracing::TraceEventListener* listener) {
  TraceContext* current = KVTx_base::internal::MutableCurrentContext::MutableCurrentTrace();
  current->sync_context_.AddListenerToCurrent(
      SyncContext::CurrentAccess(), current->rpc_id_, listener,
      perfkit::tracing::StringImpl::SourceLocation("base/tracecontext", 151));
}

void TraceContext::RemoveTraceEventListener(KVTx_base::ContextAccess,
                                            perfkit::tracing::TraceEventListener* listener) {
  TraceContext* current = KVTx_base::internal::MutableCurrentContext::MutableCurrentTrace();
  current->sync_context_.RemoveListenerFromCurrent(SyncContext::CurrentAccess(), listener);
}

std::string TraceContext::DebugString() const {
  // The full text is 112 characters plus the terminator, so nothing is cut here.
  char buffer[128];
  SignalSafeDebugString(buffer, sizeof(buffer));
  return buffer;
}

void TraceContext::SignalSafeDebugString(char* buffer, size_t size) const {
  // Prints the effective mask, not mask_. With a nonzero size the result is terminated even when
  // cut.
  std::snprintf(buffer, size,
                "[rpc_id: 0x%016" PRIx64 ", parent_rpc_id: 0x%016" PRIx64
                ", global_id: 0x%016" PRIx64 ", mask: 0x%08" PRIx32 "]",
                rpc_id_, parent_rpc_id_, global_id_, mask());
}

// Matching is exact and case-sensitive. On failure `level` keeps its old value; on success `error`
// is left alone.
bool CorexParseFlag(KVTx_corex::string_view text, TraceContext::TraceLevel* level,
                    std::string* error) {
  if (text == "PERSISTENT_TRACING") {
    *level = TraceContext::PERSISTENT_TRACING;
  } else if (text == "TRANSIENT_TRACING") {
    *level = TraceContext::TRANSIENT_TRACING;
  } else if (text == "NO_TRACING") {
    *level = TraceContext::NO_TRACING;
  } else {
    *error = "Unknown trace level.";
    return false;
  }
  return true;
}

std::string CorexUnparseFlag(TraceContext::TraceLevel level) {
  switch (level) {
  case TraceContext::PERSISTENT_TRACING:
    return "PERSISTENT_TRACING";
  case TraceContext::TRANSIENT_TRACING:
    return "TRANSIENT_TRACING";
  case TraceContext::NO_TRACING:
    return "NO_TRACING";
  }
  return std::to_string(static_cast<int>(level));
}
