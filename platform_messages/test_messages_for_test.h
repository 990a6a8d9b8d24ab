/*
 * Accessors here are thin: each macro expands to inline methods that take a field descriptor from
 * fieldAt by its position and hand it to the runtime's typed get, set or count functions. A class
 * is put together from ZT_MESSAGE_BASICS, which adds creation, parsing and copying, followed by
 * one accessor macro per field. The index passed to a macro is a position in the class's field
 * table, not a field number, so the order of the table and the indices must change together.
 * Presence accessors come from a separate macro, so a field has them only where ZT_HAS is listed.
 */
#pragma once

// Message classes for the runtime's tests, written by hand in the shape generated classes have:
// static records, a descriptor function and one-line accessors over the typed field functions.
//
//   ZTChild        1 value int32 (required), 2 child ZTChild, 3 note string
//   ZTAllKinds     every singular type (1-18), 21 closed enum with first value 1, 22 int32
//                  default 42, 23 bytes default "abc", repeated fields 31-40 (packed and not),
//                  oneof kind {51 uint32, 52 string, 53 ZTChild}
//   ZTMaps         map fields of several key and value kinds; 52 closed enum, 53 open enum
//   ZTImplicit     fields with implicit presence and an open enum

#include "platform_messages/bool_dictionary.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/keyed_dictionary.h"
#include "platform_messages/message.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/object_dictionary.h"

#include <optional>
#include <string_view>

// No constant is zero, so a zero raw value names no colour. The fixed int32_t underlying type
// keeps a cast from any int32_t well defined even when no constant matches.
enum ZTColor : int32_t { ZTColor_Red = 1, ZTColor_Green = 2, ZTColor_Blue = 3 };
KVTx_ZRCEnumDescriptor* ZTColor_EnumDescriptor();
bool ZTColor_IsValidValue(int32_t value);

// The -1 constant relies on the signed underlying type. Text output carries it as the 32 bits
// 0xFFFFFFFF and casts them back to int32_t, so that it prints as -1 when it has no name to show.
enum ZTLevel : int32_t { ZTLevel_LevelZero = 0, ZTLevel_LevelOne = 1, ZTLevel_LevelNegative = -1 };
KVTx_ZRCEnumDescriptor* ZTLevel_EnumDescriptor();
bool ZTLevel_IsValidValue(int32_t value);

// Declares kZRCClass and classDescriptor() but does not define them, so each class using the macro
// needs both in a source file. The shorter parseFromData passes a null extension registry. The
// constructor needs a ZRCMessageConstructionKey, and create() goes through createInstance instead
// of calling it. In copy(), leak() gives up the base reference and adopt() takes that same
// reference over, so the count stays balanced while the static type changes; the cast holds only
// if the base copy has this same class.
#define ZT_MESSAGE_BASICS(Class)                                                                   \
 public:                                                                                           \
  static const ZRCClass kZRCClass;                                                                 \
  static KVTx_ZRCDescriptor* classDescriptor();                                                    \
  static ZRCRef<Class> create() {                                                                  \
    return KVTx_ZRCMessage::createInstance<Class>();                                               \
  }                                                                                                \
  static ZRCRef<Class> parseFromData(std::string_view data,                                        \
                                     std::optional<platform::foundation::Error>* error) {          \
    return ZRCParseFromData<Class>(data, nullptr, error);                                          \
  }                                                                                                \
  static ZRCRef<Class> parseFromData(std::string_view data, const KVTx_ZRCExtensionRegistry* r,    \
                                     std::optional<platform::foundation::Error>* error) {          \
    return ZRCParseFromData<Class>(data, r, error);                                                \
  }                                                                                                \
  Class(const KVTx_ZRCDescriptor* d, ZRCMessageConstructionKey k) : KVTx_ZRCMessage(d, k) {}       \
  ZRCRef<Class> copy() const {                                                                     \
    return ZRCRef<Class>::adopt(static_cast<Class*>(KVTx_ZRCMessage::copy().leak()));              \
  }

