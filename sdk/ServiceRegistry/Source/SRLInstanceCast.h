#pragma once

// An injected instance as its API's type. The registry hands out `Object`s; most API types are
// interfaces beside `Object` in the instance's class, and a cast across the class hierarchy
// walks the class's bases in the run-time library on every call: the larger part of a memoised
// injection. Where the API part of an instance lies relative to its `Object` part is the same
// for every instance of one class, so each API type remembers it for the first class it casts
// and later finds it with one class comparison. Instances of any other class (a test binding,
// another member of a multi-bound API) take the plain cast.
//
// Thread safety: any thread. A remembered class is published once and never changes or goes
// away, since injections may run while static objects are being destroyed.

#include "platform/foundation/object.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

// The remembered class of one API type and the offset of its API part.
class SRLInstanceCastCache {
 public:
  constexpr SRLInstanceCastCache() = default;

  // The offset from the `Object` part to the API part in instances of `type` (the complete
  // class), when `type` is the class remembered.
  std::optional<ptrdiff_t> offsetFor(const std::type_info& type) const {
    const Entry* entry = entry_.load(std::memory_order_acquire);
    // Identity, not name equality: a class with two records only misses the cache.
    if (entry != nullptr && entry->type == &type) return entry->offset;
    return std::nullopt;
  }
  // Remembers `type` unless a class already is (the first stays: a cache that switched
  // between two classes would have to free entries other threads may be reading).
  void remember(const std::type_info& type, ptrdiff_t offset);

 private:
  struct Entry {
    const std::type_info* type;
    ptrdiff_t offset;
  };
  std::atomic<const Entry*> entry_{nullptr};
};

// `instance` as a `T`, or null when it is null or not a `T`: what
// std::dynamic_pointer_cast<T> gives, sharing the instance's ownership.
template <typename T>
std::shared_ptr<T> SRLCastInstance(std::shared_ptr<platform::foundation::Object> instance) {
  // One per API type; constant-initialised and trivially destroyed, so never torn down.
  static constinit SRLInstanceCastCache cache;
  platform::foundation::Object* const object = instance.get();
  if (object == nullptr) return nullptr;
  const std::type_info& type = typeid(*object);
  char* const base = reinterpret_cast<char*>(object);
  // The offset is fixed by the complete class because `Object` is a single, non-virtual base
  // of every class (it carries the one shared count).
  if (const std::optional<ptrdiff_t> offset = cache.offsetFor(type)) {
    return std::shared_ptr<T>(std::move(instance), reinterpret_cast<T*>(base + *offset));
  }
  T* const typed = dynamic_cast<T*>(object);
  if (typed == nullptr) return nullptr;
  cache.remember(type, reinterpret_cast<char*>(typed) - base);
  return std::shared_ptr<T>(std::move(instance), typed);
}
