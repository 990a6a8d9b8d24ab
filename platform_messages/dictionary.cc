/*
 * Holds the shared behaviour of the dictionaries behind map fields: equality, deep copy, text
 * output and wire coding. ZRCTypedDictionary does this work through its Self class, calling back
 * into enumerate, findValue and putValue, so one body serves hashed tables and the two-slot bool
 * form alike. Serialising takes two passes: computeSerializedSizeAsField, then
 * writeEntriesWithCachedSizes, which relies on message sizes cached by the first, so values must
 * not change in between. ZRCCreateDictionaryForField picks the class from a field's key and value
 * types.
 */
#include "platform_messages/dictionary.h"

#include "platform/foundation/kvt_exception.h"
#include "platform_messages/bool_dictionary.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/format.h"
#include "platform_messages/keyed_dictionary.h"
#include "platform_messages/map_entry.h"
#include "platform_messages/message.h"
#include "platform_messages/object_dictionary.h"

#include <cstring>

bool DictDefault_IsValidValue(int32_t value) {
  return value != kZRCUnrecognizedEnumeratorValue;
}

void ZRCDictionary::raiseNilObject() {
  throw KVTException(kInvalidArgumentException, "Attempting to add nil object to a Dictionary");
}

void ZRCDictionary::raiseUnknownEnumValue(const char* keyWord, int32_t value) {
  throw KVTException(
      kInvalidArgumentException,
      ZRCFormat("ZRC%sEnumDictionary: Attempt to set an unknown enum value (%d)", keyWord, value));
}

// True for empty maps and for maps without message values, because only values that are messages
// can turn the result. The walk cannot be stopped, but after the first uninitialised message the
// && skips the remaining isInitialized calls.
bool ZRCDictionary::isInitialized() const {
  bool initialized = true;
  forEachObjectValue([&](ZRCObject* value) {
    if (const auto* message = dynamic_cast<const KVTx_ZRCMessage*>(value)) {
      initialized = initialized && message->isInitialized();
    }
  });
  return initialized;
}