// Kind is pasted into the function names, so Int32 yields ZRCGetMessageInt32Field, while Type is
// what callers see; the two must agree. Kind follows the C++ value type and not the encoding:
// optionalSInt32 and optionalSFixed32 both use Int32, and their descriptors tell them apart.
#define ZT_SCALAR(Type, Kind, name, Name, index)                                                   \
  Type name() const {                                                                              \
    return ZRCGetMessage##Kind##Field(this, fieldAt(index));                                       \
  }                                                                                                \
  void set##Name(Type v) {                                                                         \
    ZRCSetMessage##Kind##Field(this, fieldAt(index), v);                                           \
  }

// The index must equal that of the field's value accessor; nothing checks that the pair matches.
// The setter also passes its own name as text: ZT_HAS(Child, 1) hands over "setHasChild", joined
// from two adjacent literals.
#define ZT_HAS(Name, index)                                                                        \
  bool has##Name() const {                                                                         \
    return KVTx_ZRCMessageHasFieldSet(this, fieldAt(index));                                       \
  }                                                                                                \
  void setHas##Name(bool v) {                                                                      \
    ZRCSetMessageHasField(this, fieldAt(index), v, "setHas" #Name);                                \
  }

// The getter dereferences the runtime's result at once, so it relies on getting a string object
// for an unset field too. The returned view owns nothing and must not outlive that string object.
// The setter wraps the text in a new ZRCString, so callers never handle the object type.
#define ZT_STRING(name, Name, index)                                                               \
  std::string_view name() const {                                                                  \
    return ZRCGetMessageStringField(this, fieldAt(index))->view();                                 \
  }                                                                                                \
  void set##Name(std::string_view v) {                                                             \
    ZRCSetMessageStringField(this, fieldAt(index), ZRCString::create(v));                          \
  }

// Works as ZT_STRING does, but through ZRCBytes and the bytes functions. The view carries a
// length, so zero bytes inside the data are kept; a plain literal converts through strlen, though,
// and would end at its first zero byte, so pass such data with an explicit size.
#define ZT_BYTES(name, Name, index)                                                                \
  std::string_view name() const {                                                                  \
    return ZRCGetMessageBytesField(this, fieldAt(index))->view();                                  \
  }                                                                                                \
  void set##Name(std::string_view v) {                                                             \
    ZRCSetMessageBytesField(this, fieldAt(index), ZRCBytes::create(v));                            \
  }

// The static_cast is unchecked: Type must be the class that the field's descriptor refers to, or
// the pointer is invalid to use. The getter's raw pointer gives the caller no reference of its
// own. The setter takes its reference by value and moves it on, so a caller can either keep a copy
// or move its own in.
#define ZT_MESSAGE(Type, name, Name, index)                                                        \
  Type* name() const {                                                                             \
    return static_cast<Type*>(KVTx_ZRCGetMessageMessageField(this, fieldAt(index)));               \
  }                                                                                                \
  void set##Name(ZRCRef<Type> v) {                                                                 \
    ZRCSetMessageMessageField(this, fieldAt(index), std::move(v));                                 \
  }

// Values cross the runtime boundary as int32_t, and the getter casts without asking the validity
// function, so it can return a number that has no constant. The setter relies on the implicit
// conversion from an unscoped enum to int32_t; a scoped enum would not compile here.
#define ZT_ENUM(Type, name, Name, index)                                                           \
  Type name() const {                                                                              \
    return static_cast<Type>(ZRCGetMessageEnumField(this, fieldAt(index)));                        \
  }                                                                                                \
  void set##Name(Type v) {                                                                         \
    ZRCSetMessageEnumField(this, fieldAt(index), v);                                               \
  }

// Type must be the container class that the field's key and value types call for. The setter
// replaces the whole container instead of adding to it. The count method asks the message directly
// and so does not need the getter: for repeatedInt32Array it is named repeatedInt32Array_Count.
#define ZT_CONTAINER(Type, name, Name, index)                                                      \
  Type* name() const {                                                                             \
    return ZRCGetMessageContainerField<Type>(this, fieldAt(index));                                \
  }                                                                                                \
  void set##Name(ZRCRef<Type> v) {                                                                 \
    ZRCSetRetainedObjectIvarWithFieldPrivate(this, fieldAt(index), std::move(v));                  \
  }                                                                                                \
  uint64_t name##_Count() const {                                                                  \
    return ZRCGetMessageFieldCount(this, fieldAt(index));                                          \
  }

