#pragma once

// Small comparisons the panorama's objects share.
//
// Threads: any thread.

#include <cstdint>

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

// Both null, the same object, or `a` equal to `b`; false when only one is null.
bool IVObjectsEqualOrBothNil(const platform::foundation::Object* a,
                             const platform::foundation::Object* b);
// False when either is null; otherwise whether one is of the other's class or a subclass of it.
bool IVObjectsAreSameOrInheritedClasses(const platform::foundation::Object* a,
                                        const platform::foundation::Object* b);

inline bool IVAreBoolsEqual(bool a, bool b) {
  return a == b;
}

// Whether the operating system is version 14.0.0 or later, as the platform layer reports it;
// asked once per process.
bool IVIsIOS1400OrLater();

// Whether every bit of `bits` is set in `options` (no bits: true).
inline bool IVOptionsHasBit(uint64_t options, uint64_t bits) {
  return (options & bits) == bits;
}
