/*
 * Compresses raw pixels to JPEG bytes in memory, then cuts or repeats parts of such bytes to make
 * damaged files. Both encoding functions go through one helper that drives libjpeg. The others
 * never decode: they step from marker to marker by segment length, or simply cut at a given byte.
 * They share no state, and each returns a new string or an offset.
 */
#include "platform/coregraphics/jpeg_builder_test_util.h"

// The library's header needs the size type and FILE declared first.
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::coregraphics {

namespace {

// Encodes with the library's defaults at `quality`; `script`, when not empty, replaces the
// progression with its scans.
std::string Encode(const std::vector<uint8_t>& pixels, int width, int height, int components,
                   int quality, bool progressive, const std::vector<jpeg_scan_info>& script,
                   bool arithmetic = false, int restart_rows = 0) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The standard handler ends the process on a fatal error, so no failure path follows.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // Null and 0 make the library allocate the buffer itself; it stays the caller's to free, after
  // the compressor is destroyed.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&info, &out, &out_size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also reset the
  // coding options, so quality, progression, arithmetic coding and restarts must come after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  info.arith_code = arithmetic ? TRUE : FALSE;
  info.restart_in_rows = restart_rows;
  if (!script.empty()) {
    // The library keeps this pointer rather than a copy, so the script must live until compression
    // finishes.
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&info, TRUE);
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(components);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + info.next_scanline * row_bytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The pointer and size are final only once compression has finished, and the bytes are copied
  // before the buffer is freed.
  std::string bytes(reinterpret_cast<char*>(out), out_size);
  std::free(out);
  return bytes;
}

}  // namespace

std::string EncodeJPEGForTest(const std::vector<uint8_t>& pixels, int width, int height,
                              int components, int quality, bool progressive, bool arithmetic,
                              int restart_rows) {
  return Encode(pixels, width, height, components, quality, progressive, {}, arithmetic,
                restart_rows);
}

std::string EncodeBandByBandJPEGForTest(const std::vector<uint8_t>& pixels, int width, int height,
                                        bool refine) {
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0}, 0, 0, 0, 0});
  // The last two values are the previous and current bit shifts: 0, 1 sends all but the lowest
  // bit, and 1, 0 below sends that bit.
  for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 0, refine ? 1 : 0});
  if (refine) {
    for (int k = 1; k < 64; ++k) scans.push_back({1, {0}, k, k, 1, 0});
  }
  // No progressive flag is needed: the library takes the mode from the script, whose scans cover
  // less than the full 0 to 63 band.
  return Encode(pixels, width, height, 1, 90, false, scans);
}

std::string RepeatLastScanForTest(const std::string& jpeg, size_t size) {
  // Markers carry a big-endian length after their two bytes; entropy-coded data follows a
  // start-of-scan (0xDA) header and runs to the next marker that is neither a stuffed 0xFF00
  // nor a restart marker.
  size_t last_scan = std::string::npos;
  size_t at = 2;
  // The casts matter where char is signed: a 0xFF byte would otherwise compare as -1.
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    if (marker == 0xD9) break;
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8) |
                          static_cast<uint8_t>(jpeg[at + 3]);
    if (marker == 0xDA) last_scan = at;
    // The length counts its own two bytes but not the marker's, so a stored length of 8 moves 10
    // bytes on.
    at += 2 + length;
    if (marker != 0xDA) continue;
    while (at + 1 < jpeg.size()) {
      const auto next = static_cast<uint8_t>(jpeg[at + 1]);
      if (static_cast<uint8_t>(jpeg[at]) == 0xFF && next != 0x00 && (next < 0xD0 || next > 0xD7)) {
        break;
      }
      ++at;
    }
  }
  if (last_scan == std::string::npos || at > jpeg.size()) return jpeg;
  const std::string scan = jpeg.substr(last_scan, at - last_scan);
  // Copies go in before the closing marker, whose 2 bytes the loop's test allows for. Asked for
  // one byte more than the file has, it adds exactly one copy.
  std::string out = jpeg.substr(0, at);
  while (out.size() + 2 < size) out += scan;
  return out + jpeg.substr(at);
}

std::string CutIntoFirstScanForTest(const std::string& jpeg, size_t kept) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8) |
                          static_cast<uint8_t>(jpeg[at + 3]);
    at += 2 + length;
    // With `kept` at 0 this is the headers alone, through the first scan's; a count past the end
    // gives the whole file.
    if (marker == 0xDA) return jpeg.substr(0, at + kept);
  }
  return jpeg;
}

std::string CutAndCloseForTest(const std::string& jpeg, size_t kept) {
  return jpeg.substr(0, kept) + "\xFF\xD9";
}

size_t ScanStartForTest(const std::string& jpeg, int n) {
  size_t at = 2;
  int scans = 0;
  // Segments up to the first scan, then each scan's data up to the next marker that is neither a
  // stuffed zero nor a restart.
  while (at + 4 <= jpeg.size()) {
    if (static_cast<uint8_t>(jpeg[at]) != 0xFF) {
      ++at;
      continue;
    }
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    // Moving one byte, not two, lets the second 0xFF of a fill run be tried as the start of a
    // marker.
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA && ++scans == n) return at;
    if (marker == 0xD9) break;
    // Tables between scans are stepped over whole, so bytes inside them are not taken for markers.
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8) |
                          static_cast<uint8_t>(jpeg[at + 3]);
    at += 2 + length;
  }
  return jpeg.size();
}

}  // namespace platform::coregraphics
