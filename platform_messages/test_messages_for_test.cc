/*
 * Builds the reflection data of the test messages by hand: two enum descriptors, then for each
 * message a class record and a classDescriptor() that turns a static field table into a descriptor
 * on its first call and returns the same one afterwards. A field record gives name, type
 * reference, field number, has index, storage offset, flags and data type, in that order. Tables
 * refer to other types by class record or by function, not by finished descriptor, so a message
 * can refer to itself. The free functions after the messages reach a field or the oneof through
 * these descriptors.
 */
#include "platform_messages/test_messages_for_test.h"

#include <atomic>

namespace {

const ZRCFileDescription kFile = {"zrctest", "ZT"};
// Taking the address ties this code to that one symbol: a library that does not define it fails to
// link. The symbol's value is not read here.
const void* const kVersion = &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610;

constexpr uint16_t kRepeated = ZRCFieldRepeated;
// Packed adds to repeated and does not replace it, so both flags are set.
constexpr uint16_t kPacked = ZRCFieldRepeated | ZRCFieldPacked;
// Puts the key type into the flags from kZRCFieldMapKeyShift up, which leaves a map record's data
// type free to describe the values. The cast undoes the promotion to int that the shift causes.
constexpr uint16_t Map(uint8_t keyCode) {
  return static_cast<uint16_t>(keyCode << kZRCFieldMapKeyShift);
}
constexpr ZRCTypeReference kNone = {.none = nullptr};
constexpr int32_t kNoHas = kZRCNoHasBit;

template <typename T>
KVTx_ZRCMessage* Create() {
  // leak() gives up the reference, so the object outlives the temporary that held it and the
  // caller takes over its ownership.
  return KVTx_ZRCMessage::createInstance<T>().leak();
}

}  // namespace

// ----- Enumerations

bool ZTColor_IsValidValue(int32_t value) {
  // 0 is refused, so a zeroed field does not hold a valid ZTColor. The range repeats kValues
  // below; a new value has to go into both.
  return value >= 1 && value <= 3;
}

KVTx_ZRCEnumDescriptor* ZTColor_EnumDescriptor() {
  static std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};
  // One string holds all the names, each ended by its own zero byte, in the order of kValues: the
  // second name, Green, goes with 2. The 3 passed below counts these pairs.
  static const char kNames[] = "Red\0Green\0Blue\0";
  static const int32_t kValues[] = {1, 2, 3};
  // The lambda needs no capture because the arrays are static, and the static slot is the same one
  // for every call.
  return ZRCEnumDescriptorPublish(&slot, [] {
    return KVTx_ZRCEnumDescriptor::allocDescriptorForName("ZTColor", kVersion, kNames, kValues, 3,
                                                          ZTColor_IsValidValue, ZRCEnumClosed);
  });
}

bool ZTLevel_IsValidValue(int32_t value) {
  return value >= -1 && value <= 1;
}

KVTx_ZRCEnumDescriptor* ZTLevel_EnumDescriptor() {
  static std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};
  static const char kNames[] = "LevelZero\0LevelOne\0LevelNegative\0";
  // The order follows the names, not the size of the values: 0 comes first and LevelNegative, with
  // -1, last.
  static const int32_t kValues[] = {0, 1, -1};
  // The last argument is 0 where ZTColor passes ZRCEnumClosed, so this is the open enumeration of
  // the two; openEnumMap in ZTMaps uses it as such.
  return ZRCEnumDescriptorPublish(&slot, [] {
    return KVTx_ZRCEnumDescriptor::allocDescriptorForName("ZTLevel", kVersion, kNames, kValues, 3,
                                                          ZTLevel_IsValidValue, 0);
  });
}

// ----- ZTChild

const ZRCClass ZTChild::kZRCClass = {"ZTChild", &ZTChild::classDescriptor, &Create<ZTChild>,
                                     &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTChild::classDescriptor() {
  // The has bits 0 to 2 come first in the storage, so the values start at offset 8 and take 8
  // bytes each: 8, 16 and 24, which gives the size 32 passed below. `child` names the class's own
  // record; calling classDescriptor() in this place would enter the function again while its
  // statics are being initialised.
  static const ZRCMessageFieldDescription kFields[] = {
      {"value", kNone, 1, 0, 8, ZRCFieldRequired, ZRCDataTypeInt32},
      {"child", {.clazz = &ZTChild::kZRCClass}, 2, 1, 16, 0, ZRCDataTypeMessage},
      {"note", kNone, 3, 2, 24, 0, ZRCDataTypeString},
  };
  // A function-local static is initialised once, even when several threads make the first call.
  // The count 3 and the size 32 must be kept in step with the table.
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "Child", kVersion, &kFile, kFields, 3, 32, 0);
  return descriptor;
}

