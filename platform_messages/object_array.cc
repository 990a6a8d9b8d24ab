/*
 * Stores counted references to objects in a vector, with a flag that separates a real array from a
 * placeholder. Additions check their arguments, set the flag, store the element and then notify
 * the linked message, if there is one. Removals and replacements never notify. Null objects are
 * refused on every way in, so the comparing and describing code can follow each element without a
 * test.
 */
#include "platform_messages/object_array.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/format.h"

namespace {

// The bound is exclusive. Insertion passes the size plus one so that the end is a valid position:
// with 3 elements, index 3 is accepted and index 4 raises.
void CheckIndex(uint64_t index, uint64_t bound) {
  if (index >= bound) {
    throw KVTException(kRangeException, ZRCFormat("Index (%lu) beyond bounds (%lu)",
                                                  static_cast<unsigned long>(index),
                                                  static_cast<unsigned long>(bound)));
  }
}

void CheckObject(const ZRCRef<ZRCObject>& object) {
  if (!object) throw KVTException(kInvalidArgumentException, "object cannot be nil");
}

}  // namespace

ZRCRef<ZRCObjectArray> ZRCObjectArray::array() {
  return ZRCRef<ZRCObjectArray>::adopt(new ZRCObjectArray(true));
}

ZRCRef<ZRCObjectArray> ZRCObjectArray::autocreatedArray(ZRCAutocreator* autocreator) {
  ZRCRef<ZRCObjectArray> array = ZRCRef<ZRCObjectArray>::adopt(new ZRCObjectArray(false));
  array->autocreator_ = autocreator;
  return array;
}

ZRCObject* ZRCObjectArray::objectAtIndex(uint64_t index) const {
  // A placeholder answers null for any index, while a backed array that is empty raises even for
  // index 0.
  if (!backed_) return nullptr;
  CheckIndex(index, objects_.size());
  return objects_[index].get();
}

// Must run after the element is stored, so that the message finds the array already filled. The
// link is not dropped here; that takes a call to setAutocreator.
void ZRCObjectArray::added() {
  if (autocreator_ != nullptr) autocreator_->ZRCAutocreatedArrayModified(this);
}

void ZRCObjectArray::addObject(ZRCRef<ZRCObject> object) {
  CheckObject(object);
  backed_ = true;
  objects_.push_back(std::move(object));
  added();
}

void ZRCObjectArray::insertObject(ZRCRef<ZRCObject> object, uint64_t index) {
  // Both checks come before the flag is set, so a refused insertion leaves a placeholder as it
  // was.
  CheckObject(object);
  CheckIndex(index, objects_.size() + 1);
  backed_ = true;
  objects_.insert(objects_.begin() + static_cast<ptrdiff_t>(index), std::move(object));
  added();
}

void ZRCObjectArray::removeObject(const ZRCObject& object) {
  std::erase_if(objects_,
                [&](const ZRCRef<ZRCObject>& element) { return element->isEqual(object); });
}

void ZRCObjectArray::removeObjectAtIndex(uint64_t index) {
  if (!backed_) return;
  CheckIndex(index, objects_.size());
  objects_.erase(objects_.begin() + static_cast<ptrdiff_t>(index));
}

void ZRCObjectArray::removeLastObject() {
  if (!objects_.empty()) objects_.pop_back();
}

void ZRCObjectArray::replaceObjectAtIndex(uint64_t index, ZRCRef<ZRCObject> object) {
  if (!backed_) return;
  CheckObject(object);
  CheckIndex(index, objects_.size());
  objects_[index] = std::move(object);
}

ZRCRef<ZRCObjectArray> ZRCObjectArray::copy() const {
  ZRCRef<ZRCObjectArray> copy = array();
  // Copies the references, not the objects, so a change to an element shows in both arrays.
  copy->objects_ = objects_;
  return copy;
}

bool ZRCObjectArray::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* array = dynamic_cast<const ZRCObjectArray*>(&other);
  // The backing flag is not compared: a placeholder equals an empty backed array, and both hash to
  // 0.
  if (array == nullptr || array->objects_.size() != objects_.size()) return false;
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]->isEqual(*array->objects_[i])) return false;
  }
  return true;
}

std::string ZRCObjectArray::description() const {
  std::string text = "(";
  for (size_t i = 0; i < objects_.size(); ++i) {
    if (i > 0) text += ", ";
    text += objects_[i]->description();
  }
  text += ")";
  return text;
}
