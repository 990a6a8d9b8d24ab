/*
 * Compares platform objects by value and by class, and passes the question about the system
 * version on to the kit.
 */
#include "panorama/services/object_utils.h"

#include "platform/foundation/object.h"
#include "sdk/utils/KVTDeviceUtilities.h"

bool IVObjectsEqualOrBothNil(const platform::foundation::Object* a,
                             const platform::foundation::Object* b) {
  return platform::foundation::ObjectsEqual(a, b);
}

bool IVObjectsAreSameOrInheritedClasses(const platform::foundation::Object* a,
                                        const platform::foundation::Object* b) {
  if (a == nullptr || b == nullptr) return false;
  // Asked in both directions, since either object may be of the derived class; two siblings under
  // one base give false.
  return a->isKindOfClass(b->objectClass()) || b->isKindOfClass(a->objectClass());
}

bool IVIsIOS1400OrLater() {
  // The kit's own answer is already asked once and kept.
  return KVTIsIOS1400OrLater();
}
