#pragma once

// ZRCTypedDictionary: what every map holder class shares, written once over its storage: the
// operations named after the value word (`getUInt32(&value, key)`, `setEnum(value, key)`,
// `removeObjectForKey(key)`, their enumerations and array initialisers), the enum validation
// function, merging, copying, equality, and the runtime's sizing, writing, reading and text
// form of entries. Each class adds its storage (a hash table, or two slots for bool keys), its
// factories and its description, and gives the operations five steps over that storage:
//
//   const Value* findValue(KeyArg key) const;     // null when the key has no entry
//   void putValue(Value value, KeyArg key);        // stores, without notifying
//   void removeKey(KeyArg key);
//   template <typename Block> void enumerate(Block&& block) const;  // block(key, value, &stop)
//   static constexpr int kFixedKeyDataType;        // the keys' wire type, or -1: the field's
//
// Keys cross the interface as plain numbers, a string key as a string view (`KeyArg`). Setters
// notify the autocreator, removals never do; see dictionary.h for misuse and threads.

#include "platform_messages/dictionary.h"
#include "platform_messages/enum_descriptor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#define ZRC_REQUIRES_WORD(W) requires std::is_same_v<Word, W>

// The operations named after a value word: the getter, setter, remover, enumeration and array
// initialiser.
#define ZRC_DICTIONARY_VALUE_OPERATIONS(W, Name)                                                   \
  bool get##Name(typename W::Type* value, KeyArg key) const ZRC_REQUIRES_WORD(W) {                 \
    return getValue(value, key);                                                                   \
  }                                                                                                \
  void set##Name(typename W::Type value, KeyArg key) ZRC_REQUIRES_WORD(W) {                        \
    setValue(value, key);                                                                          \
  }                                                                                                \
  void remove##Name##ForKey(KeyArg key) ZRC_REQUIRES_WORD(W) {                                     \
    self().removeKey(key);                                                                         \
  }                                                                                                \
  template <typename Block>                                                                        \
  void enumerateKeysAnd##Name##sUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(W) {             \
    self().enumerate([&](KeyArg k, const Value& v, bool* stop) { block(k, v, stop); });            \
  }                                                                                                \
  static ZRCRef<Self> initWith##Name##s(const typename W::Type* values, const KeyArg* keys,        \
                                        uint64_t count) ZRC_REQUIRES_WORD(W) {                     \
    ZRCRef<Self> d = Self::dictionary();                                                           \
    if (values != nullptr && keys != nullptr) {                                                    \
      for (uint64_t i = 0; i < count; ++i) d->putValue(values[i], keys[i]);                        \
    }                                                                                              \
    return d;                                                                                      \
  }

