#pragma once

// Optional measurement of service creation in the registry: how long each factory ran, on
// which thread, and which implementation's factory was running on that thread when it started
// (its parent). The kit never enables it: KVTx_SRLIsProfilingEnabled answers NO, and the
// registry asks once per process. Tests switch it on through the seam below.
//
// The registry calls SRLPCaptureInjectionBegin before a factory block, then
// SRLPCaptureInjectionEnd when the block made an instance or SRLPCaptureInjectionCancel when it
// did not, on the same thread and properly nested. What End records goes to
// KVTx_SRLProfilingStorage.
//
// Thread safety: any thread. The per-thread parenting stacks share one lock; factories run
// outside it.

#include <cstdint>

class KVTx_SRLImplementation;
struct SRLAPIRegistrationData;

// NO in the kit.
bool KVTx_SRLIsProfilingEnabled();
// KVTx_SRLIsProfilingEnabled(), asked once per process, unless a test set the answer.
bool SRLPIsProfilingEnabledMemoized();

// What Begin hands to End.
struct SRLPPartialMeasurement {
  uint64_t startNs;                      // raw monotonic clock
  uintptr_t callingThread;               // the thread's identity
  const KVTx_SRLImplementation* parent;  // running on this thread when Begin ran, or null
};

SRLPPartialMeasurement SRLPCaptureInjectionBegin(const KVTx_SRLImplementation* implementation);
void SRLPCaptureInjectionEnd(const SRLPPartialMeasurement& partial,
                             const SRLAPIRegistrationData* api,
                             const KVTx_SRLImplementation* implementation);
void SRLPCaptureInjectionCancel();

// --- Test seam

// Sets the answer of SRLPIsProfilingEnabledMemoized for the rest of the process.
void SRLPSetProfilingEnabledForTesting(bool enabled);
// Replaces the raw monotonic clock (nanoseconds); null restores it.
void SRLPSetClockForTesting(uint64_t (*clock)());
