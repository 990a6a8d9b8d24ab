#pragma once

// Builds PNG files byte by byte for tests, with layouts the kit's writer does not make
// (palettes, transparency keys, small and 16-bit depths, interlacing) and with damage.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::coregraphics {

struct PNGBuilder {
  int width = 1;
  int height = 1;
  int bit_depth = 8;
  int color_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha
  int interlace = 0;
  std::vector<uint8_t> palette;  // PLTE payload, 3 bytes per entry
  std::vector<uint8_t> trns;     // tRNS payload
  // Unfiltered scanlines (each gets filter byte 0); for interlaced images, the passes' lines.
  std::vector<std::vector<uint8_t>> rows;

  std::string Build() const;
};

// `png` with the CRC of its first chunk of `type` ("IDAT") no longer matching the chunk's bytes.
std::string BreakChunkCRCForTest(const std::string& png, const char* type);

// `png` with a bit of its first chunk of `type` flipped `offset` bytes into the chunk's data and
// the CRC made to match, as a file damaged before it was written.
std::string FlipChunkBitForTest(const std::string& png, const char* type, size_t offset);

}  // namespace platform::coregraphics
