#pragma once

// Map holders over a hash table, for uint32, int32, uint64, int64 and string keys:
// `KVTx_ZRC<Key><Value>Dictionary`. Keys and values cross the interface as plain numbers (a
// string key as a string view); the operations carry the value word in their names
// (`getUInt32(&value, key)`, `setEnum(value, key)`, `removeObjectForKey(key)`). Enumeration
// order is the table's own: unsorted, and not the same for two equal dictionaries.
//
// Enum dictionaries keep raw values and a validation function: `getEnum` and the enum
// enumeration report a value the function rejects as kZRCUnrecognizedEnumeratorValue, `setEnum`
// refuses it, the raw operations store and answer anything. See dictionary.h for misuse,
// notification of the autocreator and threads.

#include "corelib/container/flat_hash_map.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/enum_descriptor.h"

#include <string>
#include <string_view>
#include <type_traits>

#define ZRC_REQUIRES_WORD(W) requires std::is_same_v<Word, W>

// The operations named after a value word: the getter, setter, remover, enumeration and array
// initialiser. `Self` is the class, `KeyArg` its key argument type.
#define ZRC_DICTIONARY_VALUE_OPERATIONS(W, Name)                                                   \
  bool get##Name(typename W::Type* value, KeyArg key) const ZRC_REQUIRES_WORD(W) {                 \
    return getValue(value, key);                                                                   \
  }                                                                                                \
  void set##Name(typename W::Type value, KeyArg key) ZRC_REQUIRES_WORD(W) {                        \
    setValue(value, key);                                                                          \
  }                                                                                                \
  void remove##Name##ForKey(KeyArg key) ZRC_REQUIRES_WORD(W) {                                     \
    removeKey(key);                                                                                \
  }                                                                                                \
  template <typename Block>                                                                        \
  void enumerateKeysAnd##Name##sUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(W) {             \
    enumerate([&](KeyArg k, const Value& v, bool* stop) { block(k, v, stop); });                   \
  }                                                                                                \
  static ZRCRef<Self> initWith##Name##s(const typename W::Type* values, const KeyArg* keys,        \
                                        uint64_t count) ZRC_REQUIRES_WORD(W) {                     \
    ZRCRef<Self> d = dictionary();                                                                 \
    if (values != nullptr && keys != nullptr) {                                                    \
      for (uint64_t i = 0; i < count; ++i) d->putValue(values[i], keys[i]);                        \
    }                                                                                              \
    return d;                                                                                      \
  }

