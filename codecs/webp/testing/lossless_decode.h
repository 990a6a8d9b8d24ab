#pragma once

// Test helper: decodes a bare lossless bitstream into a packed or planar layout the way the
// decoding interface will (header, output buffer, pixels), and reads the fixtures the build makes.

#include "codecs/webp/decode_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvt_webp_testing {

struct LosslessResult {
  kvt_webp::DecodeStatus status = kvt_webp::kSuccess;
  int width = 0;
  int height = 0;
  uint32_t transforms_seen = 0;  // bit t: transform t was read
  int color_cache_size = 0;      // of the main image
  // Rows packed without padding (planar: Y, then U, then V, then alpha).
  std::vector<uint8_t> pixels;
};

LosslessResult DecodeLossless(const std::vector<uint8_t>& stream, kvt_webp::PixelLayout layout,
                              const kvt_webp::DecodeOptions* options = nullptr);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace kvt_webp_testing
