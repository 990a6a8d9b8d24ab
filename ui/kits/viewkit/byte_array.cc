/*
 * Joins four bytes, most significant first, into one 32-bit integer after checking that they lie
 * within the given length.
 */
#include "ui/kits/viewkit/byte_array.h"

#include "platform/foundation/kvt_exception.h"

int32_t CUByteArrayToInt(const uint8_t* bytes, size_t length) {
  return CUByteArrayWithOffsetToInt(bytes, length, 0);
}

int32_t CUByteArrayWithOffsetToInt(const uint8_t* bytes, size_t length, size_t offset) {
  // Must come first: with length 4 and offset 5 the unsigned subtraction below would wrap to a
  // huge value and pass.
  if (length < offset) throw KVTException(kInvalidArgumentException, "Offset is more then length");
  if (length - offset <= 3) {
    throw KVTException(kInvalidArgumentException, "There must be 4 bytes for an int");
  }
  const uint8_t* p = bytes + offset;
  // Widening to unsigned before the shift keeps 0xFF << 24 from overflowing a signed int.
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                              (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}
