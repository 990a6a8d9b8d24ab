/*
 * Computes the bytes per texel of a GL format and type, and builds from them the signature of an
 * image: a 64-bit key that packs its shape, and its size in bytes.
 */
#include "renderer/image_data.h"

#include "base/report_error.h"

#include <GLES2/gl2.h>

namespace kvtcore {
namespace renderer {
namespace {

// Each value is cut to 16 bits before it is widened. Without that, a negative width or height
// would be sign-extended and overwrite the fields above it. The price is that larger values wrap:
// a width of 65536 gives the same key as 0.
uint64_t Key(int width, int height, unsigned format, unsigned type) {
  return (static_cast<uint64_t>(static_cast<uint16_t>(width)) << 48) |
         (static_cast<uint64_t>(static_cast<uint16_t>(height)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(format)) << 16) |
         static_cast<uint64_t>(static_cast<uint16_t>(type));
}

}  // namespace

int TexelSizeWithFormatType(unsigned format, unsigned type) {
  switch (type) {
  case GL_UNSIGNED_SHORT_4_4_4_4:
  case GL_UNSIGNED_SHORT_5_5_5_1:
  case GL_UNSIGNED_SHORT_5_6_5:
    return 2;
  case GL_UNSIGNED_BYTE:
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
      return 1;
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
      return 3;
    case GL_RGBA:
      return 4;
    default:
      KVTCReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "Unknown image format: %d",
                              static_cast<int>(format));
      return 0;
    }
  default:
    KVTCReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "Unknown image type: %d",
                            static_cast<int>(type));
    return 0;
  }
}

ImageDataSignature::ImageDataSignature(int width, int height, unsigned format, unsigned type)
    // In 64 bits: a 32-bit product wraps (to 0 for a 32768 x 32768 RGBA image), and pools
    // account memory by this size.
    : key_(Key(width, height, format, type)),
      size_(static_cast<int64_t>(width) * height * TexelSizeWithFormatType(format, type)) {}

// Takes the size as given and does not look up the texel size, so an unknown format or type is not
// reported here.
ImageDataSignature::ImageDataSignature(int width, int height, unsigned format, unsigned type,
                                       int64_t size)
    : key_(Key(width, height, format, type)), size_(size) {}

}  // namespace renderer
}  // namespace kvtcore
