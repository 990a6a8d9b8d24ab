#pragma once

// Extension registries: which extension a field number of a message class stands for while
// parsing. At most one extension per class and number; a later addition replaces an earlier
// one. A registry is filled before it is used and then only read: reads from any number of
// threads are safe, changes are not. Extension descriptors are never freed.

#include "corelib/container/flat_hash_map.h"
#include "platform_messages/descriptor_records.h"

#include <cstdint>
#include <memory>

class KVTx_ZRCDescriptor;
class KVTx_ZRCExtensionDescriptor;

class KVTx_ZRCExtensionRegistry {
 public:
  KVTx_ZRCExtensionRegistry() = default;
  KVTx_ZRCExtensionRegistry(const KVTx_ZRCExtensionRegistry&) = delete;
  KVTx_ZRCExtensionRegistry& operator=(const KVTx_ZRCExtensionRegistry&) = delete;

  // Files the extension under its extended class and number; null is ignored.
  void addExtension(const KVTx_ZRCExtensionDescriptor* extension);
  // Everything `other` holds, replacing equal classes and numbers; null does nothing.
  void addExtensions(const KVTx_ZRCExtensionRegistry* other);
  // The extension of exactly the descriptor's class (not of its superclasses) with the number.
  const KVTx_ZRCExtensionDescriptor* extensionForDescriptor(const KVTx_ZRCDescriptor* descriptor,
                                                            int32_t fieldNumber) const;
  std::unique_ptr<KVTx_ZRCExtensionRegistry> copy() const;

 private:
  KVTx_corex::flat_hash_map<const ZRCClass*,
                            KVTx_corex::flat_hash_map<int32_t, const KVTx_ZRCExtensionDescriptor*>>
      mutableClassMap_;
};
