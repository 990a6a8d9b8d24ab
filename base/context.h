#pragma once

// Execution contexts: the ambient state that travels with a unit of work. A context holds a
// thread-status text, a deadline, a trace context and a shared, counted part with a security
// context and a privacy-context address. Each thread has a current context, made with the
// defaults on first use and destroyed when the thread exits; scoped setters install a context,
// a deadline, a census handle, a thread status or a trace context for a scope and put the
// previous one back. No part of the kit reads or installs a context.
//
// Every change of the current context or trace context is bracketed for the synchronisation
// contexts of the trace contexts involved (base/sync_context.h).
//
// Threads: the current context belongs to its thread and is touched only by it; scoped
// setters must end in reverse order of their start, on the thread that started them. A scope
// of WithContext that ends out of order is fatal while the flag harden_with_context is true.

#include "base/census_handle.h"
#include "base/shared_context.h"
#include "base/trace_context.h"
#include "base/trace_events.h"
#include "corelib/time/time.h"

#include <cstdint>
#include <memory>

namespace KVTx_base {

class SharedContextAccess;

class Context {
 public:
  enum ThreadInitType { kThreadInit };

  // No status, no shared part, the infinite future as deadline, the default trace context.
  Context() = default;
  // A copy of the calling thread's current context whose trace starts a synchronisation thread
  // spawned at `location`.
  Context(ThreadInitType, const perfkit::tracing::StringImpl& location);
  Context(const Context& other, const perfkit::tracing::StringImpl& location);
  Context(const Context& other);
  Context& operator=(const Context& other);
  // The census handle, tracer and synchronisation context pass over; `other` keeps none.
  Context(Context&& other) noexcept;
  Context& operator=(Context&& other) noexcept;
  ~Context();
  friend void swap(Context& a, Context& b) noexcept;

  // A text the caller keeps alive, or null.
  const char* thread_status() const { return thread_status_; }
  void set_thread_status(const char* status) { thread_status_ = status; }
  KVTx_corex::Time deadline() const { return deadline_; }
  void SwapDeadline(KVTx_corex::Time* deadline);
  void SwapCensusHandle(CensusHandle* handle);
  // An empty handle without a shared part.
  const SecurityContextHandle& security_context() const;
  // 0 without a shared part.
  uint64_t privacy_context_rsd_address() const;

  TraceContext& trace_context() { return trace_context_; }
  const TraceContext& trace_context() const { return trace_context_; }

 private:
  friend class ContextBuilder;
  friend class SharedContextAccess;
  friend class PrivacyContextAccess;
  friend internal::SharedContext* CurrentSharedContext(SharedContextAccess);
  friend void SetCurrentSharedContext(SharedContextAccess, internal::SharedContext* shared);

  // The shared part, made private to this context (and made when missing) for writing.
  internal::SharedContext* MutableSharedContext();
  void ResetSharedContext(internal::SharedContext* shared);

  const char* thread_status_ = nullptr;
  internal::SharedContext* shared_context_ = nullptr;  // holds one reference
  KVTx_corex::Time deadline_ = KVTx_corex::InfiniteFuture();
  TraceContext trace_context_;
};

// Builds a context from parts.
class ContextBuilder {
 public:
  ContextBuilder() = default;

  ContextBuilder& set_security_context(std::unique_ptr<security::context::SecurityContext> context);
  ContextBuilder& set_security_context(SecurityContextHandle handle);
  ContextBuilder& set_security_context(std::nullptr_t);
  ContextBuilder& set_privacy_context_rsd_address(uint64_t address);
  ContextBuilder& set_trace_context(TraceContext trace_context);
  ContextBuilder& set_deadline(KVTx_corex::Time deadline);
  ContextBuilder& set_census_handle(CensusHandle handle);
  ContextBuilder& set_thread_status(const char* status);

  std::unique_ptr<Context> Build();
  Context BuildValue();

