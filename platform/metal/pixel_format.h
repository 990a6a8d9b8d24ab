#pragma once

// What the layer's devices know of a pixel format: the size of a pixel and which aspects it
// holds. Textures are made of these formats only; any other is refused.

#include "platform/metal/types.h"

#include <cstddef>
#include <cstdint>

namespace platform::metal {

struct PixelFormatInfo {
  uint32_t bytes_per_pixel;
  bool color;
  bool depth;
  bool stencil;
};

// Null for a format the layer does not make textures of.
const PixelFormatInfo* FindPixelFormatInfo(PixelFormat format);

// Turns `size` bytes of 4-byte RGBA pixels into BGRA, or BGRA into RGBA, in place (a trailing
// partial pixel is left as it is). Whole frames go through it on every present.
void SwapRedBlue(uint8_t* pixels, size_t size);

}  // namespace platform::metal
