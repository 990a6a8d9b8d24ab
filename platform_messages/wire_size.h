#pragma once

// The exact number of bytes each writer of coded_output_stream.h produces, so that a message
// can be sized first and written into one buffer of that size. "NoTag" sizes are the value
// alone; the others add the tag of `fieldNumber`. Pure functions.

#include "platform_messages/descriptor_records.h"
#include "platform_messages/wire_format.h"
#include "platform_messages/zrc_string.h"
#include "util/coding/varint_run.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

constexpr size_t ZRCComputeRawVarint64Size(uint64_t value) {
  // One byte per started group of seven bits: ceil(bits / 7), as (bits * 9 + 64) / 64, which
  // needs no division.
  return static_cast<size_t>((std::bit_width(value | 1) * 9 + 64) / 64);
}
// The bytes of a fixed-width value (bool included) without its tag; 0 for varint-coded and
// object types.
constexpr size_t ZRCComputeFixedWidthNoTag(uint8_t dataType) {
  switch (dataType) {
  case ZRCDataTypeBool:
    return 1;
  case ZRCDataTypeFixed32:
  case ZRCDataTypeSFixed32:
  case ZRCDataTypeFloat:
    return 4;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeDouble:
    return 8;
  default:
    return 0;
  }
}
constexpr size_t ZRCComputeRawVarint32Size(uint32_t value) {
  return ZRCComputeRawVarint64Size(value);
}
// Of the value's 32 bits: a negative value gives 5.
constexpr size_t ZRCComputeRawVarint32SizeForInteger(int32_t value) {
  return ZRCComputeRawVarint32Size(static_cast<uint32_t>(value));
}
constexpr size_t ZRCComputeTagSize(uint32_t fieldNumber) {
  return ZRCComputeRawVarint32Size(ZRCWireFormatMakeTag(fieldNumber, ZRCWireFormatVarint));
}
// Twice the tag for groups (start and end tag).
constexpr size_t ZRCComputeWireFormatTagSize(uint32_t fieldNumber, uint8_t dataType) {
  const size_t size = ZRCComputeTagSize(fieldNumber);
  return dataType == ZRCDataTypeGroup ? 2 * size : size;
}

constexpr size_t ZRCComputeDoubleSizeNoTag(double) {
  return 8;
}
constexpr size_t ZRCComputeFloatSizeNoTag(float) {
  return 4;
}
constexpr size_t ZRCComputeUInt64SizeNoTag(uint64_t value) {
  return ZRCComputeRawVarint64Size(value);
}
constexpr size_t ZRCComputeInt64SizeNoTag(int64_t value) {
  return ZRCComputeRawVarint64Size(static_cast<uint64_t>(value));
}
// A negative value is sign-extended to ten bytes.
constexpr size_t ZRCComputeInt32SizeNoTag(int32_t value) {
  return value >= 0 ? ZRCComputeRawVarint32Size(static_cast<uint32_t>(value)) : 10;
}
constexpr size_t ZRCComputeUInt32SizeNoTag(uint32_t value) {
  return ZRCComputeRawVarint32Size(value);
}
constexpr size_t ZRCComputeFixed64SizeNoTag(uint64_t) {
  return 8;
}
constexpr size_t ZRCComputeFixed32SizeNoTag(uint32_t) {
  return 4;
}
constexpr size_t ZRCComputeSFixed64SizeNoTag(int64_t) {
  return 8;
}
constexpr size_t ZRCComputeSFixed32SizeNoTag(int32_t) {
  return 4;
}
constexpr size_t ZRCComputeBoolSizeNoTag(bool) {
  return 1;
}
constexpr size_t ZRCComputeEnumSizeNoTag(int32_t value) {
  return ZRCComputeInt32SizeNoTag(value);
}
constexpr size_t ZRCComputeSInt32SizeNoTag(int32_t value) {
  return ZRCComputeRawVarint32Size((static_cast<uint32_t>(value) << 1) ^
                                   static_cast<uint32_t>(value >> 31));
}
constexpr size_t ZRCComputeSInt64SizeNoTag(int64_t value) {
  return ZRCComputeRawVarint64Size((static_cast<uint64_t>(value) << 1) ^
                                   static_cast<uint64_t>(value >> 63));
}
// A size written as a 32-bit varint, as lengths are.
constexpr size_t ZRCComputeSizeTSizeAsInt32NoTag(size_t size) {
  return ZRCComputeInt32SizeNoTag(static_cast<int32_t>(size));
}
constexpr size_t ZRCComputeLengthDelimitedSizeNoTag(size_t length) {
  return ZRCComputeRawVarint32Size(static_cast<uint32_t>(length)) + length;
}
// A string without a UTF-8 form is written empty.
inline size_t ZRCComputeStringSizeNoTag(const ZRCString& value) {
  return ZRCComputeLengthDelimitedSizeNoTag(value.utf8().size());
}
inline size_t ZRCComputeBytesSizeNoTag(const ZRCBytes& value) {
  return ZRCComputeLengthDelimitedSizeNoTag(value.length());
}

