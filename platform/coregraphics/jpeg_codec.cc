#include "platform/coregraphics/jpeg_codec.h"

#include "platform/coregraphics/png_codec.h"
#include "platform/oslog/system_log.h"

// The library's headers need the size type and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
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

void LogRefusedScans(j_decompress_ptr info, const std::string& why) {
  oslog::Log(oslog::Level::kInfo, "Refused a JPEG image of " + std::to_string(info->image_width) +
                                      " x " + std::to_string(info->image_height) +
                                      " pixels: " + why);
}

// Warnings let the decoder go on over damaged data, which keeps what can be drawn. But a scan
// that breaks the progression (one repeated, or refining bits not yet sent) only makes the
// decoder walk every block of the image again for nothing, a few bytes at a time: refused.
void OnJPEGMessage(j_common_ptr info, int level) {
  if (level >= 0 || !info->is_decompressor) return;
  if (info->err->msg_code != JWRN_BOGUS_PROGRESSION) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  char text[JMSG_LENGTH_MAX];
  info->err->format_message(info, text);
  LogRefusedScans(decompress, "scan " + std::to_string(decompress->input_scan_number) +
                                  " is out of progression order (" + text + ")");
  Refuse(info, "JPEG scan out of progression order");
}

// Each scan of a progressive image is a walk over all of its blocks, whatever its size in
// bytes: the decoder's progress reports count them as they begin.
void OnJPEGProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= kMaxJPEGScans) return;
  LogRefusedScans(decompress,
                  "past the bound of " + std::to_string(kMaxJPEGScans) + " scans an image");
  Refuse(info, "JPEG image of too many scans");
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