// ----- ZTAllKinds and its groups

const ZRCClass ZTAllKinds_OptionalGroup::kZRCClass = {
    "ZTAllKinds_OptionalGroup", &ZTAllKinds_OptionalGroup::classDescriptor,
    &Create<ZTAllKinds_OptionalGroup>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTAllKinds_OptionalGroup::classDescriptor() {
  static const ZRCMessageFieldDescription kFields[] = {{"a", kNone, 17, 0, 8, 0, ZRCDataTypeInt32}};
  // The containing class is set inside the initialiser, so no caller gets the descriptor before
  // the link is there. The link is a class record, so the descriptor of ZTAllKinds need not exist
  // yet.
  static KVTx_ZRCDescriptor* const descriptor = [] {
    KVTx_ZRCDescriptor* d = KVTx_ZRCDescriptor::allocDescriptorForClass(
        &kZRCClass, "OptionalGroup", kVersion, &kFile, kFields, 1, 16, 0);
    d->setupContainingMessageClass(&ZTAllKinds::kZRCClass);
    return d;
  }();
  return descriptor;
}

const ZRCClass ZTAllKinds_RepeatedGroup::kZRCClass = {
    "ZTAllKinds_RepeatedGroup", &ZTAllKinds_RepeatedGroup::classDescriptor,
    &Create<ZTAllKinds_RepeatedGroup>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTAllKinds_RepeatedGroup::classDescriptor() {
  static const ZRCMessageFieldDescription kFields[] = {{"b", kNone, 47, 0, 8, 0, ZRCDataTypeInt32}};
  static KVTx_ZRCDescriptor* const descriptor = [] {
    KVTx_ZRCDescriptor* d = KVTx_ZRCDescriptor::allocDescriptorForClass(
        &kZRCClass, "RepeatedGroup", kVersion, &kFile, kFields, 1, 16, 0);
    d->setupContainingMessageClass(&ZTAllKinds::kZRCClass);
    return d;
  }();
  return descriptor;
}

const ZRCClass ZTAllKinds::kZRCClass = {"ZTAllKinds", &ZTAllKinds::classDescriptor,
                                        &Create<ZTAllKinds>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTAllKinds::classDescriptor() {
  // Static because kFields, itself static, stores this pointer beyond the first call.
  static const uint8_t kBytesDefault[] = {0, 0, 0, 3, 'a', 'b', 'c'};
  constexpr ZRCGenericValue kZero = {.valueUInt64 = 0};
  // Twenty single fields take has indexes 0 to 19. optionalBool keeps its value in the next bit,
  // 20, and takes no slot, so optionalDouble at 96 is followed directly by optionalString at 104.
  // The ten repeated fields have no has index. The three oneof members share index -1 but keep
  // separate slots at 240, 248 and 256, which makes the size 264.
  static const ZRCMessageFieldDescriptionWithDefault kFields[] = {
      {kZero, {"optionalInt32", kNone, 1, 0, 8, 0, ZRCDataTypeInt32}},
      {kZero, {"optionalInt64", kNone, 2, 1, 16, 0, ZRCDataTypeInt64}},
      {kZero, {"optionalUInt32", kNone, 3, 2, 24, 0, ZRCDataTypeUInt32}},
      {kZero, {"optionalUInt64", kNone, 4, 3, 32, 0, ZRCDataTypeUInt64}},
      {kZero, {"optionalSInt32", kNone, 5, 4, 40, 0, ZRCDataTypeSInt32}},
      {kZero, {"optionalSInt64", kNone, 6, 5, 48, 0, ZRCDataTypeSInt64}},
      {kZero, {"optionalFixed32", kNone, 7, 6, 56, 0, ZRCDataTypeFixed32}},
      {kZero, {"optionalFixed64", kNone, 8, 7, 64, 0, ZRCDataTypeFixed64}},
      {kZero, {"optionalSFixed32", kNone, 9, 8, 72, 0, ZRCDataTypeSFixed32}},
      {kZero, {"optionalSFixed64", kNone, 10, 9, 80, 0, ZRCDataTypeSFixed64}},
      {kZero, {"optionalFloat", kNone, 11, 10, 88, 0, ZRCDataTypeFloat}},
      {kZero, {"optionalDouble", kNone, 12, 11, 96, 0, ZRCDataTypeDouble}},
      // The value is bit 20 of the has words.
      {kZero, {"optionalBool", kNone, 13, 12, 20, 0, ZRCDataTypeBool}},
      {kZero, {"optionalString", kNone, 14, 13, 104, 0, ZRCDataTypeString}},
      {kZero, {"optionalBytes", kNone, 15, 14, 112, 0, ZRCDataTypeBytes}},
      {kZero,
       {"optionalGroup",
        {.clazz = &ZTAllKinds_OptionalGroup::kZRCClass},
        16,
        15,
        120,
        0,
        ZRCDataTypeGroup}},
      {kZero,
       {"optionalMessage", {.clazz = &ZTChild::kZRCClass}, 18, 16, 128, 0, ZRCDataTypeMessage}},
      // A closed enumeration whose first value is 1: the record carries it without the flag.
      {{.valueEnum = 1},
       {"optionalColor",
        {.enumDescriptor = ZTColor_EnumDescriptor},
        21,
        17,
        136,
        0,
        ZRCDataTypeEnum}},
      {{.valueInt32 = 42},
       {"defaultInt32", kNone, 22, 18, 144, ZRCFieldHasDefaultValue, ZRCDataTypeInt32}},
      {{.valueData = kBytesDefault},
       {"defaultBytes", kNone, 23, 19, 152, ZRCFieldHasDefaultValue, ZRCDataTypeBytes}},
      {kZero, {"repeatedInt32Array", kNone, 31, kNoHas, 160, kRepeated, ZRCDataTypeInt32}},
      {kZero, {"packedInt32Array", kNone, 32, kNoHas, 168, kPacked, ZRCDataTypeInt32}},
      {kZero, {"repeatedStringArray", kNone, 33, kNoHas, 176, kRepeated, ZRCDataTypeString}},
      {kZero, {"repeatedBytesArray", kNone, 34, kNoHas, 184, kRepeated, ZRCDataTypeBytes}},
      {kZero,
       {"repeatedMessageArray",
        {.clazz = &ZTChild::kZRCClass},
        35,
        kNoHas,
        192,
        kRepeated,
        ZRCDataTypeMessage}},
      {kZero,
       {"repeatedGroupArray",
        {.clazz = &ZTAllKinds_RepeatedGroup::kZRCClass},
        36,
        kNoHas,
        200,
        kRepeated,
        ZRCDataTypeGroup}},
      {kZero,
       {"repeatedColorArray",
        {.enumDescriptor = ZTColor_EnumDescriptor},
        37,
        kNoHas,
        208,
        kRepeated,
        ZRCDataTypeEnum}},
      {kZero, {"packedDoubleArray", kNone, 38, kNoHas, 216, kPacked, ZRCDataTypeDouble}},
      {kZero, {"packedSInt64Array", kNone, 39, kNoHas, 224, kPacked, ZRCDataTypeSInt64}},
      {kZero, {"packedBoolArray", kNone, 40, kNoHas, 232, kPacked, ZRCDataTypeBool}},
      {kZero, {"oneofUInt32", kNone, 51, -1, 240, 0, ZRCDataTypeUInt32}},
      {kZero, {"oneofString", kNone, 52, -1, 248, 0, ZRCDataTypeString}},
      {kZero, {"oneofMessage", {.clazz = &ZTChild::kZRCClass}, 53, -1, 256, 0, ZRCDataTypeMessage}},
  };
  static const char* const kOneofs[] = {"kind"};
  // ZRCDescriptorFieldsWithDefault has to go with this table type: its records carry a default
  // value in front, so they are wider than those of the other tables. The -1 given to setupOneofs
  // is the has index its members carry, and 33 is the number of records.
  static KVTx_ZRCDescriptor* const descriptor = [] {
    KVTx_ZRCDescriptor* d = KVTx_ZRCDescriptor::allocDescriptorForClass(
        &kZRCClass, "AllKinds", kVersion, &kFile, kFields, 33, 264, ZRCDescriptorFieldsWithDefault);
    d->setupOneofs(kOneofs, 1, -1);
    return d;
  }();
  return descriptor;
}

void ZTAllKinds_ClearKindOneOfCase(ZTAllKinds* message) {
  // Index 0 is `kind`, the single entry of kOneofs; a second oneof placed before it would shift
  // this index.
  KVTx_ZRCClearOneof(message, &ZTAllKinds::classDescriptor()->oneofs()[0]);
}

// ----- ZTMaps

const ZRCClass ZTMaps::kZRCClass = {"ZTMaps", &ZTMaps::classDescriptor, &Create<ZTMaps>,
                                    &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTMaps::classDescriptor() {
  // The data type is that of the map's values, and the key type sits in the flags: fixed32Map has
  // Fixed32 keys and UInt32 values. No field has a has bit, so the offsets start at 0 instead of
  // 8, and ten slots of 8 bytes give the size 80.
  static const ZRCMessageFieldDescription kFields[] = {
      {"uint32Map", kNone, 5, kNoHas, 0, Map(ZRCMapKeyUInt32), ZRCDataTypeUInt32},
      {"fixed32Map", kNone, 6, kNoHas, 8, Map(ZRCMapKeyFixed32), ZRCDataTypeUInt32},
      {"boolMap", kNone, 7, kNoHas, 16, Map(ZRCMapKeyBool), ZRCDataTypeInt32},
      {"stringMap", kNone, 8, kNoHas, 24, Map(ZRCMapKeyString), ZRCDataTypeString},
      {"messageMap",
       {.clazz = &ZTChild::kZRCClass},
       9,
       kNoHas,
       32,
       Map(ZRCMapKeyString),
       ZRCDataTypeMessage},
      {"int64MessageMap",
       {.clazz = &ZTChild::kZRCClass},
       10,
       kNoHas,
       40,
       Map(ZRCMapKeyInt64),
       ZRCDataTypeMessage},
      {"boolMessageMap",
       {.clazz = &ZTChild::kZRCClass},
       11,
       kNoHas,
       48,
       Map(ZRCMapKeyBool),
       ZRCDataTypeMessage},
      {"sint64FloatMap", kNone, 12, kNoHas, 56, Map(ZRCMapKeySInt64), ZRCDataTypeFloat},
      {"closedEnumMap",
       {.enumDescriptor = ZTColor_EnumDescriptor},
       52,
       kNoHas,
       64,
       Map(ZRCMapKeyInt32),
       ZRCDataTypeEnum},
      {"openEnumMap",
       {.enumDescriptor = ZTLevel_EnumDescriptor},
       53,
       kNoHas,
       72,
       Map(ZRCMapKeyInt32),
       ZRCDataTypeEnum},
  };
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "Maps", kVersion, &kFile, kFields, 10, 80, 0);
  return descriptor;
}

// ----- ZTImplicit

const ZRCClass ZTImplicit::kZRCClass = {"ZTImplicit", &ZTImplicit::classDescriptor,
                                        &Create<ZTImplicit>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* ZTImplicit::classDescriptor() {
  constexpr uint16_t kImplicit = ZRCFieldImplicitPresence;
  // Implicit presence does not remove the has indexes, which run from 0 to 4 here. `flag` has 5 as
  // its offset because its value is the bit after those, so it takes no slot and levelsArray
  // follows `ratio` at 40.
  static const ZRCMessageFieldDescription kFields[] = {
      {"count", kNone, 1, 0, 8, kImplicit, ZRCDataTypeInt32},
      {"label", kNone, 2, 1, 16, kImplicit, ZRCDataTypeString},
      {"level", {.enumDescriptor = ZTLevel_EnumDescriptor}, 3, 2, 24, kImplicit, ZRCDataTypeEnum},
      {"ratio", kNone, 4, 3, 32, kImplicit, ZRCDataTypeDouble},
      {"flag", kNone, 5, 4, 5, kImplicit, ZRCDataTypeBool},
      {"levelsArray",
       {.enumDescriptor = ZTLevel_EnumDescriptor},
       6,
       kNoHas,
       40,
       kPacked,
       ZRCDataTypeEnum},
  };
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "Implicit", kVersion, &kFile, kFields, 6, 48, 0);
  return descriptor;
}

int32_t ZTImplicit_Level_RawValue(const ZTImplicit* message) {
  // 3 is the field number of `level` in the table above, not its position; both raw accessors look
  // it up, so a new number has to be changed in each.
  return KVTx_ZRCGetMessageRawEnumField(message, ZTImplicit::classDescriptor()->fieldWithNumber(3));
}

void SetZTImplicit_Level_RawValue(ZTImplicit* message, int32_t value) {
  KVTx_ZRCSetMessageRawEnumField(message, ZTImplicit::classDescriptor()->fieldWithNumber(3), value);
}
