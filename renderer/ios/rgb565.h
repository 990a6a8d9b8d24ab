#pragma once

// Packing 8-bit RGB pixels into 16-bit 5-6-5 pixels: ((r & 0xF8) << 8) | ((g >> 2) << 5) |
// (b >> 3), alpha dropped. When the source address, the destination address and the pixel
// count are all multiples of 8, eight pixels are packed per step with vector instructions;
// otherwise one by one, with the same results. The 4-byte form may pack in place. The
// destination receives native 16-bit words, 2 bytes per pixel, at any alignment.
//
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>

namespace kvtcore {
namespace renderer {
namespace ios {

void ConvertRGBA8888ToRGB565(const uint8_t* source, uint8_t* destination, size_t pixel_count);
void ConvertRGB888ToRGB565(const uint8_t* source, uint8_t* destination, size_t pixel_count);

// The vector forms, for counts that are multiples of 8.
void ConvertRGBA8888ToRGB565Neon(const uint8_t* source, uint8_t* destination, size_t pixel_count);
void ConvertRGB888ToRGB565Neon(const uint8_t* source, uint8_t* destination, size_t pixel_count);

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
