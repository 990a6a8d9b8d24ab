#pragma once

// Tracing hooks around waits and signals of notifications and blocking counters, for a
// tracer that wants to connect a waiter with the thread that released it. They never affect
// the synchronisation itself; the weak defaults do nothing.

namespace KVTx_corex {
namespace base_internal {

// Kinds of traced objects.
enum ObjectKind {
  kUnknown = 0,
  kBlockingCounter = 1,
  kNotification = 2,
};

}  // namespace base_internal
}  // namespace KVTx_corex

extern "C" {
void KVTx_CorexInternalTraceWait(const void* object, int kind);
// object is null for a wait that ended by timeout.
void KVTx_CorexInternalTraceContinue(const void* object, int kind);
void KVTx_CorexInternalTraceSignal(const void* object, int kind);
}
