#pragma once

// The vector-tile-shaped message of the engine runtime's benchmarks (messages/bench/
// tile.schema), as platform message classes written by hand: the same fields, numbers and
// encodings, so that the two runtimes read and write the same bytes.

#include "platform_messages/test_messages_for_test.h"

enum PTGeometryKind : int32_t {
  PTGeometryKind_GeometryUnknown = 0,
  PTGeometryKind_GeometryPoint = 1,
  PTGeometryKind_GeometryLine = 2,
  PTGeometryKind_GeometryArea = 3,
};
KVTx_ZRCEnumDescriptor* PTGeometryKind_EnumDescriptor();
bool PTGeometryKind_IsValidValue(int32_t value);

class PTTileValue final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(PTTileValue)
  ZT_STRING(stringValue, StringValue, 0)
  ZT_SCALAR(float, Float, floatValue, FloatValue, 1)
  ZT_SCALAR(double, Double, doubleValue, DoubleValue, 2)
  ZT_SCALAR(int64_t, Int64, intValue, IntValue, 3)
  ZT_SCALAR(uint64_t, UInt64, uintValue, UintValue, 4)
  ZT_SCALAR(int64_t, Int64, sintValue, SintValue, 5)
  ZT_SCALAR(bool, Bool, boolValue, BoolValue, 6)
};

class PTTileFeature final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(PTTileFeature)
  ZT_SCALAR(uint64_t, UInt64, id_p, Id_p, 0)
  ZT_CONTAINER(KVTx_ZRCUInt32Array, tagsArray, TagsArray, 1)
  ZT_ENUM(PTGeometryKind, kind, Kind, 2)
  ZT_CONTAINER(KVTx_ZRCUInt32Array, geometryArray, GeometryArray, 3)
};

class PTTileLayer final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(PTTileLayer)
  ZT_STRING(name, Name, 0)
  ZT_CONTAINER(ZRCObjectArray, featuresArray, FeaturesArray, 1)
  ZT_CONTAINER(ZRCObjectArray, keysArray, KeysArray, 2)
  ZT_CONTAINER(ZRCObjectArray, valuesArray, ValuesArray, 3)
  ZT_SCALAR(uint32_t, UInt32, extent, Extent, 4)
  ZT_SCALAR(uint32_t, UInt32, version, Version, 5)
};

class PTTile final : public KVTx_ZRCMessage {
  ZT_MESSAGE_BASICS(PTTile)
  ZT_CONTAINER(ZRCObjectArray, layersArray, LayersArray, 0)
};
