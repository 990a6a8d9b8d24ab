#pragma once

// Making, recycling and reclaiming the per-thread identity records. A record is made on a
// thread's first blocking operation and pushed on a free list when the thread exits; later
// threads reuse it. Records are never freed: a thread that woke a waiter may still touch the
// waiter's record for a moment after the waiter's thread went away.

#include "corelib/base/thread_identity.h"

namespace KVTx_corex {
namespace synchronization_internal {

// Makes (or reuses) an identity and installs it for the calling thread.
base_internal::ThreadIdentity* CreateThreadIdentity();

// The calling thread's identity, made on first use.
inline base_internal::ThreadIdentity* GetOrCreateCurrentThreadIdentity() {
  base_internal::ThreadIdentity* identity = base_internal::CurrentThreadIdentityIfPresent();
  if (KVTX_PREDICT_FALSE(identity == nullptr)) identity = CreateThreadIdentity();
  return identity;
}

// Run at thread exit for the thread's identity.
void ReclaimThreadIdentity(void* v);

// Set-up a record needs once in its life, before its first use.
void OneTimeInitThreadIdentity(base_internal::ThreadIdentity* identity);

}  // namespace synchronization_internal
}  // namespace KVTx_corex