template <typename Self, typename Key, typename Word>
class ZRCTypedDictionary : public ZRCDictionary {
 public:
  static constexpr bool kStringKeys = std::is_same_v<Key, std::string>;
  static constexpr bool kEnum = std::is_same_v<Word, ZRCEnumWord>;
  static constexpr bool kObject = std::is_same_v<Word, ZRCObjectWord>;
  using Value = typename Word::Type;
  using KeyArg = std::conditional_t<kStringKeys, std::string_view, Key>;

  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCUInt32Word, UInt32)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCInt32Word, Int32)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCUInt64Word, UInt64)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCInt64Word, Int64)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCBoolWord, Bool)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCFloatWord, Float)
  ZRC_DICTIONARY_VALUE_OPERATIONS(ZRCDoubleWord, Double)

  // Object values: null when the key has no entry.
  ZRCObject* objectForKey(KeyArg key) const ZRC_REQUIRES_WORD(ZRCObjectWord) {
    const Value* value = self().findValue(key);
    return value == nullptr ? nullptr : value->get();
  }
  // Raises for a null object.
  void setObject(ZRCRef<ZRCObject> object, KeyArg key) ZRC_REQUIRES_WORD(ZRCObjectWord) {
    if (!object) raiseNilObject();
    setValue(std::move(object), key);
  }
  void removeObjectForKey(KeyArg key) ZRC_REQUIRES_WORD(ZRCObjectWord) { self().removeKey(key); }
  template <typename Block>
  void enumerateKeysAndObjectsUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCObjectWord) {
    self().enumerate([&](KeyArg k, const Value& v, bool* stop) { block(k, v.get(), stop); });
  }
  // Raises for a null object.
  static ZRCRef<Self> initWithObjects(const ZRCRef<ZRCObject>* objects, const KeyArg* keys,
                                      uint64_t count) ZRC_REQUIRES_WORD(ZRCObjectWord) {
    ZRCRef<Self> d = Self::dictionary();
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
    ZRCRef<Self> d = Self::dictionary();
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
    self().enumerate([&](KeyArg k, int32_t v, bool* stop) {
      block(k, validationFunc_(v) ? v : kZRCUnrecognizedEnumeratorValue, stop);
    });
  }
  template <typename Block>
  void enumerateKeysAndRawValuesUsingBlock(Block&& block) const ZRC_REQUIRES_WORD(ZRCEnumWord) {
    self().enumerate([&](KeyArg k, int32_t v, bool* stop) { block(k, v, stop); });
  }
  // Raises for a value the validation function rejects.
  void setEnum(int32_t value, KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    if (!validationFunc_(value)) raiseUnknownEnumValue(ZRCDictionaryKeyWord<Key>(), value);
    setValue(value, key);
  }
  void setRawValue(int32_t value, KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    setValue(value, key);
  }
  void removeEnumForKey(KeyArg key) ZRC_REQUIRES_WORD(ZRCEnumWord) { self().removeKey(key); }
  void addRawEntriesFromDictionary(const Self* other) ZRC_REQUIRES_WORD(ZRCEnumWord) {
    addEntries(other);
  }
  // "Bytes of an entry with an unrecognised enum value": the entry body alone (key as field 1
  // in `keyDataType`'s encoding, the raw value as enum field 2).
  std::string serializedDataForUnknownValue(int32_t value, const ZRCGenericValue& key,
                                            uint8_t keyDataType) const
      ZRC_REQUIRES_WORD(ZRCEnumWord);

  // Every word but Enum. Null adds nothing and does not notify.
  void addEntriesFromDictionary(const Self* other)
    requires(!std::is_same_v<Word, ZRCEnumWord>)
  {
    addEntries(other);
  }

  // Same keys with equal values (objects by their own equality, floats by their bits);
  // validation functions do not take part.
  bool isEqual(const ZRCObject& other) const override;

  size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor* field) const override;
  void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                   const KVTx_ZRCFieldDescriptor* field) const override;
  void setZRCGenericValueForKey(const ZRCGenericValue& value, const ZRCGenericValue& key) override;
  void enumerateForTextFormat(
      const std::function<void(const ZRCTextFormatMapEntry&)>& block) const override;
  void addEntriesFromDictionaryOfSameClass(const ZRCDictionary& other) override {
    addEntries(static_cast<const Self*>(&other));
  }
  ZRCRef<ZRCDictionary> copyDictionary() const override { return self().copy(); }
  ZRCRef<ZRCDictionary> deepCopyDictionary() const override;
  void forEachObjectValue(const std::function<void(ZRCObject*)>& block) const override;

 protected:
  const Self& self() const { return static_cast<const Self&>(*this); }
  Self& self() { return static_cast<Self&>(*this); }

  bool getValue(Value* value, KeyArg key) const {
    const Value* found = self().findValue(key);
    if (found == nullptr) return false;
    if (value != nullptr) *value = *found;
    return true;
  }
  void setValue(Value value, KeyArg key) {
    self().putValue(std::move(value), key);
    notifyAutocreator();
  }
  void addEntries(const Self* other) {
    if (other == nullptr) return;
    other->enumerate([this](KeyArg k, const Value& v, bool*) { self().putValue(v, k); });
    notifyAutocreator();
  }

  struct NoFunction {};
  [[no_unique_address]] std::conditional_t<kEnum, ZRCEnumValidationFunc, NoFunction>
      validationFunc_ = initialValidation();

 private:
  // The keys' wire type: the class's own, else the field's.
  static uint8_t keyDataType(const KVTx_ZRCFieldDescriptor* field);
  static constexpr auto initialValidation() {
    if constexpr (kEnum) {
      return &DictDefault_IsValidValue;
    } else {
      return NoFunction{};
    }
  }
};
