/*
 * Answers conformance questions from one process-wide table keyed by C++ type and then by protocol
 * name. A query rejects missing input, takes the lock, and either returns a stored answer, asks
 * the object and stores the result, or falls through to ask it uncached. Whether a class may be
 * cached is decided once, when its entry is created.
 */
#include "sdk/conformance/conformance_cache.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace {

using platform::foundation::Mutex;
using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

// The is_transparent tag, together with std::equal_to<>, lets find take a string_view, so a hit
// builds no std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

// The cached answers of one class by protocol name; nullopt for a class that is not cacheable.
using ClassCache = std::optional<std::unordered_map<std::string, bool, NameHash, std::equal_to<>>>;

struct ConformanceCache {
  Mutex mutex;
  bool enabled GUARDED_BY(mutex) = false;
  // Entries are never removed; references to them stay valid while the lock is held.
  std::unordered_map<std::type_index, ClassCache> classes GUARDED_BY(mutex);
};

ConformanceCache& Cache() {
  // The cache is never deleted, so calls made during static destruction still find it alive.
  static ConformanceCache* const cache = new ConformanceCache();
  return *cache;
}

// Whether the class or a superclass below the root answers conformance itself.
bool AnswersItself(const ObjectClass& cls) {
  // The walk ends before the root record, whose own flag is not read. A flag on any class in
  // between also covers its subclasses.
  for (const ObjectClass* c = &cls; c != nullptr && c != &Object::kClass; c = c->superclass) {
    if (c->answersConformanceItself) return true;
  }
  return false;
}

void SetStatus(KVTConformsToProtocolStatus* status, KVTConformsToProtocolStatus value) {
  if (status != nullptr) *status = value;
}

}  // namespace

void KVTEnableConformsToProtocolCache() {
  ConformanceCache& cache = Cache();
  MutexLock lock(cache.mutex);
  cache.enabled = true;
}

bool KVTConformsToProtocolCacheIsEnabled() {
  ConformanceCache& cache = Cache();
  MutexLock lock(cache.mutex);
  return cache.enabled;
}

bool KVTConformsToProtocol(const Object* object, std::string_view protocol) {
  return KVTConformsToProtocolWithStatus(object, protocol, nullptr);
}

bool KVTConformsToProtocolWithStatus(const Object* object, std::string_view protocol,
                                     KVTConformsToProtocolStatus* status) {
  // Missing input is reported before the switch is looked at, so these two statuses appear even
  // while the cache is off. A null object takes precedence over an empty name.
  if (object == nullptr) {
    SetStatus(status, kKVTConformsToProtocolStatusNoObject);
    return false;
  }
  if (protocol.empty()) {
    SetStatus(status, kKVTConformsToProtocolStatusNoProtocol);
    return false;
  }
  ConformanceCache& cache = Cache();
  {
    MutexLock lock(cache.mutex);
    if (cache.enabled) {
      // Object is polymorphic, so typeid gives the dynamic type. A new entry starts as nullopt,
      // meaning not cacheable; an existing one is left as it is.
      auto [entry, added] = cache.classes.try_emplace(std::type_index(typeid(*object)));
      // Only a class that answers from its record gets a map. The superclass walk runs just once
      // per type.
      if (added && !AnswersItself(object->objectClass())) entry->second.emplace();
      if (ClassCache& answers = entry->second) {
        if (const auto hit = answers->find(protocol); hit != answers->end()) {
          SetStatus(status, kKVTConformsToProtocolStatusHit);
          return hit->second;
        }
        const bool answer = object->conformsToProtocol(protocol);
        // The name is copied because the caller's view may not outlive this call.
        answers->emplace(std::string(protocol), answer);
        SetStatus(status, kKVTConformsToProtocolStatusMiss);
        return answer;
      }
      SetStatus(status, kKVTConformsToProtocolStatusNotCacheable);
    } else {
      SetStatus(status, kKVTConformsToProtocolStatusCacheOff);
    }
  }
  // Reached with the cache off or the class not cacheable. The lock is already released, so the
  // object's own conformance code runs without holding up other threads.
  return object->conformsToProtocol(protocol);
}
