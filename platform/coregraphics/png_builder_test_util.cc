/*
 * Assembles PNG files in memory chunk by chunk and damages finished ones at chosen places. Build()
 * takes its fields as they are, so a header that contradicts its rows still comes out as a file
 * with matching CRCs. Both damage functions work on a copy, find their chunk by walking the length
 * fields, and return the copy unchanged when the chunk is absent.
 */
#include "platform/coregraphics/png_builder_test_util.h"

#include <zlib.h>

namespace platform::coregraphics {
namespace {

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void Chunk(std::string& out, const char* type, const std::string& payload) {
  Put32(out, static_cast<uint32_t>(payload.size()));
  std::string body = std::string(type, 4) + payload;
  out += body;
  Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

uint32_t Get32(const std::string& in, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

// Where the first chunk of `type` starts (its length field); npos when there is none.
size_t FindChunk(const std::string& png, const char* type) {
  // The walk starts past the 8-byte signature. Length, type and CRC take 4 bytes each, so a
  // 13-byte header payload puts the next chunk at 8 + 12 + 13 = 33.
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + Get32(png, at)) {
    if (png.compare(at + 4, 4, type) == 0) return at;
  }
  return std::string::npos;
}

}  // namespace

std::string BreakChunkCRCForTest(const std::string& png, const char* type) {
  std::string out = png;
  const size_t at = FindChunk(png, type);
  if (at == std::string::npos) return out;
  // The stored CRC follows the length, the type and the payload; this changes its first byte.
  out[at + 8 + Get32(png, at)] ^= 0x01;
  return out;
}

std::string FlipChunkBitForTest(const std::string& png, const char* type, size_t offset) {
  std::string out = png;
  const size_t at = FindChunk(png, type);
  if (at == std::string::npos || offset >= Get32(png, at)) return out;
  out[at + 8 + offset] ^= 0x10;
  const uint32_t size = Get32(png, at);
  // A chunk's CRC covers its type and payload but not its length, hence the start at `at + 4`.
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(out.data() + at + 4), static_cast<uInt>(4 + size)));
  for (int i = 0; i < 4; ++i) out[at + 8 + size + i] = static_cast<char>(crc >> (24 - 8 * i));
  return out;
}

std::string PNGBuilder::Build() const {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  // The two zeros are the compression and filter methods.
  header += {static_cast<char>(bit_depth), static_cast<char>(color_type), 0, 0,
             static_cast<char>(interlace)};
  Chunk(out, "IHDR", header);
  if (!palette.empty()) Chunk(out, "PLTE", std::string(palette.begin(), palette.end()));
  if (!trns.empty()) Chunk(out, "tRNS", std::string(trns.begin(), trns.end()));
  std::string raw;
  for (const std::vector<uint8_t>& row : rows) {
    raw.push_back(0);
    raw.append(row.begin(), row.end());
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string compressed(size, '\0');
  compress(reinterpret_cast<Bytef*>(compressed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  // compress() has set `size` to the length it really wrote, which can be below the bound.
  compressed.resize(size);
  Chunk(out, "IDAT", compressed);
  Chunk(out, "IEND", "");
  return out;
}

}  // namespace platform::coregraphics