// The child field has the class's own type, so messages can nest to any depth; in text output each
// level is indented two spaces further.
class ZTChild final : public KVTx_ZRCMessage {
  // This must stay the first line of the class: the macro's public: label is what makes the
  // accessors after it callable, since class members are private by default.
  ZT_MESSAGE_BASICS(ZTChild)
  ZT_SCALAR(int32_t, Int32, value, Value, 0)
  ZT_HAS(Value, 0)
  ZT_MESSAGE(ZTChild, child, Child, 1)
  ZT_HAS(Child, 1)
  ZT_STRING(note, Note, 2)
  ZT_HAS(Note, 2)
};

// A group's content is a message class of its own. It must be defined before ZTAllKinds, whose
// inline optionalGroup() casts a base pointer down to it and needs the complete type.
class ZTAllKinds_OptionalGroup final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(ZTAllKinds_OptionalGroup)
  ZT_SCALAR(int32_t, Int32, a, A, 0)
  ZT_HAS(A, 0)
};

// No accessor refers to this type: repeatedGroupArray is a plain ZRCObjectArray, so code that
// reads its elements has to cast them itself.
class ZTAllKinds_RepeatedGroup final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(ZTAllKinds_RepeatedGroup)
  ZT_SCALAR(int32_t, Int32, b, B, 0)
  ZT_HAS(B, 0)
};

// Indices run from 0 to 32 without a gap and differ from the field numbers: defaultInt32 is index
// 18 but field 22, the repeated fields are 20 to 29 but fields 31 to 40, and oneofUInt32 is index
// 30 but field 51. kindOneOfCase() repeats the literal 30 to reach the oneof through its first
// member's hasIndex, so inserting a field before that member means changing this number as well as
// the macro lines.
class ZTAllKinds final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(ZTAllKinds)
  ZT_SCALAR(int32_t, Int32, optionalInt32, OptionalInt32, 0)
  ZT_HAS(OptionalInt32, 0)
  ZT_SCALAR(int64_t, Int64, optionalInt64, OptionalInt64, 1)
  ZT_SCALAR(uint32_t, UInt32, optionalUInt32, OptionalUInt32, 2)
  ZT_SCALAR(uint64_t, UInt64, optionalUInt64, OptionalUInt64, 3)
  ZT_SCALAR(int32_t, Int32, optionalSInt32, OptionalSInt32, 4)
  ZT_SCALAR(int64_t, Int64, optionalSInt64, OptionalSInt64, 5)
  ZT_SCALAR(uint32_t, UInt32, optionalFixed32, OptionalFixed32, 6)
  ZT_SCALAR(uint64_t, UInt64, optionalFixed64, OptionalFixed64, 7)
  ZT_SCALAR(int32_t, Int32, optionalSFixed32, OptionalSFixed32, 8)
  ZT_SCALAR(int64_t, Int64, optionalSFixed64, OptionalSFixed64, 9)
  ZT_SCALAR(float, Float, optionalFloat, OptionalFloat, 10)
  ZT_HAS(OptionalFloat, 10)
  ZT_SCALAR(double, Double, optionalDouble, OptionalDouble, 11)
  ZT_SCALAR(bool, Bool, optionalBool, OptionalBool, 12)
  ZT_HAS(OptionalBool, 12)
  ZT_STRING(optionalString, OptionalString, 13)
  ZT_HAS(OptionalString, 13)
  ZT_BYTES(optionalBytes, OptionalBytes, 14)
  ZT_MESSAGE(ZTAllKinds_OptionalGroup, optionalGroup, OptionalGroup, 15)
  ZT_HAS(OptionalGroup, 15)
  ZT_MESSAGE(ZTChild, optionalMessage, OptionalMessage, 16)
  ZT_HAS(OptionalMessage, 16)
  ZT_ENUM(ZTColor, optionalColor, OptionalColor, 17)
  ZT_HAS(OptionalColor, 17)
  ZT_SCALAR(int32_t, Int32, defaultInt32, DefaultInt32, 18)
  ZT_BYTES(defaultBytes, DefaultBytes, 19)
  ZT_CONTAINER(KVTx_ZRCInt32Array, repeatedInt32Array, RepeatedInt32Array, 20)
  ZT_CONTAINER(KVTx_ZRCInt32Array, packedInt32Array, PackedInt32Array, 21)
  ZT_CONTAINER(ZRCObjectArray, repeatedStringArray, RepeatedStringArray, 22)
  ZT_CONTAINER(ZRCObjectArray, repeatedBytesArray, RepeatedBytesArray, 23)
  ZT_CONTAINER(ZRCObjectArray, repeatedMessageArray, RepeatedMessageArray, 24)
  ZT_CONTAINER(ZRCObjectArray, repeatedGroupArray, RepeatedGroupArray, 25)
  ZT_CONTAINER(KVTx_ZRCEnumArray, repeatedColorArray, RepeatedColorArray, 26)
  ZT_CONTAINER(KVTx_ZRCDoubleArray, packedDoubleArray, PackedDoubleArray, 27)
  ZT_CONTAINER(KVTx_ZRCInt64Array, packedSInt64Array, PackedSInt64Array, 28)
  ZT_CONTAINER(KVTx_ZRCBoolArray, packedBoolArray, PackedBoolArray, 29)
  ZT_SCALAR(uint32_t, UInt32, oneofUInt32, OneofUInt32, 30)
  ZT_STRING(oneofString, OneofString, 31)
  ZT_MESSAGE(ZTChild, oneofMessage, OneofMessage, 32)
  uint32_t kindOneOfCase() const { return ZRCGetHasOneof(this, fieldAt(30)->hasIndex()); }
};
void ZTAllKinds_ClearKindOneOfCase(ZTAllKinds* message);

