/*
 * Ends the process with a message when a check fails, and packs a decoded picture's rows into one
 * vector so that two decodes compare with ==.
 */
#include "image/webp/fuzz/fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

namespace kvt_webp_fuzz {

using namespace kvt_webp;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "WebP fuzz check failed: %s\n", what);
    std::abort();
  }
}

std::vector<uint8_t> OutputRows(const OutputBuffer& buffer) {
  std::vector<uint8_t> rows;
  if (IsPackedLayout(buffer.layout)) {
    const int row_bytes = buffer.width * kModeBpp[buffer.layout];
    for (int y = 0; y < buffer.height; ++y) {
      // The 64-bit product keeps the offset of a late row from overflowing an int. Padding up to
      // the stride is left out, as its bytes may differ between decodes.
      const uint8_t* row =
          buffer.planes.packed.pixels + static_cast<int64_t>(y) * buffer.planes.packed.stride;
      rows.insert(rows.end(), row, row + row_bytes);
    }
  } else {
    const PlanarPixels& planar = buffer.planes.planar;
    for (int y = 0; y < buffer.height; ++y) {
      const uint8_t* row = planar.luma + static_cast<int64_t>(y) * planar.luma_stride;
      rows.insert(rows.end(), row, row + buffer.width);
    }
  }
  return rows;
}

}  // namespace kvt_webp_fuzz