namespace {

// Keys and values as the text form prints them.
std::string KeyText(uint32_t k) {
  return ZRCFormat("%u", k);
}
std::string KeyText(int32_t k) {
  return ZRCFormat("%d", k);
}
std::string KeyText(uint64_t k) {
  return ZRCFormat("%llu", static_cast<unsigned long long>(k));
}
std::string KeyText(int64_t k) {
  return ZRCFormat("%lld", static_cast<long long>(k));
}
// Without this overload a bool would promote to int and print as 1 or 0.
std::string KeyText(bool k) {
  return k ? "true" : "false";
}
std::string KeyText(std::string_view k) {
  return std::string(k);
}

// Fills one member of the entry: text for numbers and bools, the raw number for enums, a borrowed
// pointer for objects, which is good only while the dictionary holds the value. Floats print with
// 6 significant digits and doubles with 15, so 0.1f comes out as 0.1 and not with the digits that
// widening it to double exposes.
template <typename Word>
void FillTextValue(ZRCTextFormatMapEntry* entry, const typename Word::Type& v) {
  if constexpr (std::is_same_v<Word, ZRCUInt32Word>) entry->value = ZRCFormat("%u", v);
  if constexpr (std::is_same_v<Word, ZRCInt32Word>) entry->value = ZRCFormat("%d", v);
  if constexpr (std::is_same_v<Word, ZRCUInt64Word>)
    entry->value = ZRCFormat("%llu", static_cast<unsigned long long>(v));
  if constexpr (std::is_same_v<Word, ZRCInt64Word>)
    entry->value = ZRCFormat("%lld", static_cast<long long>(v));
  if constexpr (std::is_same_v<Word, ZRCBoolWord>) entry->value = v ? "true" : "false";
  if constexpr (std::is_same_v<Word, ZRCFloatWord>)
    entry->value = ZRCFormat("%.*g", 6, static_cast<double>(v));
  if constexpr (std::is_same_v<Word, ZRCDoubleWord>) entry->value = ZRCFormat("%.*lg", 15, v);
  if constexpr (std::is_same_v<Word, ZRCEnumWord>) entry->enumValue = v;
  if constexpr (std::is_same_v<Word, ZRCObjectWord>) entry->object = v.get();
}

// A stored value as the entry coding takes it.
template <typename V>
auto CodingValue(const V& v) {
  // The exact type const ZRCObject* matters: WriteMapEntry tests for it to choose the cached size.
  // The pointer takes no count; the dictionary keeps the value alive.
  if constexpr (std::is_same_v<V, ZRCRef<ZRCObject>>) {
    return static_cast<const ZRCObject*>(v.get());
  } else {
    return v;
  }
}

template <typename Key>
auto CodingKey(const Key& k) {
  if constexpr (std::is_same_v<Key, std::string>) {
    return std::string_view(k);
  } else {
    return k;
  }
}

// A string key as a view of the parsed string: the dictionary copies it once, as it stores it.
template <typename Key>
auto KeyFromGeneric(const ZRCGenericValue& key) {
  if constexpr (std::is_same_v<Key, uint32_t>) return key.valueUInt32;
  if constexpr (std::is_same_v<Key, int32_t>) return key.valueInt32;
  if constexpr (std::is_same_v<Key, uint64_t>) return key.valueUInt64;
  if constexpr (std::is_same_v<Key, int64_t>) return key.valueInt64;
  if constexpr (std::is_same_v<Key, bool>) return key.valueBool;
  if constexpr (std::is_same_v<Key, std::string>)
    return static_cast<const ZRCString*>(key.valueObject)->view();
}

template <typename Word>
typename Word::Type ValueFromGeneric(const ZRCGenericValue& value) {
  if constexpr (std::is_same_v<Word, ZRCUInt32Word>) return value.valueUInt32;
  if constexpr (std::is_same_v<Word, ZRCInt32Word> || std::is_same_v<Word, ZRCEnumWord>)
    return value.valueInt32;
  if constexpr (std::is_same_v<Word, ZRCUInt64Word>) return value.valueUInt64;
  if constexpr (std::is_same_v<Word, ZRCInt64Word>) return value.valueInt64;
  if constexpr (std::is_same_v<Word, ZRCBoolWord>) return value.valueBool;
  if constexpr (std::is_same_v<Word, ZRCFloatWord>) return value.valueFloat;
  if constexpr (std::is_same_v<Word, ZRCDoubleWord>) return value.valueDouble;
  if constexpr (std::is_same_v<Word, ZRCObjectWord>) {
    // Takes a count of its own, so the caller keeps and releases its reference as before. The
    // const_cast is needed because the union holds objects as const void*.
    return ZRCRef<ZRCObject>::retain(static_cast<ZRCObject*>(const_cast<void*>(value.valueObject)));
  }
}

// Floats by their bits, as message fields compare: a NaN equals itself (so that a map holding
// one equals its copy), 0.0 and -0.0 differ.
template <typename V>
bool ValuesEqual(const V& a, const V& b) {
  if constexpr (std::is_same_v<V, ZRCRef<ZRCObject>>) {
    return ZRCObjectsEqual(a.get(), b.get());
  } else if constexpr (std::is_floating_point_v<V>) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
  } else {
    return a == b;
  }
}

// Each value's own copy: messages copied, strings and byte buffers (immutable) shared.
ZRCRef<ZRCObject> CopyOfValue(ZRCObject* value) {
  if (auto* message = dynamic_cast<KVTx_ZRCMessage*>(value)) return message->copy();
  return ZRCRef<ZRCObject>::retain(value);
}

// One entry as field `field`, with the sizes the sizing pass just cached in message values.
template <typename K, typename V>
void WriteMapEntry(KVTx_ZRCCodedOutputStream* stream, const KVTx_ZRCFieldDescriptor* field,
                   uint8_t keyType, const K& key, const V& value) {
  const uint8_t valueType = field->dataType();
  // Object values use the size left by the sizing pass; recomputing it here would repeat the walk
  // through nested messages at each level. The other values are cheap to measure again.
  size_t valueSize;
  if constexpr (std::is_same_v<V, const ZRCObject*>) {
    valueSize = ZRCMapFieldSizeWithCachedSizes(2, valueType, value);
  } else {
    valueSize = ZRCMapFieldSize(2, valueType, value);
  }
  // The body length goes out before the body, so both halves are measured first. An int32 entry 1:
  // 5 has the body 08 01 10 05: key tag and key, value tag and value, four bytes in all.
  ZRCWriteMapEntryHeader(stream, field, ZRCMapFieldSize(1, keyType, key) + valueSize);
  ZRCWriteMapField(stream, 1, keyType, key);
  ZRCWriteMapField(stream, 2, valueType, value);
}

