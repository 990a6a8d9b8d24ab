/*
 * Supplies the static records from which the runtime creates and describes the tile messages. Each
 * class record links a name, a descriptor function, a creation function and the base record, and
 * the descriptor function builds its descriptor from a static field table on first call and
 * returns the same one afterwards. Tables refer to other message types by the address of their
 * class record, and to the enum by its function, so building one descriptor here calls no other.
 * Row order must match the accessor indices in the header.
 */
#include "platform_messages/test_tile_for_test.h"

#include <atomic>

namespace {

// The message names given next to this record, such as "TileValue", leave out the "PT" that the
// class records carry.
const ZRCFileDescription kFile = {"kvt.bench", "PT"};
// Taking the address makes this file depend on the symbol itself, so linking fails against a
// runtime that does not define it.
const void* const kVersion = &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610;
constexpr ZRCTypeReference kNone = {.none = nullptr};
// Used for the repeated fields, whose presence is told by their element count.
constexpr int32_t kNoHas = kZRCNoHasBit;

// leak() hands the new object's reference to the caller as a raw pointer, which a plain function
// pointer in the class record can return; the caller must take it over.
template <typename T>
KVTx_ZRCMessage* Create() {
  return KVTx_ZRCMessage::createInstance<T>().leak();
}

}  // namespace

// A range test is enough because the values are contiguous: 3 passes, while 4 and -1 fail. A new
// constant must widen it.
bool PTGeometryKind_IsValidValue(int32_t value) {
  return value >= 0 && value <= 3;
}

KVTx_ZRCEnumDescriptor* PTGeometryKind_EnumDescriptor() {
  static std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};
  // Names are split by zero bytes and stand in the order of kValues; the count 4 passed below must
  // match both lists.
  static const char kNames[] = "GeometryUnknown\0GeometryPoint\0GeometryLine\0GeometryArea\0";
  static const int32_t kValues[] = {0, 1, 2, 3};
  return ZRCEnumDescriptorPublish(&slot, [] {
    return KVTx_ZRCEnumDescriptor::allocDescriptorForName(
        "PTGeometryKind", kVersion, kNames, kValues, 4, PTGeometryKind_IsValidValue, ZRCEnumClosed);
  });
}

const ZRCClass PTTileValue::kZRCClass = {"PTTileValue", &PTTileValue::classDescriptor,
                                         &Create<PTTileValue>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* PTTileValue::classDescriptor() {
  static const ZRCMessageFieldDescription kFields[] = {
      {"stringValue", kNone, 1, 0, 8, 0, ZRCDataTypeString},
      {"floatValue", kNone, 2, 1, 16, 0, ZRCDataTypeFloat},
      {"doubleValue", kNone, 3, 2, 24, 0, ZRCDataTypeDouble},
      {"intValue", kNone, 4, 3, 32, 0, ZRCDataTypeInt64},
      {"uintValue", kNone, 5, 4, 40, 0, ZRCDataTypeUInt64},
      {"sintValue", kNone, 6, 5, 48, 0, ZRCDataTypeSInt64},
      {"boolValue", kNone, 7, 6, 7, 0, ZRCDataTypeBool},
  };
  // The 7 counts the rows and 56 is the storage size: the last eight-byte slot starts at 48.
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "TileValue", kVersion, &kFile, kFields, 7, 56, 0);
  return descriptor;
}

const ZRCClass PTTileFeature::kZRCClass = {"PTTileFeature", &PTTileFeature::classDescriptor,
                                           &Create<PTTileFeature>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* PTTileFeature::classDescriptor() {
  constexpr uint16_t kPacked = ZRCFieldRepeated | ZRCFieldPacked;
  // Rows 1 and 3 are packed arrays without a has bit, so only id_p and kind take has indices, 0
  // and 1.
  static const ZRCMessageFieldDescription kFields[] = {
      {"id_p", kNone, 1, 0, 8, 0, ZRCDataTypeUInt64},
      {"tagsArray", kNone, 2, kNoHas, 16, kPacked, ZRCDataTypeUInt32},
      {"kind", {.enumDescriptor = PTGeometryKind_EnumDescriptor}, 3, 1, 24, 0, ZRCDataTypeEnum},
      {"geometryArray", kNone, 4, kNoHas, 32, kPacked, ZRCDataTypeUInt32},
  };
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "TileFeature", kVersion, &kFile, kFields, 4, 40, 0);
  return descriptor;
}

const ZRCClass PTTileLayer::kZRCClass = {"PTTileLayer", &PTTileLayer::classDescriptor,
                                         &Create<PTTileLayer>, &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* PTTileLayer::classDescriptor() {
  constexpr ZRCGenericValue kZero = {.valueUInt64 = 0};
  // Each row starts with a default value, kZero where none is declared. Position and number part
  // ways at the end: version is row 5 but field 15.
  static const ZRCMessageFieldDescriptionWithDefault kFields[] = {
      {kZero, {"name", kNone, 1, 0, 8, ZRCFieldRequired, ZRCDataTypeString}},
      {kZero,
       {"featuresArray",
        {.clazz = &PTTileFeature::kZRCClass},
        2,
        kNoHas,
        16,
        ZRCFieldRepeated,
        ZRCDataTypeMessage}},
      {kZero, {"keysArray", kNone, 3, kNoHas, 24, ZRCFieldRepeated, ZRCDataTypeString}},
      {kZero,
       {"valuesArray",
        {.clazz = &PTTileValue::kZRCClass},
        4,
        kNoHas,
        32,
        ZRCFieldRepeated,
        ZRCDataTypeMessage}},
      {{.valueUInt32 = 4096},
       {"extent", kNone, 5, 1, 40, ZRCFieldHasDefaultValue, ZRCDataTypeUInt32}},
      {{.valueUInt32 = 1},
       {"version", kNone, 15, 2, 48, ZRCFieldRequired | ZRCFieldHasDefaultValue,
        ZRCDataTypeUInt32}},
  };
  // The last argument announces the wider rows that start with a default; the other tables use
  // plain rows and pass 0.
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "TileLayer", kVersion, &kFile, kFields, 6, 56, ZRCDescriptorFieldsWithDefault);
  return descriptor;
}

const ZRCClass PTTile::kZRCClass = {"PTTile", &PTTile::classDescriptor, &Create<PTTile>,
                                    &KVTx_ZRCMessage::kZRCClass};

KVTx_ZRCDescriptor* PTTile::classDescriptor() {
  // With no has bits to store, the single slot starts at offset 0 and the storage is just 8 bytes.
  static const ZRCMessageFieldDescription kFields[] = {
      {"layersArray",
       {.clazz = &PTTileLayer::kZRCClass},
       3,
       kNoHas,
       0,
       ZRCFieldRepeated,
       ZRCDataTypeMessage},
  };
  static KVTx_ZRCDescriptor* const descriptor = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kZRCClass, "Tile", kVersion, &kFile, kFields, 1, 8, 0);
  return descriptor;
}