// The dictionary class follows the C++ types of key and value, not their encoding or the enum's
// openness: uint32Map and fixed32Map share one class, and so do closedEnumMap and openEnumMap.
// Only the field descriptors tell such pairs apart. stringMap and messageMap likewise share
// ZRCObjectDictionary, so the accessor type does not say what the values are.
class ZTMaps final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(ZTMaps)
  ZT_CONTAINER(KVTx_ZRCUInt32UInt32Dictionary, uint32Map, UInt32Map, 0)
  ZT_CONTAINER(KVTx_ZRCUInt32UInt32Dictionary, fixed32Map, Fixed32Map, 1)
  ZT_CONTAINER(KVTx_ZRCBoolInt32Dictionary, boolMap, BoolMap, 2)
  ZT_CONTAINER(ZRCObjectDictionary, stringMap, StringMap, 3)
  ZT_CONTAINER(ZRCObjectDictionary, messageMap, MessageMap, 4)
  ZT_CONTAINER(KVTx_ZRCInt64ObjectDictionary, int64MessageMap, Int64MessageMap, 5)
  ZT_CONTAINER(KVTx_ZRCBoolObjectDictionary, boolMessageMap, BoolMessageMap, 6)
  ZT_CONTAINER(KVTx_ZRCInt64FloatDictionary, sint64FloatMap, SInt64FloatMap, 7)
  ZT_CONTAINER(KVTx_ZRCInt32EnumDictionary, closedEnumMap, ClosedEnumMap, 8)
  ZT_CONTAINER(KVTx_ZRCInt32EnumDictionary, openEnumMap, OpenEnumMap, 9)
};

// No ZT_HAS appears because, with implicit presence, a singular field has no set state apart from
// its value: one holding zero or empty text counts as unset.
class ZTImplicit final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(ZTImplicit)
  ZT_SCALAR(int32_t, Int32, count, Count, 0)
  ZT_STRING(label, Label, 1)
  ZT_ENUM(ZTLevel, level, Level, 2)
  ZT_SCALAR(double, Double, ratio, Ratio, 3)
  ZT_SCALAR(bool, Bool, flag, Flag, 4)
  ZT_CONTAINER(KVTx_ZRCEnumArray, levelsArray, LevelsArray, 5)
};
// Returning int32_t lets a caller compare against numbers that ZTLevel does not name, such as 7,
// which an open enum may carry.
int32_t ZTImplicit_Level_RawValue(const ZTImplicit* message);
// Takes a plain int32_t because C++ has no implicit conversion from an integer to ZTLevel;
// setLevel would need a cast for an unnamed number.
void SetZTImplicit_Level_RawValue(ZTImplicit* message, int32_t value);
