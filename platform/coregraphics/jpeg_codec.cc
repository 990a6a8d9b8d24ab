#include "platform/coregraphics/jpeg_codec.h"

#include "platform/coregraphics/png_codec.h"
#include "platform/oslog/system_log.h"

// The library's headers need the size type and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform::coregraphics {
namespace {

// The library reports a fatal error through error_exit, which must not return: it jumps back
// to the decoder with the message kept. Refusals of our own (scans out of order or too many)
// jump the same way, once their line is logged.
struct JPEGErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void Refuse(j_common_ptr info, const char* message) {
  auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
  std::snprintf(manager->message, sizeof manager->message, "%s", message);
  std::longjmp(manager->jump, 1);
}

void OnJPEGError(j_common_ptr info) {
  auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
  info->err->format_message(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// Before its frame header the image has no size to name.
void LogRefusedJPEG(j_decompress_ptr info, const std::string& why) {
  const std::string size = info->image_width == 0
                               ? ""
                               : " of " + std::to_string(info->image_width) + " x " +
                                     std::to_string(info->image_height) + " pixels";
  oslog::Log(oslog::Level::kInfo, "Refused a JPEG image" + size + ": " + why);
}

// Warnings let the decoder go on over damaged data, which keeps what can be drawn. Two kinds
// are refused. A scan that breaks the progression (one repeated, or refining bits not yet
// sent) only makes the decoder walk every block of the image again for nothing, a few bytes at
// a time. And data that ends early (the file, or a scan before its last block) leaves the
// decoder to fill the rest of a picture, as large as the header says, from nothing. The Huffman
// decoder warns where it runs out of a scan's data; the arithmetic decoder reads a marker in a
// scan as its lawful end and goes on from zeros, so there a scan that ends early shows only
// where a restart marker was due and another marker stands (a restart out of turn is damage,
// and drawn).
void OnJPEGMessage(j_common_ptr info, int level) {
  if (level >= 0 || !info->is_decompressor) return;
  const int code = info->err->msg_code;
  if (code == JWRN_MUST_RESYNC) {
    const int found = info->err->msg_parm.i[0];
    if (found >= JPEG_RST0 && found <= JPEG_RST0 + 7) return;
  } else if (code != JWRN_BOGUS_PROGRESSION && code != JWRN_HIT_MARKER && code != JWRN_JPEG_EOF) {
    return;
  }
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  const std::string scan = "scan " + std::to_string(decompress->input_scan_number);
  if (code == JWRN_BOGUS_PROGRESSION) {
    LogRefusedJPEG(decompress, scan + " is out of progression order (" + text + ")");
    Refuse(info, "JPEG scan out of progression order");
  }
  LogRefusedJPEG(decompress, (code == JWRN_JPEG_EOF ? std::string("its data") : scan) +
                                 " ends early (" + text + ")");
  Refuse(info, "JPEG data ends early");
}

// Each scan of a progressive image is a walk over all of its blocks, whatever its size in
// bytes: the decoder's progress reports count them as they begin.
void OnJPEGProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= kMaxJPEGScans) return;
  LogRefusedJPEG(decompress,
                 "past the bound of " + std::to_string(kMaxJPEGScans) + " scans an image");
  Refuse(info, "JPEG image of too many scans");
}

// What the markers of JPEG data say of its scans: whether they close, with the end-of-image
// marker, before the data ends; how many bytes of entropy-coded data they hold; and how many of
// the frame's coefficients (64 for each component) no scan sends to their last bit. A
// sequential scan sends all of its components' coefficients whole; a progressive one a band of
// them, whole when its successive-approximation shift (Al) is 0. Data cut between scans, or
// within one of a progressive image's first scans and closed, lacks the rest however it was
// coded.
struct ScanExtent {
  bool closed = false;
  uint64_t coded_bytes = 0;
  int unsent_coefficients = 0;
};

// The coefficients Ss to Se (zig-zag order) as bits of a mask; none for a band out of order.
uint64_t Band(int first, int last) {
  if (first > last || last > 63) return 0;
  const uint64_t through_last = last == 63 ? ~uint64_t{0} : (uint64_t{1} << (last + 1)) - 1;
  return through_last & ~((uint64_t{1} << first) - 1);
}

ScanExtent MeasureScans(const uint8_t* bytes, size_t length, const jpeg_decompress_struct& info) {
  ScanExtent extent;
  // Per frame component, the coefficients some scan sent whole.
  uint64_t whole[MAX_COMPONENTS] = {};
  size_t at = 2;  // past the start-of-image marker
  while (at < length) {
    // Bytes between segments are skipped, as the decoder skips them; a run of 0xFF is fill.
    if (bytes[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < length && bytes[at] == 0xFF) ++at;
    if (at == length) break;
    const uint8_t marker = bytes[at++];
    if (marker == 0xD9) {
      extent.closed = true;
      break;
    }
    // Markers without a segment: a stuffed zero or a restart out of place, start of image, TEM.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (length - at < 2) break;
    const size_t segment = (size_t{bytes[at]} << 8) | bytes[at + 1];
    if (segment < 2 || segment > length - at) break;
    const uint8_t* header = bytes + at + 2;
    const size_t header_length = segment - 2;
    at += segment;
    if (marker != 0xDA) continue;
    // Ns, then Ns pairs of component and table selectors, then Ss, Se and Ah:Al.
    const size_t count = header_length > 0 ? header[0] : 0;
    if (header_length >= 1 + 2 * count + 3) {
      const uint8_t* band = header + 1 + 2 * count;
      const uint64_t sent = !info.progressive_mode  ? ~uint64_t{0}
                            : (band[2] & 0x0F) != 0 ? 0
                                                    : Band(band[0], band[1]);
      for (size_t j = 0; j < count; ++j) {
        for (int c = 0; c < info.num_components && c < MAX_COMPONENTS; ++c) {
          if (info.comp_info[c].component_id == header[1 + 2 * j]) whole[c] |= sent;
        }
      }
    }
    // A scan's entropy-coded data runs to the next marker that is neither a stuffed zero nor
    // one of its restarts.
    const size_t start = at;
    while (at < length) {
      const void* mark = std::memchr(bytes + at, 0xFF, length - at);
      if (mark == nullptr || static_cast<const uint8_t*>(mark) + 1 == bytes + length) {
        at = length;
        break;
      }
      at = static_cast<size_t>(static_cast<const uint8_t*>(mark) - bytes);
      const uint8_t next = bytes[at + 1];
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
      at += 2;
    }
    extent.coded_bytes += at - start;
  }
  for (int c = 0; c < info.num_components && c < MAX_COMPONENTS; ++c) {
    extent.unsent_coefficients += 64 - std::popcount(whole[c]);
  }
  return extent;
}

// The image's blocks of 8 x 8 samples, every component's at its own sampling.
uint64_t CountBlocks(const jpeg_decompress_struct& info) {
  int max_h = 1, max_v = 1;
  for (int c = 0; c < info.num_components; ++c) {
    max_h = std::max(max_h, info.comp_info[c].h_samp_factor);
    max_v = std::max(max_v, info.comp_info[c].v_samp_factor);
  }
  const auto blocks = [](uint64_t pixels, int factor, int max_factor) {
    const uint64_t samples = (pixels * static_cast<uint64_t>(factor) + max_factor - 1) /
                             static_cast<uint64_t>(max_factor);
    return (samples + 7) / 8;
  };
  uint64_t count = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    count += blocks(info.image_width, component.h_samp_factor, max_h) *
             blocks(info.image_height, component.v_samp_factor, max_v);
  }
  return count;
}

}  // namespace

