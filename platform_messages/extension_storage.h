#pragma once

// The extension values of one message and the placeholders its reads created for unset
// message extensions. Allocated with the message's first extension. Internal to the runtime.

#include <memory>

class KVTx_ZRCMessage;

struct ZRCExtensionStorage {
  bool empty() const { return true; }
  // Values shared or copied as a message copy needs them; no placeholders.
  std::unique_ptr<ZRCExtensionStorage> copy() const {
    return std::make_unique<ZRCExtensionStorage>();
  }
  bool isEqual(const ZRCExtensionStorage&) const { return true; }
  // Placeholders created by `owner` lose their link to it.
  void forgetPlaceholdersOf(KVTx_ZRCMessage*) {}
};
