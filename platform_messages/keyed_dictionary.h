#pragma once

// Map holders over a hash table, for uint32, int32, uint64, int64 and string keys:
// `KVTx_ZRC<Key><Value>Dictionary`, with the operations of typed_dictionary.h. Enumeration
// order is the table's own: unsorted, and not the same for two equal dictionaries.
//
// Enum dictionaries keep raw values and a validation function: `getEnum` and the enum
// enumeration report a value the function rejects as kZRCUnrecognizedEnumeratorValue, `setEnum`
// refuses it, the raw operations store and answer anything. See dictionary.h for misuse,
// notification of the autocreator and threads.

#include "platform_messages/hashed_dictionary.h"

template <typename Key, typename Word>
class ZRCKeyedDictionary final
    : public ZRCHashedDictionary<ZRCKeyedDictionary<Key, Word>, Key, Word> {
 public:
  using Self = ZRCKeyedDictionary;

  // Empty (enum dictionaries with the default validation function).
  static ZRCRef<Self> dictionary() { return ZRCRef<Self>::adopt(new Self()); }
  // The hint is ignored.
  static ZRCRef<Self> dictionaryWithCapacity(uint64_t) { return dictionary(); }
  // The same entries (and validation function); empty for null.
  static ZRCRef<Self> initWithDictionary(const Self* other) {
    ZRCRef<Self> d = dictionary();
    if (other != nullptr) {
      d->table_ = other->table_;
      d->validationFunc_ = other->validationFunc_;
    }
    return d;
  }

  ZRCRef<Self> copy() const { return initWithDictionary(this); }
  // "<KVTx_ZRCUInt32UInt32Dictionary 0x...> { {1: 2, 3: 4} }".
  std::string description() const override;

 private:
  ZRCKeyedDictionary() = default;
};

// clang-format off
#define ZRC_KEYED_DICTIONARIES(X) \
  X(UInt32, uint32_t, UInt32) \
  X(UInt32, uint32_t, Int32) \
  X(UInt32, uint32_t, UInt64) \
  X(UInt32, uint32_t, Int64) \
  X(UInt32, uint32_t, Bool) \
  X(UInt32, uint32_t, Float) \
  X(UInt32, uint32_t, Double) \
  X(UInt32, uint32_t, Enum) \
  X(UInt32, uint32_t, Object) \
  X(Int32, int32_t, UInt32) \
  X(Int32, int32_t, Int32) \
  X(Int32, int32_t, UInt64) \
  X(Int32, int32_t, Int64) \
  X(Int32, int32_t, Bool) \
  X(Int32, int32_t, Float) \
  X(Int32, int32_t, Double) \
  X(Int32, int32_t, Enum) \
  X(Int32, int32_t, Object) \
  X(UInt64, uint64_t, UInt32) \
  X(UInt64, uint64_t, Int32) \
  X(UInt64, uint64_t, UInt64) \
  X(UInt64, uint64_t, Int64) \
  X(UInt64, uint64_t, Bool) \
  X(UInt64, uint64_t, Float) \
  X(UInt64, uint64_t, Double) \
  X(UInt64, uint64_t, Enum) \
  X(UInt64, uint64_t, Object) \
  X(Int64, int64_t, UInt32) \
  X(Int64, int64_t, Int32) \
  X(Int64, int64_t, UInt64) \
  X(Int64, int64_t, Int64) \
  X(Int64, int64_t, Bool) \
  X(Int64, int64_t, Float) \
  X(Int64, int64_t, Double) \
  X(Int64, int64_t, Enum) \
  X(Int64, int64_t, Object) \
  X(String, std::string, UInt32) \
  X(String, std::string, Int32) \
  X(String, std::string, UInt64) \
  X(String, std::string, Int64) \
  X(String, std::string, Bool) \
  X(String, std::string, Float) \
  X(String, std::string, Double) \
  X(String, std::string, Enum)
// clang-format on

#define ZRC_DECLARE_KEYED_DICTIONARY(KeyName, KeyType, ValueName)                                  \
  extern template class ZRCTypedDictionary<ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>,      \
                                           KeyType, ZRC##ValueName##Word>;                         \
  extern template class ZRCHashedDictionary<ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>,     \
                                            KeyType, ZRC##ValueName##Word>;                        \
  extern template class ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>;                         \
  using KVTx_ZRC##KeyName##ValueName##Dictionary =                                                 \
      ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>;
ZRC_KEYED_DICTIONARIES(ZRC_DECLARE_KEYED_DICTIONARY)
#undef ZRC_DECLARE_KEYED_DICTIONARY
