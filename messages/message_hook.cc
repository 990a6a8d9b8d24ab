/*
 * Holds the process-wide hook slot: installing and removing take turns under a mutex, while
 * readers load the atomic directly.
 */
#include "messages/message_hook.h"

#include "corelib/synchronization/mutex.h"

namespace KVTx_proto2 {

constinit std::atomic<MessageHook> hook_context{nullptr};

namespace {
// Serialises installing and removing; readers never lock.
constinit KVTx_corex::Mutex hook_mutex;
}  // namespace

bool SetMessageHook(MessageHook hook) {
  if (hook == nullptr) return false;
  KVTx_corex::MutexLock lock(&hook_mutex);
  // Relaxed is enough here because both writers hold this mutex; the release store below is what
  // pairs with the readers' acquire load.
  if (hook_context.load(std::memory_order_relaxed) != nullptr) return false;
  hook_context.store(hook, std::memory_order_release);
  return true;
}

bool ResetMessageHook(MessageHook hook) {
  if (hook == nullptr) return false;
  KVTx_corex::MutexLock lock(&hook_mutex);
  if (hook_context.load(std::memory_order_relaxed) != hook) return false;
  hook_context.store(nullptr, std::memory_order_release);
  return true;
}

}  // namespace KVTx_proto2
