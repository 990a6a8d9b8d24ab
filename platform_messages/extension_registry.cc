/*
 * Keeps a two-level map, from message class to field number to descriptor, which parsing queries
 * through extensionForDescriptor. Both ways of adding use insert_or_assign, so the last extension
 * added for a class and number wins.
 */
#include "platform_messages/extension_registry.h"

#include "platform_messages/descriptor.h"
#include "platform_messages/extension_descriptor.h"

void KVTx_ZRCExtensionRegistry::addExtension(const KVTx_ZRCExtensionDescriptor* extension) {
  if (extension == nullptr) return;
  // The class's inner map is created here on its first extension.
  mutableClassMap_[extension->containingMessageClass()].insert_or_assign(extension->fieldNumber(),
                                                                         extension);
}

void KVTx_ZRCExtensionRegistry::addExtensions(const KVTx_ZRCExtensionRegistry* other) {
  if (other == nullptr || other == this) return;
  for (const auto& [messageClass, numbers] : other->mutableClassMap_) {
    auto& mine = mutableClassMap_[messageClass];
    for (const auto& [number, extension] : numbers) mine.insert_or_assign(number, extension);
  }
}

const KVTx_ZRCExtensionDescriptor*
KVTx_ZRCExtensionRegistry::extensionForDescriptor(const KVTx_ZRCDescriptor* descriptor,
                                                  int32_t fieldNumber) const {
  // The descriptor must not be null. Lookups use find, which leaves the map unchanged and so
  // allows concurrent readers.
  const auto byClass = mutableClassMap_.find(descriptor->messageClass());
  if (byClass == mutableClassMap_.end()) return nullptr;
  const auto byNumber = byClass->second.find(fieldNumber);
  return byNumber == byClass->second.end() ? nullptr : byNumber->second;
}

std::unique_ptr<KVTx_ZRCExtensionRegistry> KVTx_ZRCExtensionRegistry::copy() const {
  auto registry = std::make_unique<KVTx_ZRCExtensionRegistry>();
  // The maps are duplicated, the extension descriptors shared; later additions to either registry
  // do not show in the other.
  registry->addExtensions(this);
  return registry;
}
