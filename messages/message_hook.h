#pragma once

// One process-wide function that, when installed, sees every message after a successful parse
// and before every serialisation. Nothing in the kit installs one; the entry points pay one
// acquire load for the check.

#include <atomic>

namespace KVTx_proto2 {

class KVTx_MessageLite;

struct HookLocation {
  enum Value {
    kPostParse = 0,     // after the parse loop, before the required-field check
    kPreSerialize = 1,  // before any byte is written
  };
};

using MessageHook = void (*)(const KVTx_MessageLite& msg, HookLocation::Value location);

// The installed hook, or null. Written under a mutex with release ordering.
extern std::atomic<MessageHook> hook_context;

// Installs `hook` when none is installed; false otherwise (also for null).
bool SetMessageHook(MessageHook hook);
// Removes the hook when it is `hook`; false otherwise.
bool ResetMessageHook(MessageHook hook);

namespace internal {

inline void CallMessageHook(const KVTx_MessageLite& msg, HookLocation::Value location) {
  const MessageHook hook = hook_context.load(std::memory_order_acquire);
  if (hook != nullptr) hook(msg, location);
}

}  // namespace internal
}  // namespace KVTx_proto2