// The sizes of many values at once, without tags (packed runs), through the run sizer both
// message runtimes share.
inline size_t ZRCComputeUInt32ArraySizeNoTag(const uint32_t* values, uint64_t count) {
  if (count <= static_cast<uint64_t>(INT_MAX)) {
    const int n = static_cast<int>(count);
    return util::coding::Varint32RunSize(values, n, n);
  }
  return util::coding::Varint32RunSizePlain(values, count);
}
// Negative values take ten bytes.
inline size_t ZRCComputeInt32ArraySizeNoTag(const int32_t* values, uint64_t count) {
  size_t total = 0;
#pragma clang loop vectorize(disable)
  for (uint64_t i = 0; i < count; ++i) total += ZRCComputeInt32SizeNoTag(values[i]);
  return total;
}

#define ZRC_TAGGED_SIZE(Name, Type)                                                                \
  constexpr size_t ZRCCompute##Name##Size(uint32_t fieldNumber, Type value) {                      \
    return ZRCComputeTagSize(fieldNumber) + ZRCCompute##Name##SizeNoTag(value);                    \
  }
ZRC_TAGGED_SIZE(Double, double)
ZRC_TAGGED_SIZE(Float, float)
ZRC_TAGGED_SIZE(UInt64, uint64_t)
ZRC_TAGGED_SIZE(Int64, int64_t)
ZRC_TAGGED_SIZE(Int32, int32_t)
ZRC_TAGGED_SIZE(UInt32, uint32_t)
ZRC_TAGGED_SIZE(Fixed64, uint64_t)
ZRC_TAGGED_SIZE(Fixed32, uint32_t)
ZRC_TAGGED_SIZE(SFixed64, int64_t)
ZRC_TAGGED_SIZE(SFixed32, int32_t)
ZRC_TAGGED_SIZE(Bool, bool)
ZRC_TAGGED_SIZE(Enum, int32_t)
ZRC_TAGGED_SIZE(SInt32, int32_t)
ZRC_TAGGED_SIZE(SInt64, int64_t)
#undef ZRC_TAGGED_SIZE

inline size_t ZRCComputeStringSize(uint32_t fieldNumber, const ZRCString& value) {
  return ZRCComputeTagSize(fieldNumber) + ZRCComputeStringSizeNoTag(value);
}
inline size_t ZRCComputeBytesSize(uint32_t fieldNumber, const ZRCBytes& value) {
  return ZRCComputeTagSize(fieldNumber) + ZRCComputeBytesSizeNoTag(value);
}

// A MessageSet item carrying encoded message bytes: start and end tag of field 1, the type id
// as field 2, the bytes as field 3.
inline size_t ZRCComputeRawMessageSetExtensionSize(uint32_t fieldNumber, const ZRCBytes& value) {
  return 2 * ZRCComputeTagSize(1) + ZRCComputeUInt32Size(2, fieldNumber) +
         ZRCComputeBytesSize(3, value);
}
