#pragma once

// The extension values of one message and the placeholders its reads created for unset
// message extensions. Allocated with the message's first extension. Internal to the runtime.

#include "platform_messages/extension_value.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class KVTx_ZRCExtensionDescriptor;
class KVTx_ZRCMessage;

struct ZRCExtensionStorage {
  struct Entry {
    ZRCExtensionValue value;                // singular extensions
    std::vector<ZRCExtensionValue> values;  // repeated ones
  };
  // By field number, the order writing and printing take.
  std::map<std::pair<int32_t, const KVTx_ZRCExtensionDescriptor*>, Entry> entries;
  // Guarded by the message's read-only lock: readers create them.
  std::map<const KVTx_ZRCExtensionDescriptor*, ZRCRef<KVTx_ZRCMessage>> placeholders;

  bool empty() const { return entries.empty(); }
};

// A copy as a message copy needs it: the same values, messages copied, no placeholders.
ZRCExtensionStorage* ZRCCopyExtensions(const ZRCExtensionStorage& storage);
bool ZRCExtensionsEqual(const ZRCExtensionStorage& a, const ZRCExtensionStorage& b);
// Frees the storage of `owner`; placeholders it created lose their link to it.
void ZRCReleaseExtensions(KVTx_ZRCMessage* owner, ZRCExtensionStorage* storage);