 private:
  Context context_;
};

// The calling thread's context, made on first use.
Context& CurrentContext();
// Null, making nothing, when the thread has no context yet.
const char* CurrentThreadStatus();
void SetCurrentThreadStatus(const char* status);
// Null, making nothing, when the thread has no context yet.
const TraceContext* CurrentTraceContextNoAlloc();
// Exchange the current context or trace context with the given one.
void SwapCurrentContext(Context* context);
void SwapCurrentTraceContext(TraceContext* trace_context);
// Copy the given context over the current one; move the given trace context into it.
void RestoreCurrentContext(Context* context);
void RestoreCurrentTraceContextFrom(TraceContext* trace_context);

// Notifications of changes to the current census handle and trace context; they do nothing.
void CurrentCensusHandleChanging(TraceContext* trace_context, CensusHandle* handle);
void CurrentTraceContextChanging(const TraceContext* old_context, TraceContext* new_context);

class SharedContextAccess {
 public:
  // Whether the context has a shared part with exactly one reference.
  static bool RefCountIsOneForDebugging(const Context& context);
};

// The current shared part with one more reference (null without one), and its replacement
// (the reference passes to the context).
internal::SharedContext* CurrentSharedContext(SharedContextAccess);
void SetCurrentSharedContext(SharedContextAccess, internal::SharedContext* shared);

class CensusAccess {
 public:
  static CensusHandle GetCurrentHandle();
  static void SwapCurrentHandle(CensusHandle* handle);
  static CensusHandle GetHandleFromContext(const Context& context);
};

class PrivacyContextAccess {
 public:
  static uint64_t GetPrivacyContextRsdAddress(const Context& context);
  // Copies the shared part first when other contexts share it.
  static void SetPrivacyContextRsdAddress(uint64_t address, Context& context);
};

namespace internal {

// Makes the heap context `context` (owned by the thread from now on) current and returns the
// previous one, which the caller owns.
Context* SwapContext(ContextAccess, Context* context, const perfkit::tracing::StringImpl& location);
// Makes `context` current again and returns the one it replaces, which the caller owns.
Context* RestoreContext(ContextAccess, Context* context);

class MutableCurrentContext {
 public:
  // The current trace context, made on first use.
  static TraceContext* MutableCurrentTrace();
};

}  // namespace internal

// Installs a copy (or the moved value) of a context for the scope.
class WithContext {
 public:
  WithContext(const Context& context, const perfkit::tracing::StringImpl& location);
  WithContext(Context&& context, const perfkit::tracing::StringImpl& location);
  WithContext(const WithContext&) = delete;
  WithContext& operator=(const WithContext&) = delete;
  // Fatal, with harden_with_context, when another context is current than the one installed.
  ~WithContext();

 private:
  Context* installed_;
  Context* previous_;
};

// Installs a deadline for the scope when it is earlier than the current one.
class WithDeadline {
 public:
  explicit WithDeadline(KVTx_corex::Time deadline);
  WithDeadline(const WithDeadline&) = delete;
  WithDeadline& operator=(const WithDeadline&) = delete;
  ~WithDeadline();

 private:
  KVTx_corex::Time saved_;
  bool swapped_ = false;
};

class WithCensusHandle {
 public:
  explicit WithCensusHandle(const CensusHandle& handle);
  explicit WithCensusHandle(CensusHandle&& handle);
  WithCensusHandle(const WithCensusHandle&) = delete;
  WithCensusHandle& operator=(const WithCensusHandle&) = delete;
  ~WithCensusHandle();

 private:
  CensusHandle saved_;
};

class WithThreadStatus {
 public:
  explicit WithThreadStatus(const char* status);
  WithThreadStatus(const WithThreadStatus&) = delete;
  WithThreadStatus& operator=(const WithThreadStatus&) = delete;
  ~WithThreadStatus();

 private:
  const char* saved_;
};

class WithTraceContext {
 public:
  WithTraceContext(const TraceContext& trace_context, const perfkit::tracing::StringImpl& location);
  WithTraceContext(TraceContext&& trace_context, const perfkit::tracing::StringImpl& location);
  WithTraceContext(const WithTraceContext&) = delete;
  WithTraceContext& operator=(const WithTraceContext&) = delete;
  ~WithTraceContext();

 private:
  void Install(const perfkit::tracing::StringImpl& location);

  TraceContext saved_;  // the installed one, then the previous one
};

}  // namespace KVTx_base