template <typename Key, typename Word>
class ZRCKeyedDictionary final : public ZRCDictionary {
 public:
  static constexpr bool kStringKeys = std::is_same_v<Key, std::string>;
  static constexpr bool kEnum = std::is_same_v<Word, ZRCEnumWord>;
  static constexpr bool kObject = std::is_same_v<Word, ZRCObjectWord>;
  using Self = ZRCKeyedDictionary;
  using Value = typename Word::Type;
  using KeyArg = std::conditional_t<kStringKeys, std::string_view, Key>;
  using Table = KVTx_corex::flat_hash_map<Key, Value>;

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

  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCUInt32Word, UInt32)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCInt32Word, Int32)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCUInt64Word, UInt64)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCInt64Word, Int64)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCBoolWord, Bool)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCFloatWord, Float)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCDoubleWord, Double)

  // Object values: null when the key has no entry.
  ZRCObject* objectForKey(KeyArg key) const ZRC_REQUIRES_WORD(ZRCObjectWord) {
    const auto it = table_.find(key);
    return it == table_.end() ? nullptr : it->second.get();
  }
  // Raises for a null object.
  void setObject(ZRCRef<ZRCObject> object, KeyArg key) ZRC_REQUIRES_WORD(ZRCObjectWord) {
    if (!object) raiseNilObject();
    setValue(std::move(object), key);
  }
  void removeObjectForKey(KeyArg key) ZRC_REQUIRES_WORD(ZRCObjectWord) { removeKey(key); }
  template <typename Block>
  void enumerateKeysAndObjectsUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCObjectWord) {
    enumerate([&](KeyArg k, const Value& v, bool* stop) { block(k, v.get(), stop); });
  }
  static ZRCRef<Self> initWithObjects(const ZRCRef<ZRCObject>* objects, const KeyArg* keys,
                                      uint64_t count) ZRC_REQUIRES_WORD(ZRCObjectWord) {
    ZRCRef<Self> d = dictionary();
    if (objects != nullptr && keys != nullptr) {
      for (uint64_t i = 0; i < count; ++i) {
        if (!objects[i]) raiseNilObject();
        d->putValue(objects[i], keys[i]);
      }
    }
    return d;
  }

  // Enum values. A null validation function means the default one.
  static ZRCRef<Self> initWithValidationFunction(ZRCEnumValidationFunc function)
      ZRC_REQUIRES_WORD(ZRCEnumWord) {
    ZRCRef<Self> d = dictionary();
    if (function != nullptr) d->validationFunc_ = function;
    return d;
  }
  static ZRCRef<Self> initWithValidationFunctionRawValues(ZRCEnumValidationFunc function,
                                                          const int32_t* rawValues,
                                                          const KeyArg* keys, uint64_t count)
      ZRC_REQUIRES_WORD(ZRCEnumWord) {
    ZRCRef<Self> d = initWithValidationFunction(function);
    if (rawValues != nullptr && keys != nullptr) {
      for (uint64_t i = 0; i < count; ++i) d->putValue(rawValues[i], keys[i]);
    }
    return d;
  }
  ZRCEnumValidationFunc validationFunc() const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    return validationFunc_;
  }
  bool getEnum(int32_t* value, KeyArg key) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    int32_t raw;
    if (!getValue(&raw, key)) return false;
    if (value != nullptr) *value = validationFunc_(raw) ? raw : kZRCUnrecognizedEnumeratorValue;
    return true;
  }
  bool getRawValue(int32_t* value, KeyArg key) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    return getValue(value, key);
  }
  template <typename Block>
  void enumerateKeysAndEnumsUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    enumerate([&](KeyArg k, int32_t v, bool* stop) {
      block(k, validationFunc_(v) ? v : kZRCUnrecognizedEnumeratorValue, stop);
    });
  }
  template <typename Block>
  void enumerateKeysAndRawValuesUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    enumerate([&](KeyArg k, int32_t v, bool* stop) { block(k, v, stop); });
  }
  // Raises for a value the validation function rejects.
  void setEnum(int32_t value, KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    if (!validationFunc_(value)) raiseUnknownEnumValue(ZRCDictionaryKeyWord<Key>(), value);
    setValue(value, key);
  }
  void setRawValue(int32_t value, KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    setValue(value, key);
  }
  void removeEnumForKey(KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) { removeKey(key); }
  void addRawEntriesFromDictionary(const Self* other) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    addEntries(other);
  }

  // Every word but Enum. Null adds nothing and does not notify.
  void addEntriesFromDictionary(const Self* other)
    requires(!std::is_same_v<Word, ZRCEnumWord>)
  {
    addEntries(other);
  }

  uint64_t count() const override { return table_.size(); }
  void removeAll() { table_.clear(); }
  ZRCRef<Self> copy() const { return initWithDictionary(this); }
  // Same keys with equal values (objects by their own equality); validation functions do not
  // take part.
  bool isEqual(const ZRCObject& other) const override;
  // "<KVTx_ZRCUInt32UInt32Dictionary 0x...> { {1: 2, 3: 4} }".
  std::string description() const override;

  size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor* field) const override;
  void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                   const KVTx_ZRCFieldDescriptor* field) const override;
  void setZRCGenericValueForKey(const ZRCGenericValue& value, const ZRCGenericValue& key) override;
  void enumerateForTextFormat(
      const std::function<void(const ZRCTextFormatMapEntry&)>& block) const override;
  void addEntriesFromDictionaryOfSameClass(const ZRCDictionary& other) override {
    addEntries(static_cast<const Self*>(&other));
  }
  ZRCRef<ZRCDictionary> copyDictionary() const override { return copy(); }
  ZRCRef<ZRCDictionary> deepCopyDictionary() const override;
  void forEachObjectValue(const std::function<void(ZRCObject*)>& block) const override;

  // "Bytes of an entry with an unrecognised enum value": the entry body alone (key as field 1
  // in `keyDataType`'s encoding, the raw value as enum field 2).
  std::string serializedDataForUnknownValue(int32_t value, const ZRCGenericValue& key,
                                            uint8_t keyDataType) const
      ZRC_REQUIRES_WORD(ZRCEnumWord);

 private:
  ZRCKeyedDictionary() = default;

  bool getValue(Value* value, KeyArg key) const {
    const auto it = table_.find(key);
    if (it == table_.end()) return false;
    if (value != nullptr) *value = it->second;
    return true;
  }
  void putValue(Value value, KeyArg key) { table_.insert_or_assign(Key(key), std::move(value)); }
  void setValue(Value value, KeyArg key) {
    putValue(std::move(value), key);
    notifyAutocreator();
  }
  void removeKey(KeyArg key) {
    const auto it = table_.find(key);
    if (it != table_.end()) table_.erase(it);
  }
  template <typename Block>
  void enumerate(Block&& block) const {
    bool stop = false;
    for (const auto& [k, v] : table_) {
      block(KeyArg(k), v, &stop);
      if (stop) return;
    }
  }
  void addEntries(const Self* other) {
    if (other == nullptr) return;
    for (const auto& [k, v] : other->table_) table_.insert_or_assign(k, v);
    notifyAutocreator();
  }

  Table table_;
  struct NoFunction {};
  [[no_unique_address]] std::conditional_t<kEnum, ZRCEnumValidationFunc, NoFunction>
      validationFunc_ = initialValidation();
  static constexpr auto initialValidation() {
    if constexpr (kEnum) {
      return &DictDefault_IsValidValue;
    } else {
      return NoFunction{};
    }
  }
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
  extern template class ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>;                         \
  using KVTx_ZRC##KeyName##ValueName##Dictionary =                                                 \
      ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>;
ZRC_KEYED_DICTIONARIES(ZRC_DECLARE_KEYED_DICTIONARY)
#undef ZRC_DECLARE_KEYED_DICTIONARY
