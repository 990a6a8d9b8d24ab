#pragma once

// The array of objects behind repeated string, bytes, message and group fields. While a message
// has only handed it out for a read of its unset field it is in its placeholder state,
// `KVTx_ZRCAutocreatedArray`: no backing store, a link to that message (autocreator.h), reading
// as empty. The first addition creates the store and tells the message, which then owns the
// array as its field's value.
//
// Misuse raises KVTException: an index out of range of a backed array (kRangeException, "Index
// (%lu) beyond bounds (%lu)"), a null object (kInvalidArgumentException). Without a backing
// store, lookups answer null and removals do nothing.
//
// Threads: used by one thread at a time, like the message holding it.

#include "platform_messages/autocreator.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class ZRCObjectArray final : public ZRCObject {
 public:
  // An empty array with its store.
  static ZRCRef<ZRCObjectArray> array();
  // The placeholder a message hands out for a read of its unset field.
  static ZRCRef<ZRCObjectArray> autocreatedArray(ZRCAutocreator* autocreator);

  uint64_t count() const { return objects_.size(); }
  ZRCObject* objectAtIndex(uint64_t index) const;
  // The element as the type the field holds (ZRCString, ZRCBytes or a message class).
  template <typename T>
  T* objectAtIndexAs(uint64_t index) const {
    return static_cast<T*>(objectAtIndex(index));
  }
  std::span<const ZRCRef<ZRCObject>> objects() const { return objects_; }

  void addObject(ZRCRef<ZRCObject> object);
  void insertObject(ZRCRef<ZRCObject> object, uint64_t index);
  // Removes every element equal to `object`.
  void removeObject(const ZRCObject& object);
  void removeObjectAtIndex(uint64_t index);
  void removeLastObject();
  void replaceObjectAtIndex(uint64_t index, ZRCRef<ZRCObject> object);

  // `block(object, index, &stop)` per element; ZRCEnumerationReverse walks backwards.
  template <typename Block>
  void enumerateObjectsUsingBlock(Block&& block) const {
    enumerateObjectsWithOptions(0, block);
  }
  template <typename Block>
  void enumerateObjectsWithOptions(uint32_t options, Block&& block) const {
    bool stop = false;
    if (options & 2) {
      for (uint64_t i = objects_.size(); i > 0 && !stop; --i)
        block(objects_[i - 1].get(), i - 1, &stop);
    } else {
      for (uint64_t i = 0; i < objects_.size() && !stop; ++i) block(objects_[i].get(), i, &stop);
    }
  }

  // A new backed array holding the same objects, without autocreator.
  ZRCRef<ZRCObjectArray> copy() const;
  ZRCRef<ZRCObjectArray> mutableCopy() const { return copy(); }

  ZRCAutocreator* autocreator() const { return autocreator_; }
  void setAutocreator(ZRCAutocreator* autocreator) { autocreator_ = autocreator; }
  bool hasBackingStore() const { return backed_; }

  // Same count and pairwise equal elements.
  bool isEqual(const ZRCObject& other) const override;
  uint64_t hash() const override { return objects_.size(); }
  // "(a, b)" with each element's own description.
  std::string description() const override;

 private:
  explicit ZRCObjectArray(bool backed) : backed_(backed) {}
  void added();

  std::vector<ZRCRef<ZRCObject>> objects_;
  bool backed_;
  ZRCAutocreator* autocreator_ = nullptr;
};

using KVTx_ZRCAutocreatedArray = ZRCObjectArray;
