#pragma once

// Map holders for bool keys: two slots, index 0 for false and 1 for true, written and
// enumerated false first. `KVTx_ZRCBool<Value>Dictionary` for numbers, bools and enums, and
// `KVTx_ZRCBoolObjectDictionary` for strings, byte buffers and messages. The operations follow
// keyed_dictionary.h; see dictionary.h for misuse, notification and threads.

#include "platform_messages/dictionary.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/keyed_dictionary.h"

#include <string>
#include <type_traits>

template <typename Word>
class ZRCBoolKeyDictionary final : public ZRCDictionary {
 public:
  static constexpr bool kEnum = std::is_same_v<Word, ZRCEnumWord>;
  using Self = ZRCBoolKeyDictionary;
  using Value = typename Word::Type;
  using KeyArg = bool;

  static ZRCRef<Self> dictionary() { return ZRCRef<Self>::adopt(new Self()); }
  static ZRCRef<Self> dictionaryWithCapacity(uint64_t) { return dictionary(); }
  static ZRCRef<Self> initWithDictionary(const Self* other) {
    ZRCRef<Self> d = dictionary();
    if (other != nullptr) {
      for (int i = 0; i < 2; ++i) {
        d->values_[i] = other->values_[i];
        d->valueSet_[i] = other->valueSet_[i];
      }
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

  static ZRCRef<Self> initWithValidationFunction(ZRCEnumValidationFunc function)
      ZRC_REQUIRES_WORD(ZRCEnumWord) {
    ZRCRef<Self> d = dictionary();
    if (function != nullptr) d->validationFunc_ = function;
    return d;
  }
  static ZRCRef<Self> initWithValidationFunctionRawValues(ZRCEnumValidationFunc function,
                                                          const int32_t* rawValues,
                                                          const bool* keys, uint64_t count)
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
  bool getEnum(int32_t* value, bool key) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    int32_t raw;
    if (!getValue(&raw, key)) return false;
    if (value != nullptr) *value = validationFunc_(raw) ? raw : kZRCUnrecognizedEnumeratorValue;
    return true;
  }
  bool getRawValue(int32_t* value, bool key) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    return getValue(value, key);
  }
  template <typename Block>
  void enumerateKeysAndEnumsUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    enumerate([&](bool k, int32_t v, bool* stop) {
      block(k, validationFunc_(v) ? v : kZRCUnrecognizedEnumeratorValue, stop);
    });
  }
  template <typename Block>
  void enumerateKeysAndRawValuesUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    enumerate(block);
  }
  void setEnum(int32_t value, bool key) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    if (!validationFunc_(value)) raiseUnknownEnumValue("Bool", value);
    setValue(value, key);
  }
  void setRawValue(int32_t value, bool key) ZRC_REQUIRES_WORD(ZRCEnumWord) { setValue(value, key); }
  void removeEnumForKey(bool key) ZRC_REQUIRES_WORD(ZRCEnumWord) { removeKey(key); }
  void addRawEntriesFromDictionary(const Self* other) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    addEntries(other);
  }
  void addEntriesFromDictionary(const Self* other)
    requires(!std::is_same_v<Word, ZRCEnumWord>)
  {
    addEntries(other);
  }

  uint64_t count() const override { return (valueSet_[0] ? 1 : 0) + (valueSet_[1] ? 1 : 0); }
  void removeAll() { valueSet_[0] = valueSet_[1] = false; }
  ZRCRef<Self> copy() const { return initWithDictionary(this); }
  // Same slots set with numerically equal values.
  bool isEqual(const ZRCObject& other) const override;
  // "<KVTx_ZRCBoolUInt32Dictionary 0x...> {NO: 1YES: 2 }".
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
  std::string serializedDataForUnknownValue(int32_t value, const ZRCGenericValue& key,
                                            uint8_t keyDataType) const
      ZRC_REQUIRES_WORD(ZRCEnumWord);

 private:
  ZRCBoolKeyDictionary() = default;

  bool getValue(Value* value, bool key) const {
    if (!valueSet_[key]) return false;
    if (value != nullptr) *value = values_[key];
    return true;
  }
  void putValue(Value value, bool key) {
    values_[key] = value;
    valueSet_[key] = true;
  }
  void setValue(Value value, bool key) {
    putValue(value, key);
    notifyAutocreator();
  }
  void removeKey(bool key) { valueSet_[key] = false; }
  template <typename Block>
  void enumerate(Block&& block) const {
    bool stop = false;
    for (int k = 0; k < 2 && !stop; ++k) {
      if (valueSet_[k]) block(k == 1, values_[k], &stop);
    }
  }
  void addEntries(const Self* other) {
    if (other == nullptr) return;
    for (int k = 0; k < 2; ++k) {
      if (other->valueSet_[k]) putValue(other->values_[k], k == 1);
    }
    notifyAutocreator();
  }

  Value values_[2] = {};
  bool valueSet_[2] = {false, false};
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

