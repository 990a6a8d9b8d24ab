/*
 * Holds the table of pixel layouts the layer accepts and the in-place channel swap between RGBA
 * and BGRA.
 */
#include "platform/metal/pixel_format.h"

#include <cstring>

namespace platform::metal {

void SwapRedBlue(uint8_t* pixels, size_t size) {
  // A pixel at a time as one word: the loop vectorises, where swapping bytes does not.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v;
    std::memcpy(&v, pixels + i, 4);
    // On a little-endian machine bytes 1, 2, 3, 4 load as 0x04030201. The mask keeps 0x04000200,
    // the shifts give 0x03 and 0x010000, and the sum 0x04010203 is stored as 3, 2, 1, 4.
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    std::memcpy(pixels + i, &v, 4);
  }
}

const PixelFormatInfo* FindPixelFormatInfo(PixelFormat format) {
  // Static storage keeps the returned pointers valid after the call.
  static constexpr PixelFormatInfo kA8{1, true, false, false};
  static constexpr PixelFormatInfo kR8{1, true, false, false};
  static constexpr PixelFormatInfo kRG8{2, true, false, false};
  static constexpr PixelFormatInfo kRGBA8{4, true, false, false};
  static constexpr PixelFormatInfo kDepth32{4, false, true, false};
  static constexpr PixelFormatInfo kStencil8{1, false, false, true};
  static constexpr PixelFormatInfo kDepth32Stencil8{8, false, true, true};
  switch (format) {
  case PixelFormat::kA8Unorm:
    return &kA8;
  case PixelFormat::kR8Unorm:
    return &kR8;
  case PixelFormat::kRG8Unorm:
    return &kRG8;
  case PixelFormat::kRGBA8Unorm:
  case PixelFormat::kBGRA8Unorm:
    return &kRGBA8;
  case PixelFormat::kDepth32Float:
    return &kDepth32;
  case PixelFormat::kStencil8:
    return &kStencil8;
  case PixelFormat::kDepth32FloatStencil8:
    return &kDepth32Stencil8;
  case PixelFormat::kInvalid:
    break;
  }
  // Reached for kInvalid and for values cast from outside the enumerators.
  return nullptr;
}

}  // namespace platform::metal
