#pragma once

// Tags of the protocol-buffer wire format, shared by the readers and writers: a tag is the field
// number shifted left by three bits, OR the wire type.

#include "platform_messages/descriptor_records.h"

#include <cstdint>

enum ZRCWireFormat : uint8_t {
  ZRCWireFormatVarint = 0,
  ZRCWireFormatFixed64 = 1,
  ZRCWireFormatLengthDelimited = 2,
  ZRCWireFormatStartGroup = 3,
  ZRCWireFormatEndGroup = 4,
  ZRCWireFormatFixed32 = 5,
};

constexpr uint32_t ZRCWireFormatMakeTag(uint32_t fieldNumber, uint32_t wireType) {
  return (fieldNumber << 3) | wireType;
}
constexpr uint32_t ZRCWireFormatGetTagWireType(uint32_t tag) {
  return tag & 7;
}
constexpr uint32_t ZRCWireFormatGetTagFieldNumber(uint32_t tag) {
  return tag >> 3;
}
// False for the wire types 6 and 7.
constexpr bool ZRCWireFormatIsValidTag(uint32_t tag) {
  return (tag & 6) != 6;
}

// The wire type a value of `dataType` is written with; length-delimited when packed.
constexpr uint32_t ZRCWireFormatForType(uint8_t dataType, bool packed) {
  constexpr uint8_t kByType[kZRCDataTypeCount] = {0, 5, 5, 5, 1, 1, 1, 0, 0,
                                                  0, 0, 0, 0, 2, 2, 2, 3, 0};
  if (packed) return ZRCWireFormatLengthDelimited;
  // Generated records only hold codes below 18; anything else reads as a varint.
  return dataType < kZRCDataTypeCount ? kByType[dataType] : ZRCWireFormatVarint;
}
