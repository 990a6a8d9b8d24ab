#pragma once

// One process-wide function that the parse and serialise entry points call with every message
// they have parsed or are about to serialise. Testing it costs one acquire load when no hook is
// installed.

#include <atomic>

namespace KVTx_proto2 {

class KVTx_MessageLite;

struct HookLocation {
  enum Value {
    kParse = 0,      // after a parse, before any required-field check
    kSerialize = 1,  // before a serialisation
  };
};

using MessageHook = void (*)(const KVTx_MessageLite& message, HookLocation::Value location);

// The installed hook, or null. Written only under the hook lock.
extern std::atomic<MessageHook> hook_context;

// Installs `hook` when none is installed; false (and no change) otherwise or for null.
bool SetMessageHook(MessageHook hook);
// Removes the installed hook when it is `hook`; false otherwise or for null.
bool ResetMessageHook(MessageHook hook);

inline void CallMessageHook(const KVTx_MessageLite& message, HookLocation::Value location) {
  if (MessageHook hook = hook_context.load(std::memory_order_acquire)) hook(message, location);
}

}  // namespace KVTx_proto2