template <typename Key>
std::string KeyDescription(const Key& k) {
  if constexpr (std::is_same_v<Key, std::string>) {
    return k;
  } else {
    return KeyText(k);
  }
}

// Bools print as 1 or 0 here, unlike bool keys, so that case has to come before the fall-through
// to KeyText, which would print true or false. Enums print as their number.
template <typename V>
std::string ValueDescription(const V& v) {
  if constexpr (std::is_same_v<V, ZRCRef<ZRCObject>>) {
    return v->description();
  } else if constexpr (std::is_same_v<V, bool>) {
    return v ? "1" : "0";
  } else if constexpr (std::is_floating_point_v<V>) {
    return ZRCFormat("%g", static_cast<double>(v));
  } else {
    return KeyText(v);
  }
}

}  // namespace

// ----- What every class shares

template <typename Self, typename Key, typename Word>
bool ZRCTypedDictionary<Self, Key, Word>::isEqual(const ZRCObject& other) const {
  if (this == &other) return true;
  const auto* d = dynamic_cast<const Self*>(&other);
  if (d == nullptr || d->count() != self().count()) return false;
  bool equal = true;
  // With equal counts and unique keys, one direction is enough: {1: a, 2: b} against {1: a, 3: b}
  // fails when key 2 is not found. Lookup by key makes the order of entries irrelevant.
  self().enumerate([&](KeyArg k, const Value& v, bool* stop) {
    const Value* found = d->findValue(k);
    if (found == nullptr || !ValuesEqual(v, *found)) {
      equal = false;
      *stop = true;
    }
  });
  return equal;
}

// One C++ key type can serve several wire types, and then the field has to tell which. An int32_t
// key of -1 takes one byte as SInt32, four as SFixed32 and ten as Int32. Classes with a
// non-negative kFixedKeyDataType need no field for this.
template <typename Self, typename Key, typename Word>
uint8_t ZRCTypedDictionary<Self, Key, Word>::keyDataType(const KVTx_ZRCFieldDescriptor* field) {
  if constexpr (Self::kFixedKeyDataType >= 0) {
    return static_cast<uint8_t>(Self::kFixedKeyDataType);
  } else {
    return field->mapKeyDataType();
  }
}

// Sums the whole field, each entry with its own tag and length; an empty map gives 0. Must run
// before writeEntriesWithCachedSizes, because measuring a message value is what stores its size
// for that pass.
template <typename Self, typename Key, typename Word>
size_t ZRCTypedDictionary<Self, Key, Word>::computeSerializedSizeAsField(
    const KVTx_ZRCFieldDescriptor* field) const {
  const uint8_t keyType = keyDataType(field), valueType = field->dataType();
  size_t size = 0;
  self().enumerate([&](KeyArg k, const Value& v, bool*) {
    const size_t body =
        ZRCMapFieldSize(1, keyType, CodingKey(k)) + ZRCMapFieldSize(2, valueType, CodingValue(v));
    size += ZRCMapEntrySize(field, body);
  });
  return size;
}

// Repeats the entry walk of the sizing pass and writes one entry per step. Adding, removing or
// changing values after sizing would make the written lengths disagree with the announced ones.
template <typename Self, typename Key, typename Word>
void ZRCTypedDictionary<Self, Key, Word>::writeEntriesWithCachedSizes(
    KVTx_ZRCCodedOutputStream* stream, const KVTx_ZRCFieldDescriptor* field) const {
  const uint8_t keyType = keyDataType(field);
  self().enumerate([&](KeyArg k, const Value& v, bool*) {
    WriteMapEntry(stream, field, keyType, CodingKey(k), CodingValue(v));
  });
}

// The unions carry no type tag, so the caller must have filled the members that belong to Word and
// Key. A string key is viewed in place, and its object must live until putValue returns.
template <typename Self, typename Key, typename Word>
void ZRCTypedDictionary<Self, Key, Word>::setZRCGenericValueForKey(const ZRCGenericValue& value,
                                                                   const ZRCGenericValue& key) {
  self().putValue(ValueFromGeneric<Word>(value), KeyFromGeneric<Key>(key));
}

