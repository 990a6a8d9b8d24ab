#pragma once

// The static records that generated message classes hand to the runtime: field, extension and
// file records, extension ranges, the class handle and the generated-code version marker. They
// are plain constant data (constexpr-constructible), never changed and never freed; the
// descriptors of descriptor.h are built from them on first use of a class.

#include <cstdint>

class KVTx_ZRCDescriptor;
class KVTx_ZRCEnumDescriptor;
class KVTx_ZRCMessage;

// Data types of fields and extensions. The first thirteen are held by value; 13 to 16 are
// reference-counted objects; an enum is its raw signed 32-bit value.
enum ZRCDataType : uint8_t {
  ZRCDataTypeBool = 0,
  ZRCDataTypeFixed32 = 1,
  ZRCDataTypeSFixed32 = 2,
  ZRCDataTypeFloat = 3,
  ZRCDataTypeFixed64 = 4,
  ZRCDataTypeSFixed64 = 5,
  ZRCDataTypeDouble = 6,
  ZRCDataTypeInt32 = 7,
  ZRCDataTypeInt64 = 8,
  ZRCDataTypeSInt32 = 9,
  ZRCDataTypeSInt64 = 10,
  ZRCDataTypeUInt32 = 11,
  ZRCDataTypeUInt64 = 12,
  ZRCDataTypeBytes = 13,
  ZRCDataTypeString = 14,
  ZRCDataTypeMessage = 15,
  ZRCDataTypeGroup = 16,
  ZRCDataTypeEnum = 17,
};
inline constexpr int kZRCDataTypeCount = 18;

constexpr bool ZRCDataTypeIsObject(uint8_t type) {
  return type >= ZRCDataTypeBytes && type <= ZRCDataTypeGroup;
}
constexpr bool ZRCDataTypeIsMessage(uint8_t type) {
  return type == ZRCDataTypeMessage || type == ZRCDataTypeGroup;
}

// Field record flags.
enum ZRCFieldFlags : uint16_t {
  ZRCFieldRequired = 0x1,
  ZRCFieldRepeated = 0x2,
  ZRCFieldPacked = 0x4,
  ZRCFieldHasDefaultValue = 0x10,
  // Setting the zero value (0, false, empty) clears presence instead of setting it.
  ZRCFieldImplicitPresence = 0x20,
  // The text-format name comes from the message's extra text-format information.
  ZRCFieldTextFormatNameCustom = 0x40,
  // Non-zero: a map field, whose key type these bits give (ZRCMapKey...).
  ZRCFieldMapKeyMask = 0xF00,
};
inline constexpr int kZRCFieldMapKeyShift = 8;

// Map key codes of the flag bits 8-11.
enum ZRCMapKeyCode : uint8_t {
  ZRCMapKeyInt32 = 1,
  ZRCMapKeyInt64 = 2,
  ZRCMapKeyUInt32 = 3,
  ZRCMapKeyUInt64 = 4,
  ZRCMapKeySInt32 = 5,
  ZRCMapKeySInt64 = 6,
  ZRCMapKeyFixed32 = 7,
  ZRCMapKeyFixed64 = 8,
  ZRCMapKeySFixed32 = 9,
  ZRCMapKeySFixed64 = 10,
  ZRCMapKeyBool = 11,
  ZRCMapKeyString = 12,
};

// Message descriptor flags.
enum ZRCDescriptorFlags : uint32_t {
  // Every field record of the message is preceded by its default value.
  ZRCDescriptorFieldsWithDefault = 0x1,
  // The message uses the MessageSet wire format.
  ZRCDescriptorWireFormat = 0x2,
};

// Enumeration flags.
enum ZRCEnumFlags : uint32_t {
  ZRCEnumClosed = 0x2,
};

// Extension record options.
enum ZRCExtensionOptions : uint8_t {
  ZRCExtensionRepeated = 0x1,
  ZRCExtensionPacked = 0x2,
};

// Has-index of repeated and map fields, which have no has bit.
inline constexpr int32_t kZRCNoHasBit = 2147483647;

// A default value, or at run time a value of any data type. Little-endian: a 32-bit member
// occupies the low four bytes. In records, a string default is `valueString`, a bytes default
// `valueData` (a block starting with its length as four big-endian bytes, or null).
union ZRCGenericValue {
  bool valueBool;
  int32_t valueInt32;
  int64_t valueInt64;
  uint32_t valueUInt32;
  uint64_t valueUInt64;
  float valueFloat;
  double valueDouble;
  int32_t valueEnum;
  const char* valueString;
  const uint8_t* valueData;
  const void* valueObject;
};
static_assert(sizeof(ZRCGenericValue) == 8);

using ZRCEnumDescriptorFunc = KVTx_ZRCEnumDescriptor* (*)();
using ZRCEnumValidationFunc = bool (*)(int32_t);

// What the runtime knows of a generated message class: its name, its descriptor (built once,
// on the first call), how to make an empty instance (with one count for the caller), and the
// class it derives from (null for the base message class).
struct ZRCClass {
  const char* name;
  KVTx_ZRCDescriptor* (*descriptor)();
  KVTx_ZRCMessage* (*create)();
  const ZRCClass* superclass;
};

// True when `c` is `base` or derives from it.
inline bool ZRCClassIsKindOf(const ZRCClass* c, const ZRCClass* base) {
  for (; c != nullptr; c = c->superclass) {
    if (c == base) return true;
  }
  return false;
}

// Message and group fields name their class, enum fields their descriptor function.
union ZRCTypeReference {
  const ZRCClass* clazz;
  ZRCEnumDescriptorFunc enumDescriptor;
  const void* none;
};

struct ZRCMessageFieldDescription {
  const char* name;
  ZRCTypeReference typeReference;
  uint32_t number;
  // >= 0: the has bit; negative: the oneof's case word (-hasIndex); kZRCNoHasBit: repeated/map.
  int32_t hasIndex;
  // The value's byte offset in the storage block; for bool fields the number of its value bit.
  uint32_t offset;
  uint16_t flags;
  uint8_t dataType;
};

// The record form of messages whose descriptor flags have ZRCDescriptorFieldsWithDefault.
struct ZRCMessageFieldDescriptionWithDefault {
  ZRCGenericValue defaultValue;
  ZRCMessageFieldDescription core;
};

struct ZRCFileDescription {
  const char* package;  // may be null
  const char* prefix;   // class prefix; may be null
};

// Field numbers from `start` (inclusive) to `end` (exclusive).
struct ZRCExtensionRange {
  uint32_t start;
  uint32_t end;
};

struct ZRCExtensionDescription {
  ZRCGenericValue defaultValue;
  // The declaring scope (root class or message class), "_" and the extension's name.
  const char* singletonName;
  const ZRCClass* containingMessageClass;
  const ZRCClass* msgClass;
  ZRCEnumDescriptorFunc enumDescriptorFunction;
  int32_t fieldNumber;
  uint8_t dataType;
  uint8_t options;
};

// The generated-code version this runtime serves. Every creation call receives the marker's
// address; only its identity is compared.
extern const int32_t KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610;
