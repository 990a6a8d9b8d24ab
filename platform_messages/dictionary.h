#pragma once

// The holders of map fields. Every pairing of key kind and value kind has its class: a keyed
// table for integer and string keys (keyed_dictionary.h), two slots for bool keys
// (bool_dictionary.h), and for string keys with string, bytes or message values the object
// dictionary (object_dictionary.h). This file holds what they share: the back link to the
// message that created one for a read of its unset field, and the operations the message
// runtime calls on any of them (sizing, writing and reading entries, merging, copying).
//
// One class serves every wire encoding of its key and value kinds (a UInt32-keyed dictionary
// holds uint32 or fixed32 keys): every size, write and read takes the encoding from the field
// descriptor it is given.
//
// Misuse raises KVTException (kInvalidArgumentException): a null object value ("Attempting to
// add nil object to a Dictionary"), an enum value the validation function rejects
// ("ZRC<Key>EnumDictionary: Attempt to set an unknown enum value (%d)"); nothing is stored.
//
// Threads: a dictionary is used by one thread at a time, like the message holding it.

#include "platform_messages/autocreator.h"
#include "platform_messages/descriptor_records.h"
#include "platform_messages/zrc_object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class KVTx_ZRCCodedOutputStream;
class KVTx_ZRCFieldDescriptor;

// One entry as the text form prints it: the key as text (a string key unescaped), and the value
// as text for numbers and bools, as its raw number for enums, as the object for objects.
struct ZRCTextFormatMapEntry {
  std::string key;
  bool keyIsString = false;
  std::string value;
  int32_t enumValue = 0;
  const ZRCObject* object = nullptr;
};

class ZRCDictionary : public ZRCObject {
 public:
  ZRCAutocreator* autocreator() const { return autocreator_; }
  void setAutocreator(ZRCAutocreator* autocreator) { autocreator_ = autocreator; }

  virtual uint64_t count() const = 0;
  uint64_t hash() const override { return count(); }

  // The bytes of every entry written as `field` (tag, length, key as field 1, value as field 2),
  // and the writing itself, in the dictionary's enumeration order.
  virtual size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor* field) const = 0;
  void writeToCodedOutputStream(KVTx_ZRCCodedOutputStream* stream,
                                const KVTx_ZRCFieldDescriptor* field) const {
    computeSerializedSizeAsField(field);
    writeEntriesWithCachedSizes(stream, field);
  }
  // The writing alone, right after computeSerializedSizeAsField (the sizing pass of a message
  // being written): message values are written with the sizes that pass left in them, so that
  // a map nested in a map is not sized again at every level.
  virtual void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                           const KVTx_ZRCFieldDescriptor* field) const = 0;
  // Stores a parsed entry: no validation, no notification. An object value is retained.
  virtual void setZRCGenericValueForKey(const ZRCGenericValue& value,
                                        const ZRCGenericValue& key) = 0;
  virtual void
  enumerateForTextFormat(const std::function<void(const ZRCTextFormatMapEntry&)>& block) const = 0;

  // What merging and copying messages use: adds every entry of `other` (of the same class;
  // raw values for enums; objects shared), then notifies the autocreator.
  virtual void addEntriesFromDictionaryOfSameClass(const ZRCDictionary& other) = 0;
  // A new dictionary of this class with the same entries (objects shared), no autocreator.
  virtual ZRCRef<ZRCDictionary> copyDictionary() const = 0;
  // The same with each message value copied; other dictionaries answer copyDictionary().
  virtual ZRCRef<ZRCDictionary> deepCopyDictionary() const { return copyDictionary(); }
  // Object values, in enumeration order (none for scalar dictionaries).
  virtual void forEachObjectValue(const std::function<void(ZRCObject*)>& block) const {}
  // True unless a message value lacks a required field.
  bool isInitialized() const;

 protected:
  void notifyAutocreator() {
    if (autocreator_ != nullptr) autocreator_->ZRCAutocreatedDictionaryModified(this);
  }
  [[noreturn]] static void raiseNilObject();
  [[noreturn]] static void raiseUnknownEnumValue(const char* keyWord, int32_t value);

  ZRCAutocreator* autocreator_ = nullptr;
};

// The default validation function of enum dictionaries: everything but the marker.
bool DictDefault_IsValidValue(int32_t value);

// Value kinds: the value word of the class names and the type held.
struct ZRCUInt32Word {
  using Type = uint32_t;
  static constexpr const char* kName = "UInt32";
};
struct ZRCInt32Word {
  using Type = int32_t;
  static constexpr const char* kName = "Int32";
};
struct ZRCUInt64Word {
  using Type = uint64_t;
  static constexpr const char* kName = "UInt64";
};
struct ZRCInt64Word {
  using Type = int64_t;
  static constexpr const char* kName = "Int64";
};
struct ZRCBoolWord {
  using Type = bool;
  static constexpr const char* kName = "Bool";
};
struct ZRCFloatWord {
  using Type = float;
  static constexpr const char* kName = "Float";
};
struct ZRCDoubleWord {
  using Type = double;
  static constexpr const char* kName = "Double";
};
// Raw 32-bit values, validated on the typed view.
struct ZRCEnumWord {
  using Type = int32_t;
  static constexpr const char* kName = "Enum";
};
// Strings, byte buffers or messages, never null.
struct ZRCObjectWord {
  using Type = ZRCRef<ZRCObject>;
  static constexpr const char* kName = "Object";
};

// Key kinds: the key word of the class names.
template <typename Key>
constexpr const char* ZRCDictionaryKeyWord() {
  if constexpr (std::is_same_v<Key, uint32_t>) return "UInt32";
  if constexpr (std::is_same_v<Key, int32_t>) return "Int32";
  if constexpr (std::is_same_v<Key, uint64_t>) return "UInt64";
  if constexpr (std::is_same_v<Key, int64_t>) return "Int64";
  if constexpr (std::is_same_v<Key, bool>) return "Bool";
  return "String";
}

// The holder a message makes for a map field: chosen by the key data type and the value data
// type; none for group values. `autocreator` is set on it (null for a plain one).
ZRCRef<ZRCDictionary> ZRCCreateDictionaryForField(const KVTx_ZRCFieldDescriptor* field,
                                                  ZRCAutocreator* autocreator);
