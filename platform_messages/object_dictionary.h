#pragma once

// The holder of string-keyed map fields whose values are strings, byte buffers or messages.
// While a message has only handed it out for a read of its unset field it is in its
// placeholder state, `KVTx_ZRCAutocreatedDictionary`: it holds a link to that message and reads
// as empty; the first `setObject` tells the message, which then owns it as its field's value.
// Removals never notify. See dictionary.h for misuse and threads.

#include "corelib/container/flat_hash_map.h"
#include "platform_messages/dictionary.h"

#include <string>
#include <string_view>

class ZRCObjectDictionary final : public ZRCDictionary {
 public:
  static ZRCRef<ZRCObjectDictionary> dictionary();
  // The placeholder a message hands out for a read of its unset field.
  static ZRCRef<ZRCObjectDictionary> autocreatedDictionary(ZRCAutocreator* autocreator);
  // Raises for a null object.
  static ZRCRef<ZRCObjectDictionary> initWithObjects(const ZRCRef<ZRCObject>* objects,
                                                     const std::string_view* keys, uint64_t count);

  ZRCObject* objectForKey(std::string_view key) const;
  template <typename T>
  T* objectForKeyAs(std::string_view key) const {
    return static_cast<T*>(objectForKey(key));
  }
  // Raises for a null object; notifies the autocreator.
  void setObject(ZRCRef<ZRCObject> object, std::string_view key);
  void removeObjectForKey(std::string_view key);
  void removeAll() { table_.clear(); }
  template <typename Block>
  void enumerateKeysAndObjectsUsingBlock(Block&& block) const {
    bool stop = false;
    for (const auto& [k, v] : table_) {
      block(std::string_view(k), v.get(), &stop);
      if (stop) return;
    }
  }
  void addEntriesFromDictionary(const ZRCObjectDictionary* other);

  uint64_t count() const override { return table_.size(); }
  // A plain dictionary with the same entries, without autocreator.
  ZRCRef<ZRCObjectDictionary> copy() const;
  ZRCRef<ZRCObjectDictionary> mutableCopy() const { return copy(); }
  bool isEqual(const ZRCObject& other) const override;
  std::string description() const override;

  size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor* field) const override;
  void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                   const KVTx_ZRCFieldDescriptor* field) const override;
  // Through setObject: a placeholder notifies its message.
  void setZRCGenericValueForKey(const ZRCGenericValue& value, const ZRCGenericValue& key) override;
  void enumerateForTextFormat(
      const std::function<void(const ZRCTextFormatMapEntry&)>& block) const override;
  void addEntriesFromDictionaryOfSameClass(const ZRCDictionary& other) override {
    addEntriesFromDictionary(static_cast<const ZRCObjectDictionary*>(&other));
  }
  ZRCRef<ZRCDictionary> copyDictionary() const override { return copy(); }
  ZRCRef<ZRCDictionary> deepCopyDictionary() const override;
  void forEachObjectValue(const std::function<void(ZRCObject*)>& block) const override;

 private:
  ZRCObjectDictionary() = default;

  KVTx_corex::flat_hash_map<std::string, ZRCRef<ZRCObject>> table_;
};

using KVTx_ZRCAutocreatedDictionary = ZRCObjectDictionary;
