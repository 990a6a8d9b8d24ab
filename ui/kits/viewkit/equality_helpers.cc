#include "ui/kits/viewkit/equality_helpers.h"

#include "platform/coregraphics/color.h"
#include "platform/foundation/object.h"
#include "platform/uikit/color.h"

using platform::foundation::Object;

bool KVTx_ZJCSAreEqualOrBothNil(const Object* a, const Object* b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && a->isEqual(b);
}

bool KVTx_ZJCSAreSameOrInheritedClasses(const Object* a, const Object* b) {
  if (a == nullptr || b == nullptr) return false;
  return a->isKindOfClass(b->objectClass()) || b->isKindOfClass(a->objectClass());
}

bool KVTx_ZJCSAreArraysEqualOrBothEmpty(const ZJCSObjectArray* a, const ZJCSObjectArray* b) {
  const bool a_empty = a == nullptr || a->empty();
  const bool b_empty = b == nullptr || b->empty();
  if (a_empty && b_empty) return true;
  if (a == nullptr || b == nullptr || a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    if (!KVTx_ZJCSAreEqualOrBothNil((*a)[i].get(), (*b)[i].get())) return false;
  }
  return true;
}

bool KVTx_ZJCSIsObjectVisuallyRepressed(const Object* object) {
  if (object == nullptr || !object->conformsToProtocol(kZJCSVisuallyRepressibleElementProtocol)) {
    return false;
  }
  auto element = dynamic_cast<const KVTx_ZJCSVisuallyRepressibleElement*>(object);
  return element != nullptr && element->isVisibilityRepressed();
}

ZJCSObjectArray ZJCSWrapObjectInArray(std::shared_ptr<const Object> object) {
  if (object == nullptr) return {};
  return {std::move(object)};
}

void KVTx_zjcs_addObjectIfNotNil(ZJCSObjectArray& array, std::shared_ptr<const Object> object) {
  if (object != nullptr) array.push_back(std::move(object));
}

void KVTx_zjcs_addObjectsFromArrayIfNotNil(ZJCSObjectArray& array, const ZJCSObjectArray* other) {
  if (other != nullptr) array.insert(array.end(), other->begin(), other->end());
}

bool ZJCSAreColorsEqual(const platform::uikit::Color* a, const platform::uikit::Color* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->isDynamic() || b->isDynamic()) return false;
  return platform::coregraphics::ColorEqualToColor(a->CGColor().get(), b->CGColor().get());
}
