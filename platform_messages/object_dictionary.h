#pragma once

// The holder of string-keyed map fields whose values are strings, byte buffers or messages.
// While a message has only handed it out for a read of its unset field it is in its
// placeholder state, `KVTx_ZRCAutocreatedDictionary`: it holds a link to that message and reads
// as empty; the first `setObject` tells the message, which then owns it as its field's value.
// Removals never notify. See dictionary.h for misuse and threads.

#include "platform_messages/hashed_dictionary.h"

#include <string>
#include <string_view>

class ZRCObjectDictionary final
    : public ZRCHashedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord> {
  friend ZRCTypedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord>;

 public:
  static ZRCRef<ZRCObjectDictionary> dictionary();
  // The placeholder a message hands out for a read of its unset field.
  static ZRCRef<ZRCObjectDictionary> autocreatedDictionary(ZRCAutocreator* autocreator);

  template <typename T>
  T* objectForKeyAs(std::string_view key) const {
    return static_cast<T*>(objectForKey(key));
  }

  // A plain dictionary with the same entries, without autocreator.
  ZRCRef<ZRCObjectDictionary> copy() const;
  ZRCRef<ZRCObjectDictionary> mutableCopy() const { return copy(); }
  std::string description() const override;
  // Through setObject: a placeholder notifies its message.
  void setZRCGenericValueForKey(const ZRCGenericValue& value, const ZRCGenericValue& key) override;

 private:
  static constexpr int kFixedKeyDataType = ZRCDataTypeString;

  ZRCObjectDictionary() = default;
};

extern template class ZRCTypedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord>;
extern template class ZRCHashedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord>;

using KVTx_ZRCAutocreatedDictionary = ZRCObjectDictionary;
