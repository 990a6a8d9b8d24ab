#pragma once

// Protocol conformance answered from a per-class cache, for code that asks the same question
// on hot paths (per tile, per frame). The cache is off until KVTEnableConformsToProtocolCache
// switches it on, for good; while off, every answer comes from the object.
//
// Classes are told apart by their C++ type; protocols by name. A class whose record says it
// answers conformance itself (ObjectClass::answersConformanceItself), or whose superclass
// record says so, is never cached: its object is asked every time. Every other class answers
// from its record, so its answer for a protocol never changes and is cached, NO included.
//
// Thread safety: any thread. One process-wide lock guards the switch and the cache, and a miss
// asks the object while holding it: an object's conformance answer must not call back here.
// The cache only grows (by classes and protocols asked about, a bounded set in a process).

#include <cstdint>
#include <string_view>

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

enum KVTConformsToProtocolStatus : uint8_t {
  kKVTConformsToProtocolStatusCacheOff = 1,      // the object was asked
  kKVTConformsToProtocolStatusNoObject = 2,      // NO
  kKVTConformsToProtocolStatusNoProtocol = 3,    // NO
  kKVTConformsToProtocolStatusNotCacheable = 4,  // the object was asked
  kKVTConformsToProtocolStatusMiss = 5,          // the object was asked, its answer cached
  kKVTConformsToProtocolStatusHit = 6,
};

void KVTEnableConformsToProtocolCache();
bool KVTConformsToProtocolCacheIsEnabled();

// Whether `object` conforms to the protocol named `protocol`. A null object or an empty name
// (no protocol) gives NO.
bool KVTConformsToProtocol(const platform::foundation::Object* object, std::string_view protocol);
// The same, also telling how the answer was found through `status` when it is not null.
bool KVTConformsToProtocolWithStatus(const platform::foundation::Object* object,
                                     std::string_view protocol,
                                     KVTConformsToProtocolStatus* status);
