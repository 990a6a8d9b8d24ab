#include "corelib/base/thread_identity.h"

#include "corelib/base/call_once.h"
#include "corelib/base/raw_logging.h"

#include <pthread.h>

namespace KVTx_corex {
namespace base_internal {

constinit thread_local ThreadIdentity* thread_identity_ptr = nullptr;

namespace {

// The thread-exit owner of an identity is a pthread key rather than a C++ thread_local with a
// destructor: key destructors run after every thread_local destructor (which may still lock
// mutexes), and a key set again during thread exit is destroyed again, so an identity made
// by late thread-exit code is reclaimed too.
once_flag key_once;
pthread_key_t owner_key;

// The reclaimer of the identity the key holds; trivially destructible, so still readable
// while key destructors run.
constinit thread_local void (*owner_reclaimer)(void*) = nullptr;

void ReclaimOwnedIdentity(void* identity) {
  void (*reclaimer)(void*) = owner_reclaimer;
  owner_reclaimer = nullptr;
  if (reclaimer != nullptr) reclaimer(identity);
}

void CreateOwnerKey() {
  const int err = pthread_key_create(&owner_key, ReclaimOwnedIdentity);
  if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_key_create failed: %d", err);
}

}  // namespace

void SetCurrentThreadIdentity(ThreadIdentity* identity, void (*reclaimer)(void*)) {
  LowLevelCallOnce(&key_once, CreateOwnerKey);
  if (pthread_getspecific(owner_key) == nullptr) {
    owner_reclaimer = reclaimer;
    const int err = pthread_setspecific(owner_key, identity);
    if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_setspecific failed: %d", err);
  }
  thread_identity_ptr = identity;
}

void ClearCurrentThreadIdentity() {
  thread_identity_ptr = nullptr;
}

}  // namespace base_internal
}  // namespace KVTx_corex
