/*
 * Checks the byte order, the sign and the two refusals of the big-endian readers against one small
 * buffer.
 */
#include "ui/kits/viewkit/byte_array.h"

#include "platform/foundation/kvt_exception.h"

#include <doctest/doctest.h>

#include <string>

TEST_CASE("big-endian ints are read at an offset and too few bytes are refused") {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
  CHECK(CUByteArrayToInt(bytes, 4) == 16909060);
  // Offset 5 of 9 leaves exactly four bytes, FF FF FF FE, which is -2 as a signed value.
  CHECK(CUByteArrayWithOffsetToInt(bytes, 9, 5) == -2);

  struct Case {
    size_t length;
    size_t offset;
    const char* reason;
  };
  // Lengths here are shorter than the real array, so even a reader that failed to refuse would
  // stay inside it.
  const Case refused[] = {
      {8, 5, "There must be 4 bytes for an int"},
      {4, 5, "Offset is more then length"},
      {3, 0, "There must be 4 bytes for an int"},
  };
  for (const Case& c : refused) {
    CAPTURE(c.length);
    CAPTURE(c.offset);
    try {
      CUByteArrayWithOffsetToInt(bytes, c.length, c.offset);
      FAIL("no exception");
    } catch (const KVTException& e) {
      CHECK(e.reason() == c.reason);
    }
  }
}
