/*
 * Keeps one process-wide map from generated extension names to their records, plus one shared
 * registry. Registration writes to the map and lookup by class and extension name reads it, both
 * under the same lock. Records are held as plain pointers and entries are never removed, so a
 * registered record must stay alive for the rest of the process.
 */
#include "platform_messages/root_object.h"

#include "platform_messages/extension_descriptor.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// The one-at-a-time hash over the name's bytes, each taken as a signed value.
struct OneAtATimeHash {
  // Sign extension makes the result independent of whether plain char is signed: a byte of 0xFF
  // adds 0xFFFFFFFF, not 255. The sums wrap modulo 2^32.
  size_t operator()(std::string_view name) const {
    uint32_t h = 0;
    for (const char c : name) {
      h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
      h += h << 10;
      h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
  }
};

struct Singletons {
  std::mutex lock;
  // Keys point at the static names of the extension records.
  std::unordered_map<std::string_view, const KVTx_ZRCExtensionDescriptor*, OneAtATimeHash> byName;
};

Singletons& Global() {
  // Never destroyed, so the map stays usable while other static objects are being torn down.
  static Singletons* const singletons = new Singletons();
  return *singletons;
}

}  // namespace

KVTx_ZRCExtensionRegistry* KVTx_ZRCRootObject::extensionRegistry() {
  static KVTx_ZRCExtensionRegistry* const registry = new KVTx_ZRCExtensionRegistry();
  return registry;
}

void KVTx_ZRCRootObject::globallyRegisterExtension(const KVTx_ZRCExtensionDescriptor* extension) {
  Singletons& singletons = Global();
  std::lock_guard<std::mutex> guard(singletons.lock);
  // When a name is registered again, the map keeps its first key and replaces only the record, so
  // the earlier name's characters must stay valid too.
  singletons.byName.insert_or_assign(std::string_view(extension->singletonNameC()), extension);
}

const KVTx_ZRCExtensionDescriptor* ZRCExtensionByName(std::string_view className,
                                                      std::string_view name) {
  if (name.starts_with("_") || name.find(':') != std::string_view::npos) return nullptr;
  const std::string key = std::string(className) + "_" + std::string(name);
  Singletons& singletons = Global();
  std::lock_guard<std::mutex> guard(singletons.lock);
  const auto it = singletons.byName.find(key);
  return it == singletons.byName.end() ? nullptr : it->second;
}