template <typename Self, typename Key, typename Word>
void ZRCTypedDictionary<Self, Key, Word>::enumerateForTextFormat(
    const std::function<void(const ZRCTextFormatMapEntry&)>& block) const {
  self().enumerate([&](KeyArg k, const Value& v, bool*) {
    ZRCTextFormatMapEntry entry;
    entry.key = KeyText(CodingKey(k));
    entry.keyIsString = kStringKeys;
    FillTextValue<Word>(&entry, v);
    block(entry);
  });
}

// Object dictionaries are filled anew through CopyOfValue, which gives each message an independent
// copy. For scalar values an ordinary copy is already deep.
template <typename Self, typename Key, typename Word>
ZRCRef<ZRCDictionary> ZRCTypedDictionary<Self, Key, Word>::deepCopyDictionary() const {
  if constexpr (kObject) {
    ZRCRef<Self> d = Self::dictionary();
    self().enumerate(
        [&](KeyArg k, const Value& v, bool*) { d->putValue(CopyOfValue(v.get()), k); });
    return d;
  } else {
    return copyDictionary();
  }
}

template <typename Self, typename Key, typename Word>
void ZRCTypedDictionary<Self, Key, Word>::forEachObjectValue(
    const std::function<void(ZRCObject*)>& block) const {
  if constexpr (kObject) {
    self().enumerate([&](KeyArg, const Value& v, bool*) { block(v.get()); });
  }
}

template <typename Self, typename Key, typename Word>
std::string ZRCTypedDictionary<Self, Key, Word>::serializedDataForUnknownValue(
    int32_t value, const ZRCGenericValue& key, uint8_t keyDataType) const
  requires std::is_same_v<Word, ZRCEnumWord>
{
  return ZRCMapEntryBodyForUnknownValue(value, key, keyDataType);
}

// ----- Keyed tables

template <typename Key, typename Word>
std::string ZRCKeyedDictionary<Key, Word>::description() const {
  std::string entries;
  for (const auto& [k, v] : this->table_) {
    if (!entries.empty()) entries += ", ";
    entries += KeyDescription(k) + ": " + ValueDescription(v);
  }
  return ZRCFormat("<KVTx_ZRC%s%sDictionary %p> { {%s} }", ZRCDictionaryKeyWord<Key>(), Word::kName,
                   static_cast<const void*>(this), entries.c_str());
}

// Member bodies are in this source file, so each key and value pair has to be instantiated here
// for users of the headers to link. The two base templates are named as well, because
// instantiating a class explicitly does not instantiate the members of its bases. The value name
// is pasted into the word type: Int32 gives ZRCInt32Word.
#define ZRC_DEFINE_KEYED_DICTIONARY(KeyName, KeyType, ValueName)                                   \
  template class ZRCTypedDictionary<ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>, KeyType,    \
                                    ZRC##ValueName##Word>;                                         \
  template class ZRCHashedDictionary<ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>, KeyType,   \
                                     ZRC##ValueName##Word>;                                        \
  template class ZRCKeyedDictionary<KeyType, ZRC##ValueName##Word>;
ZRC_KEYED_DICTIONARIES(ZRC_DEFINE_KEYED_DICTIONARY)
#undef ZRC_DEFINE_KEYED_DICTIONARY

// ----- Two slots

