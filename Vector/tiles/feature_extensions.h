#pragma once

// Reading an operation's extensions while unpacking its feature: a missing extension reads as
// null (messages) or false (flags), never as the schema's placeholder.

#include "platform_messages/extension_value.h"
#include "platform_messages/message.h"

// The value of a message-typed extension when the message has it, else null.
template <typename Value>
ZRCRef<Value> KVTFeatureMessageExtension(const KVTx_ZRCMessage& message,
                                         const KVTx_ZRCExtensionDescriptor* extension) {
  if (!message.hasExtension(extension)) return nullptr;
  return ZRCRef<Value>::retain(message.getExtension(extension).template objectAs<Value>());
}

// True when the message has the boolean extension and it is set.
inline bool KVTFeatureFlagExtension(const KVTx_ZRCMessage& message,
                                    const KVTx_ZRCExtensionDescriptor* extension) {
  return message.hasExtension(extension) && message.getExtension(extension).boolValue();
}