bool IsJPEGData(const uint8_t* bytes, size_t length) {
  return bytes != nullptr && length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
         bytes[2] == 0xFF;
}

std::shared_ptr<const Image> CreateImageWithJPEGData(const uint8_t* bytes, size_t length,
                                                     std::string* error, int max_side) {
  auto fail = [&](const char* message) -> std::shared_ptr<const Image> {
    if (error != nullptr) *error = message;
    return nullptr;
  };
  if (!IsJPEGData(bytes, length)) return fail("not JPEG data");

  // Everything the jump may skip lives outside the protected region.
  jpeg_decompress_struct info{};
  JPEGErrorManager errors;
  jpeg_progress_mgr progress{};
  std::string pixels;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = &OnJPEGError;
  errors.base.emit_message = &OnJPEGMessage;
  progress.progress_monitor = &OnJPEGProgress;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return fail(errors.message);
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
  jpeg_read_header(&info, TRUE);
  const bool grey = info.num_components == 1;
  info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  const size_t width = info.output_width;
  const size_t height = info.output_height;
  const size_t components = grey ? 1 : 3;
  const auto side_limit = static_cast<size_t>(std::clamp(max_side, 1, Image::kMaxSide));
  if (width == 0 || height == 0 || width > side_limit || height > side_limit ||
      width * height * components > kMaxDecodedBytes) {
    if (width > side_limit || height > side_limit) LogRefusedImageSize(width, height, side_limit);
    jpeg_destroy_decompress(&info);
    return fail("JPEG image too large");
  }
  // Nothing of the picture is allocated before its data is known to be there: scans that
  // close before the data ends, and at least a bit of them for each block (a Huffman code is
  // at least one bit, and every block takes one, for its first DC value; arithmetic coding,
  // which could take less, is held to as much). A progressive image holds every coefficient of
  // the image at once, 128 bytes a block: so at most 1,024 bytes for each byte of its scans.
  const ScanExtent scans = MeasureScans(bytes, length, info);
  if (!scans.closed) {
    LogRefusedJPEG(&info, "its " + std::to_string(length) + " bytes end before its last scan does");
    jpeg_destroy_decompress(&info);
    return fail("JPEG data ends early");
  }
  if (scans.unsent_coefficients > 0) {
    LogRefusedJPEG(&info, "its scans end before the picture is whole: " +
                              std::to_string(scans.unsent_coefficients) + " of its " +
                              std::to_string(64 * info.num_components) +
                              " coefficients are never sent to their last bit");
    jpeg_destroy_decompress(&info);
    return fail("JPEG data ends early");
  }
  const uint64_t blocks = CountBlocks(info);
  if (scans.coded_bytes < (blocks + 7) / 8) {
    LogRefusedJPEG(&info, "its " + std::to_string(scans.coded_bytes) +
                              " bytes of scans are short of a bit for each of its " +
                              std::to_string(blocks) + " blocks");
    jpeg_destroy_decompress(&info);
    return fail("JPEG data too short for its image");
  }
  jpeg_start_decompress(&info);
  const size_t row_bytes = width * components;
  pixels.assign(row_bytes * height, '\0');
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels.data() + info.output_scanline * row_bytes);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);

  std::shared_ptr<const Image> image = Image::create(
      static_cast<int>(width), static_cast<int>(height), 8, static_cast<int>(components * 8),
      row_bytes, grey ? ColorSpace::deviceGray() : ColorSpace::deviceRGB(),
      BitmapInfoWithAlpha(ImageAlphaInfo::kNone), foundation::Data::create(std::move(pixels)));
  if (image == nullptr) return fail("unusable image layout");
  return image;
}

}  // namespace platform::coregraphics