template <typename Word>
std::string ZRCBoolKeyDictionary<Word>::description() const {
  std::string text =
      ZRCFormat("<KVTx_ZRCBool%sDictionary %p> {", Word::kName, static_cast<const void*>(this));
  const char* const labels[2] = {"NO", "YES"};
  // Slot 0 is the false key and slot 1 the true key, so the entries come in a fixed order; an
  // unset slot is left out.
  for (int k = 0; k < 2; ++k) {
    if (!isSet(k)) continue;
    const Value& v = values_[k];
    if constexpr (std::is_same_v<Word, ZRCObjectWord>)
      text += labels[k] + (": " + v->description());
    if constexpr (std::is_same_v<Word, ZRCUInt32Word>) text += ZRCFormat("%s: %u", labels[k], v);
    if constexpr (std::is_same_v<Word, ZRCInt32Word> || std::is_same_v<Word, ZRCEnumWord>) {
      text += ZRCFormat("%s: %d", labels[k], v);
    }
    if constexpr (std::is_same_v<Word, ZRCBoolWord>)
      text += ZRCFormat("%s: %d", labels[k], v ? 1 : 0);
    if constexpr (std::is_same_v<Word, ZRCUInt64Word>) {
      text += ZRCFormat("%s: %llu", labels[k], static_cast<unsigned long long>(v));
    }
    if constexpr (std::is_same_v<Word, ZRCInt64Word>)
      text += ZRCFormat("%s: %lld", labels[k], static_cast<long long>(v));
    // %f keeps six decimals, so 0.5 reads 0.500000 here and 0.5 in the keyed dictionaries, which
    // use %g.
    if constexpr (std::is_same_v<Word, ZRCFloatWord>)
      text += ZRCFormat("%s: %f", labels[k], static_cast<double>(v));
    if constexpr (std::is_same_v<Word, ZRCDoubleWord>) text += ZRCFormat("%s: %lf", labels[k], v);
  }
  return text + " }";
}

#define ZRC_DEFINE_BOOL_DICTIONARY(ValueName)                                                      \
  template class ZRCTypedDictionary<ZRCBoolKeyDictionary<ZRC##ValueName##Word>, bool,              \
                                    ZRC##ValueName##Word>;                                         \
  template class ZRCBoolKeyDictionary<ZRC##ValueName##Word>;
ZRC_BOOL_DICTIONARIES(ZRC_DEFINE_BOOL_DICTIONARY)
#undef ZRC_DEFINE_BOOL_DICTIONARY

// ----- String keys, object values

template class ZRCTypedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord>;
template class ZRCHashedDictionary<ZRCObjectDictionary, std::string, ZRCObjectWord>;

ZRCRef<ZRCObjectDictionary> ZRCObjectDictionary::dictionary() {
  return ZRCRef<ZRCObjectDictionary>::adopt(new ZRCObjectDictionary());
}

ZRCRef<ZRCObjectDictionary>
ZRCObjectDictionary::autocreatedDictionary(ZRCAutocreator* autocreator) {
  ZRCRef<ZRCObjectDictionary> d = dictionary();
  d->autocreator_ = autocreator;
  return d;
}

// Duplicates the table but shares the value objects, unlike deepCopyDictionary. The autocreator is
// not carried over, so the copy is not tied to the one that made the original.
ZRCRef<ZRCObjectDictionary> ZRCObjectDictionary::copy() const {
  ZRCRef<ZRCObjectDictionary> d = dictionary();
  d->table_ = table_;
  return d;
}

std::string ZRCObjectDictionary::description() const {
  std::string text = "{";
  for (const auto& [k, v] : table_) {
    if (text.size() > 1) text += ", ";
    text += k + ": " + v->description();
  }
  return text + "}";
}

void ZRCObjectDictionary::setZRCGenericValueForKey(const ZRCGenericValue& value,
                                                   const ZRCGenericValue& key) {
  setObject(ValueFromGeneric<ZRCObjectWord>(value),
            static_cast<const ZRCString*>(key.valueObject)->view());
}

// ----- The holder of a field