#define ZRC_BOOL_DICTIONARIES(X)                                                                   \
  X(UInt32) X(Int32) X(UInt64) X(Int64) X(Bool) X(Float) X(Double) X(Enum)
#define ZRC_DECLARE_BOOL_DICTIONARY(ValueName)                                                     \
  extern template class ZRCBoolKeyDictionary<ZRC##ValueName##Word>;                                \
  using KVTx_ZRCBool##ValueName##Dictionary = ZRCBoolKeyDictionary<ZRC##ValueName##Word>;
ZRC_BOOL_DICTIONARIES(ZRC_DECLARE_BOOL_DICTIONARY)
#undef ZRC_DECLARE_BOOL_DICTIONARY

// Bool keys with string, byte buffer or message values: a null slot has no entry.
class KVTx_ZRCBoolObjectDictionary final : public ZRCDictionary {
 public:
  static ZRCRef<KVTx_ZRCBoolObjectDictionary> dictionary();
  static ZRCRef<KVTx_ZRCBoolObjectDictionary> dictionaryWithCapacity(uint64_t) {
    return dictionary();
  }
  static ZRCRef<KVTx_ZRCBoolObjectDictionary> initWithObjects(const ZRCRef<ZRCObject>* objects,
                                                              const bool* keys, uint64_t count);
  static ZRCRef<KVTx_ZRCBoolObjectDictionary>
  initWithDictionary(const KVTx_ZRCBoolObjectDictionary* other);

  ZRCObject* objectForKey(bool key) const { return values_[key].get(); }
  // Raises for a null object.
  void setObject(ZRCRef<ZRCObject> object, bool key);
  void removeObjectForKey(bool key) { values_[key] = nullptr; }
  template <typename Block>
  void enumerateKeysAndObjectsUsingBlock(Block&& block) const {
    bool stop = false;
    for (int k = 0; k < 2 && !stop; ++k) {
      if (values_[k]) block(k == 1, values_[k].get(), &stop);
    }
  }
  void addEntriesFromDictionary(const KVTx_ZRCBoolObjectDictionary* other);

  uint64_t count() const override { return (values_[0] ? 1 : 0) + (values_[1] ? 1 : 0); }
  void removeAll() { values_[0] = values_[1] = nullptr; }
  ZRCRef<KVTx_ZRCBoolObjectDictionary> copy() const { return initWithDictionary(this); }
  bool isEqual(const ZRCObject& other) const override;
  std::string description() const override;

  size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor* field) const override;
  void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                   const KVTx_ZRCFieldDescriptor* field) const override;
  void setZRCGenericValueForKey(const ZRCGenericValue& value, const ZRCGenericValue& key) override;
  void enumerateForTextFormat(
      const std::function<void(const ZRCTextFormatMapEntry&)>& block) const override;
  void addEntriesFromDictionaryOfSameClass(const ZRCDictionary& other) override {
    addEntriesFromDictionary(static_cast<const KVTx_ZRCBoolObjectDictionary*>(&other));
  }
  ZRCRef<ZRCDictionary> copyDictionary() const override { return copy(); }
  ZRCRef<ZRCDictionary> deepCopyDictionary() const override;
  void forEachObjectValue(const std::function<void(ZRCObject*)>& block) const override;

 private:
  KVTx_ZRCBoolObjectDictionary() = default;

  ZRCRef<ZRCObject> values_[2];
};
