/*
 * Keeps a current Context for each thread in a PerThread slot. SwapContext and RestoreContext
 * exchange the pointer in the slot; the other swap and restore functions change the object it
 * points to. BeforeSwap and AfterSwap stand around each replacement of the whole trace context, so
 * that its synchronisation part can react. The With classes install a value in the constructor and
 * put the earlier one back in the destructor, so they must end in reverse order on the same
 * thread.
 */
#include "base/context.h"

#include "corelib/scheduling/per_thread.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/log/internal/log_message.h"

#include <atomic>
#include <utility>

namespace KVTx_base {
namespace {

using perfkit::tracing::StringImpl;
using perfkit::tracing::core::SyncContext;

constexpr char kContextFile[] = "base/context";

std::atomic<int> current_context_key{0};

void DeleteContext(void* context) {
  delete static_cast<Context*>(context);
}

// The calling thread's slot for its current context.
Context*& CurrentSlot() {
  return *reinterpret_cast<Context**>(PerThread::Slot(&current_context_key, &DeleteContext));
}

// Makes the thread's context on first need. Readers that must not cause that use CurrentSlot and
// handle null.
Context*& CurrentSlotWithContext() {
  Context*& slot = CurrentSlot();
  if (slot == nullptr) slot = PerThread::Get<Context>(&current_context_key);
  return slot;
}

SyncContext::Impl* SyncOf(const Context* context) {
  return context != nullptr ? context->trace_context().sync_context().impl() : nullptr;
}

// The synchronisation brackets around a change of the current trace context.
void BeforeSwap(SyncContext::Impl* outgoing, const SyncContext::Impl* incoming, bool restore) {
  if (outgoing == nullptr) return;
  if (restore) {
    outgoing->BeforeRestoreCurrent(incoming);
  } else {
    outgoing->BeforeSwapCurrent(incoming);
  }
}

// Runs once now_current is in place. When the hook answers false, the synchronisation part is
// replaced by an empty one, so the next change finds no outgoing impl and calls no hook.
void AfterSwap(TraceContext& now_current, const StringImpl& location, bool restore) {
  SyncContext& sync = now_current.sync_context();
  SyncContext::Impl* const impl = sync.impl();
  if (impl == nullptr) return;
  const bool keep =
      restore ? impl->AfterRestoreCurrent(location) : impl->AfterSwapCurrent(location);
  if (!keep) sync = SyncContext();
}

StringImpl ContextLocation(uint32_t line) {
  return StringImpl::SourceLocation(kContextFile, line);
}

}  // namespace

Context::Context(ThreadInitType, const StringImpl& location)
    : Context(CurrentContext(), location) {}

Context::Context(const Context& other, const StringImpl& location)
    : thread_status_(other.thread_status_), shared_context_(other.shared_context_),
      deadline_(other.deadline_), trace_context_(other.trace_context_, location) {
  // The copy points to the same SharedContext, so it needs a reference of its own for its
  // destructor to drop.
  if (shared_context_ != nullptr) shared_context_->Ref();
}

Context::Context(const Context& other)
    : thread_status_(other.thread_status_), shared_context_(other.shared_context_),
      deadline_(other.deadline_), trace_context_(other.trace_context_) {
  if (shared_context_ != nullptr) shared_context_->Ref();
}

Context& Context::operator=(const Context& other) {
  if (this == &other) return *this;
  thread_status_ = other.thread_status_;
  // ResetSharedContext takes over a reference and adds none, so this object's share has to be
  // taken here.
  if (other.shared_context_ != nullptr) other.shared_context_->Ref();
  ResetSharedContext(other.shared_context_);
  deadline_ = other.deadline_;
  trace_context_ = other.trace_context_;
  return *this;
}

// The pointer moves together with its reference, so the count stays the same, and the null left in
// other keeps its destructor from dropping that reference.
Context::Context(Context&& other) noexcept
    : thread_status_(other.thread_status_),
      shared_context_(std::exchange(other.shared_context_, nullptr)), deadline_(other.deadline_),
      trace_context_(std::move(other.trace_context_)) {}

Context& Context::operator=(Context&& other) noexcept {
  if (this == &other) return *this;
  thread_status_ = other.thread_status_;
  ResetSharedContext(std::exchange(other.shared_context_, nullptr));
  deadline_ = other.deadline_;
  trace_context_ = std::move(other.trace_context_);
  return *this;
}

Context::~Context() {
  ResetSharedContext(nullptr);
}

void swap(Context& a, Context& b) noexcept {
  std::swap(a.thread_status_, b.thread_status_);
  std::swap(a.shared_context_, b.shared_context_);
  std::swap(a.deadline_, b.deadline_);
  swap(a.trace_context_, b.trace_context_);
}

void Context::SwapDeadline(KVTx_corex::Time* deadline) {
  std::swap(deadline_, *deadline);
}

void Context::SwapCensusHandle(CensusHandle* handle) {
  swap(trace_context_.census_handle(), *handle);
}

const SecurityContextHandle& Context::security_context() const {
  // Allocated once and never freed, so the returned reference stays valid even during exit.
  static const SecurityContextHandle* const kEmpty = new SecurityContextHandle;
  return shared_context_ != nullptr ? shared_context_->security_context() : *kEmpty;
}

uint64_t Context::privacy_context_rsd_address() const {
  return shared_context_ != nullptr ? shared_context_->privacy_context_rsd_address() : 0;
}

// Gives a SharedContext that this context may change without others noticing. With none it makes
// one, and with a count of 1 it returns the present one. With a count of 2 it switches to a copy
// and drops its old reference, so the other holder keeps the old values.
internal::SharedContext* Context::MutableSharedContext() {
  if (shared_context_ == nullptr) {
    shared_context_ = new internal::SharedContext;
  } else if (!shared_context_->RefCountIsOne()) {
    ResetSharedContext(shared_context_->ShallowCopy());
  }
  return shared_context_;
}

// Takes over the caller's reference to shared, which may be null. The field is changed before
// Unref, so it no longer names the old object if that is destroyed.
void Context::ResetSharedContext(internal::SharedContext* shared) {
  internal::SharedContext* const old = std::exchange(shared_context_, shared);
  if (old != nullptr) old->Unref();
}

ContextBuilder&
ContextBuilder::set_security_context(std::unique_ptr<security::context::SecurityContext> context) {
  return set_security_context(SecurityContextHandle(std::move(context)));
}

ContextBuilder& ContextBuilder::set_security_context(SecurityContextHandle handle) {
  context_.MutableSharedContext()->SetSecurityContext(std::move(handle));
  return *this;
}

ContextBuilder& ContextBuilder::set_security_context(std::nullptr_t) {
  return set_security_context(SecurityContextHandle());
}

ContextBuilder& ContextBuilder::set_privacy_context_rsd_address(uint64_t address) {
  context_.MutableSharedContext()->SetPrivacyContextRsdAddress(address);
  return *this;
}

ContextBuilder& ContextBuilder::set_trace_context(TraceContext trace_context) {
  // This replaces the census handle too, as it lives inside the trace context, so
  // set_census_handle has to come after this call.
  context_.trace_context_ = std::move(trace_context);
  return *this;
}

ContextBuilder& ContextBuilder::set_deadline(KVTx_corex::Time deadline) {
  context_.deadline_ = deadline;
  return *this;
}

ContextBuilder& ContextBuilder::set_census_handle(CensusHandle handle) {
  context_.trace_context_.census_handle() = std::move(handle);
  return *this;
}

ContextBuilder& ContextBuilder::set_thread_status(const char* status) {
  context_.thread_status_ = status;
  return *this;
}

// Moves the context out of the builder, so a second build would start without the shared part.
std::unique_ptr<Context> ContextBuilder::Build() {
  return std::make_unique<Context>(std::move(context_));
}

Context ContextBuilder::BuildValue() {
  return std::move(context_);
}

Context& CurrentContext() {
  return *CurrentSlotWithContext();
}

const char* CurrentThreadStatus() {
  // Reads the slot directly, so asking does not create a context for a thread that has none.
  const Context* context = CurrentSlot();
  return context != nullptr ? context->thread_status() : nullptr;
}

void SetCurrentThreadStatus(const char* status) {
  CurrentContext().set_thread_status(status);
}

const TraceContext* CurrentTraceContextNoAlloc() {
  const Context* context = CurrentSlot();
  return context != nullptr ? &context->trace_context() : nullptr;
}

// Exchanges contents and leaves the slot pointer alone, so pointers to the thread's Context stay
// valid. The caller's object receives the old contents; it must not be null, though SyncOf alone
// would accept that.
void SwapCurrentContext(Context* context) {
  Context& current = CurrentContext();
  BeforeSwap(SyncOf(&current), SyncOf(context), false);
  swap(current, *context);
  AfterSwap(current.trace_context(), ContextLocation(190), false);
}

void RestoreCurrentContext(Context* context) {
  Context& current = CurrentContext();
  BeforeSwap(SyncOf(&current), SyncOf(context), true);
  // A copy, not a swap: the caller's object keeps its values and the old current ones are dropped.
  current = *context;
  AfterSwap(current.trace_context(), ContextLocation(198), true);
}

void SwapCurrentTraceContext(TraceContext* trace_context) {
  TraceContext& current = CurrentContext().trace_context();
  BeforeSwap(current.sync_context().impl(), trace_context->sync_context().impl(), false);
  swap(current, *trace_context);
  AfterSwap(current, ContextLocation(206), false);
}

void RestoreCurrentTraceContextFrom(TraceContext* trace_context) {
  TraceContext& current = CurrentContext().trace_context();
  BeforeSwap(current.sync_context().impl(), trace_context->sync_context().impl(), true);
  current = std::move(*trace_context);
  AfterSwap(current, ContextLocation(214), true);
}

void CurrentCensusHandleChanging(TraceContext*, CensusHandle*) {}

void CurrentTraceContextChanging(const TraceContext*, TraceContext*) {}

bool SharedContextAccess::RefCountIsOneForDebugging(const Context& context) {
  return context.shared_context_ != nullptr && context.shared_context_->RefCountIsOne();
}

internal::SharedContext* CurrentSharedContext(SharedContextAccess) {
  internal::SharedContext* shared = CurrentContext().shared_context_;
  // This reference belongs to the caller, who must drop it or hand it on, for example to
  // SetCurrentSharedContext, which takes one over without adding its own.
  if (shared != nullptr) shared->Ref();
  return shared;
}

void SetCurrentSharedContext(SharedContextAccess, internal::SharedContext* shared) {
  CurrentContext().ResetSharedContext(shared);
}

CensusHandle CensusAccess::GetCurrentHandle() {
  return CurrentContext().trace_context().census_handle();
}

void CensusAccess::SwapCurrentHandle(CensusHandle* handle) {
  CurrentContext().SwapCensusHandle(handle);
}

CensusHandle CensusAccess::GetHandleFromContext(const Context& context) {
  return context.trace_context().census_handle();
}

uint64_t PrivacyContextAccess::GetPrivacyContextRsdAddress(const Context& context) {
  return context.privacy_context_rsd_address();
}

void PrivacyContextAccess::SetPrivacyContextRsdAddress(uint64_t address, Context& context) {
  context.MutableSharedContext()->SetPrivacyContextRsdAddress(address);
}

namespace internal {

// Exchanges the slot pointer itself. The slot is filled first if empty, so there is a previous
// context to return and restore later. context must not be null; the slot now holds it, and the
// previous one passes to the caller.
Context* SwapContext(ContextAccess, Context* context, const StringImpl& location) {
  Context*& slot = CurrentSlotWithContext();
  BeforeSwap(SyncOf(slot), SyncOf(context), false);
  Context* const previous = std::exchange(slot, context);
  AfterSwap(context->trace_context(), location, false);
  return previous;
}

Context* RestoreContext(ContextAccess, Context* context) {
  Context*& slot = CurrentSlotWithContext();
  BeforeSwap(SyncOf(slot), SyncOf(context), true);
  Context* const replaced = std::exchange(slot, context);
  AfterSwap(context->trace_context(), ContextLocation(101), true);
  return replaced;
}

TraceContext* MutableCurrentContext::MutableCurrentTrace() {
  return &CurrentContext().trace_context();
}

}  // namespace internal

// installed_ has to be initialised before previous_, whose initialiser puts it in the slot.
WithContext::WithContext(const Context& context, const StringImpl& location)
    : installed_(new Context(context)),
      previous_(internal::SwapContext(ContextAccess(), installed_, location)) {}

WithContext::WithContext(Context&& context, const StringImpl& location)
    : installed_(new Context(std::move(context))),
      previous_(internal::SwapContext(ContextAccess(), installed_, location)) {}

WithContext::~WithContext() {
  // With properly nested scopes the slot still holds installed_ here. If an outer scope A ends
  // before an inner B, A finds B's context instead, and with the hardening flag on the process
  // stops.
  Context* const taken = internal::RestoreContext(ContextAccess(), previous_);
  if (taken != installed_ && FLAGS_harden_with_context.Get()) {
    KVTx_corex::log_internal::LogMessage failure(kContextFile, 289,
                                                 KVTx_corex::LogSeverity::kFatal);
    failure << "Illegally scoped `base::WithContext`. Use --noharden_with_context to disable "
               "this hardening";
    failure.Flush();
  }
  delete taken;
}

WithDeadline::WithDeadline(KVTx_corex::Time deadline) : saved_(deadline) {
  Context& current = CurrentContext();
  // Only shortens the deadline. With a current deadline of 10, asking for 20 changes nothing and
  // the destructor has nothing to undo; asking for 5 puts 5 in place and leaves 10 in saved_ for
  // the swap back.
  if (saved_ < current.deadline()) {
    current.SwapDeadline(&saved_);
    swapped_ = true;
  }
}

WithDeadline::~WithDeadline() {
  if (swapped_) CurrentContext().SwapDeadline(&saved_);
}

// saved_ first holds the new handle; the swap leaves the old one in it, which the destructor swaps
// back.
WithCensusHandle::WithCensusHandle(const CensusHandle& handle) : saved_(handle) {
  CurrentContext().SwapCensusHandle(&saved_);
}

WithCensusHandle::WithCensusHandle(CensusHandle&& handle) : saved_(std::move(handle)) {
  CurrentContext().SwapCensusHandle(&saved_);
}

WithCensusHandle::~WithCensusHandle() {
  CurrentContext().SwapCensusHandle(&saved_);
}

WithThreadStatus::WithThreadStatus(const char* status) : saved_(CurrentContext().thread_status()) {
  CurrentContext().set_thread_status(status);
}

WithThreadStatus::~WithThreadStatus() {
  CurrentContext().set_thread_status(saved_);
}

WithTraceContext::WithTraceContext(const TraceContext& trace_context, const StringImpl& location)
    : saved_(trace_context) {
  Install(location);
}

WithTraceContext::WithTraceContext(TraceContext&& trace_context, const StringImpl& location)
    : saved_(std::move(trace_context)) {
  Install(location);
}

// saved_ comes in with the new trace context and leaves with the old one, so the constructors must
// fill it before calling this.
void WithTraceContext::Install(const StringImpl& location) {
  TraceContext& current = CurrentContext().trace_context();
  BeforeSwap(current.sync_context().impl(), saved_.sync_context().impl(), false);
  swap(current, saved_);
  AfterSwap(current, location, false);
}

WithTraceContext::~WithTraceContext() {
  TraceContext& current = CurrentContext().trace_context();
  BeforeSwap(current.sync_context().impl(), saved_.sync_context().impl(), true);
  current = std::move(saved_);
  AfterSwap(current, ContextLocation(334), true);
}

}  // namespace KVTx_base