namespace {

enum class ValueWord {
  kUInt32,
  kInt32,
  kUInt64,
  kInt64,
  kBool,
  kFloat,
  kDouble,
  kEnum,
  kObject,
  kNone
};

ValueWord WordOf(uint8_t dataType) {
  switch (dataType) {
  case ZRCDataTypeBool:
    return ValueWord::kBool;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    return ValueWord::kUInt32;
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
    return ValueWord::kInt32;
  case ZRCDataTypeFloat:
    return ValueWord::kFloat;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    return ValueWord::kUInt64;
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    return ValueWord::kInt64;
  case ZRCDataTypeDouble:
    return ValueWord::kDouble;
  case ZRCDataTypeEnum:
    return ValueWord::kEnum;
  case ZRCDataTypeBytes:
  case ZRCDataTypeString:
  case ZRCDataTypeMessage:
    return ValueWord::kObject;
  // Groups land here along with unknown numbers, so a map field with such a value type gets no
  // dictionary.
  default:
    return ValueWord::kNone;
  }
}

// Makes a dictionary of the holder family for a scalar word; validation is used for enums alone.
// kObject falls to the null default, so callers must deal with objects first, as
// ZRCCreateDictionaryForField does.
template <template <typename> class Holder>
ZRCRef<ZRCDictionary> Create(ValueWord word, ZRCEnumValidationFunc validation) {
  switch (word) {
  case ValueWord::kUInt32:
    return Holder<ZRCUInt32Word>::dictionary();
  case ValueWord::kInt32:
    return Holder<ZRCInt32Word>::dictionary();
  case ValueWord::kUInt64:
    return Holder<ZRCUInt64Word>::dictionary();
  case ValueWord::kInt64:
    return Holder<ZRCInt64Word>::dictionary();
  case ValueWord::kBool:
    return Holder<ZRCBoolWord>::dictionary();
  case ValueWord::kFloat:
    return Holder<ZRCFloatWord>::dictionary();
  case ValueWord::kDouble:
    return Holder<ZRCDoubleWord>::dictionary();
  case ValueWord::kEnum:
    return Holder<ZRCEnumWord>::initWithValidationFunction(validation);
  default:
    return nullptr;
  }
}

// Fixes the key type and leaves a template with one parameter, the shape Create expects;
// ZRCBoolKeyDictionary has that shape already.
template <typename Key>
struct KeyedHolder {
  template <typename Word>
  using Type = ZRCKeyedDictionary<Key, Word>;
};

}  // namespace

// Picks the class in two steps, value storage first and then key type. An SFixed64 key with a
// Float value gives the int64_t keyed dictionary of ZRCFloatWord; a String key with a Message
// value gives ZRCObjectDictionary. The result is null for a value type that no dictionary holds.
ZRCRef<ZRCDictionary> ZRCCreateDictionaryForField(const KVTx_ZRCFieldDescriptor* field,
                                                  ZRCAutocreator* autocreator) {
  const ValueWord word = WordOf(field->dataType());
  // Leaving here keeps d non-null further down: each remaining word has a case in Create or an
  // object class.
  if (word == ValueWord::kNone) return nullptr;
  const ZRCEnumValidationFunc validation =
      word == ValueWord::kEnum ? field->enumDescriptor()->enumVerifier() : nullptr;
  ZRCRef<ZRCDictionary> d;
  switch (field->mapKeyDataType()) {
  case ZRCDataTypeBool:
    // The explicit ZRCRef of ZRCDictionary gives both arms of the conditional one common type.
    d = word == ValueWord::kObject
            ? ZRCRef<ZRCDictionary>(KVTx_ZRCBoolObjectDictionary::dictionary())
            : Create<ZRCBoolKeyDictionary>(word, validation);
    break;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeUInt32:
    d = word == ValueWord::kObject
            ? ZRCRef<ZRCDictionary>(KVTx_ZRCUInt32ObjectDictionary::dictionary())
            : Create<KeyedHolder<uint32_t>::Type>(word, validation);
    break;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeUInt64:
    d = word == ValueWord::kObject
            ? ZRCRef<ZRCDictionary>(KVTx_ZRCUInt64ObjectDictionary::dictionary())
            : Create<KeyedHolder<uint64_t>::Type>(word, validation);
    break;
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
    d = word == ValueWord::kObject
            ? ZRCRef<ZRCDictionary>(KVTx_ZRCInt64ObjectDictionary::dictionary())
            : Create<KeyedHolder<int64_t>::Type>(word, validation);
    break;
  case ZRCDataTypeString:
    d = word == ValueWord::kObject ? ZRCRef<ZRCDictionary>(ZRCObjectDictionary::dictionary())
                                   : Create<KeyedHolder<std::string>::Type>(word, validation);
    break;
  // Takes Int32, SInt32 and SFixed32, which share int32_t keys; mapKeyDataType() also reports
  // unknown key codes as Int32.
  default:
    d = word == ValueWord::kObject
            ? ZRCRef<ZRCDictionary>(KVTx_ZRCInt32ObjectDictionary::dictionary())
            : Create<KeyedHolder<int32_t>::Type>(word, validation);
    break;
  }
  d->setAutocreator(autocreator);
  return d;
}
