/*
 * Defines the trace hooks as weak symbols, so a program can link in strong definitions instead.
 */
#include "corelib/synchronization/tracing.h"

#include "corelib/base/macros.h"

extern "C" {
KVTX_ATTRIBUTE_WEAK void KVTx_CorexInternalTraceWait(const void*, int) {}
KVTX_ATTRIBUTE_WEAK void KVTx_CorexInternalTraceContinue(const void*, int) {}
KVTX_ATTRIBUTE_WEAK void KVTx_CorexInternalTraceSignal(const void*, int) {}
}
