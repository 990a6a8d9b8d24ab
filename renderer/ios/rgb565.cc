/*
 * Packs 8-bit colour pixels into 5-6-5 words by two routes with the same bit layout: a scalar
 * loop, and a loop taking eight pixels at a time in vectors. The two general converters pick the
 * vector route when Aligned accepts the addresses and the count, and otherwise go pixel by pixel.
 * Loads of vectors and stores of packed words use memcpy, so they put no alignment demand on the
 * pointers.
 */
#include "renderer/ios/rgb565.h"

#include <cstring>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

using Bytes32 = uint8_t __attribute__((ext_vector_type(32)));
using Bytes8 = uint8_t __attribute__((ext_vector_type(8)));
using Shorts8 = uint16_t __attribute__((ext_vector_type(8)));

// Low bits are cut off, not rounded. For 200, 100, 50: red gives 0xC800, green 25 << 5 = 0x0320
// and blue 6, together 0xCB26.
uint16_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>(((r & 0xF8) << 8) | ((g >> 2) << 5) | (b >> 3));
}

Shorts8 Pack(Bytes8 r, Bytes8 g, Bytes8 b) {
  // Lanes are widened to 16 bits before shifting; a green of 25 << 5 = 800 would not fit in 8
  // bits.
  const Shorts8 red = __builtin_convertvector(r & 0xF8, Shorts8) << 8;
  const Shorts8 green = __builtin_convertvector(g >> 2, Shorts8) << 5;
  const Shorts8 blue = __builtin_convertvector(b >> 3, Shorts8);
  return red | green | blue;
}

// The count matters as much as the addresses: the vector loops take whole groups of eight, so of
// 12 pixels they would pack only 8.
bool Aligned(const void* source, const void* destination, size_t count) {
  return reinterpret_cast<uintptr_t>(source) % 8 == 0 &&
         reinterpret_cast<uintptr_t>(destination) % 8 == 0 && count % 8 == 0;
}

}  // namespace

void ConvertRGBA8888ToRGB565Neon(const uint8_t* source, uint8_t* destination, size_t pixel_count) {
  for (size_t i = 0; i + 8 <= pixel_count; i += 8) {
    // Loaded before the store: packing in place writes behind what is still to be read.
    Bytes32 v;
    std::memcpy(&v, source + i * 4, sizeof v);
    // The indices step by four, one per pixel; those of the alpha bytes (3, 7, 11 and so on) are
    // never picked.
    const Bytes8 r = __builtin_shufflevector(v, v, 0, 4, 8, 12, 16, 20, 24, 28);
    const Bytes8 g = __builtin_shufflevector(v, v, 1, 5, 9, 13, 17, 21, 25, 29);
    const Bytes8 b = __builtin_shufflevector(v, v, 2, 6, 10, 14, 18, 22, 26, 30);
    const Shorts8 packed = Pack(r, g, b);
    std::memcpy(destination + i * 2, &packed, sizeof packed);
  }
}

void ConvertRGB888ToRGB565Neon(const uint8_t* source, uint8_t* destination, size_t pixel_count) {
  for (size_t i = 0; i + 8 <= pixel_count; i += 8) {
    // Eight pixels are 24 bytes: the rest of the vector stays zero, nothing past is read.
    Bytes32 v = {};
    std::memcpy(&v, source + i * 3, 24);
    // Here a pixel is three bytes, so the indices step by three and stop at 23, the last byte
    // loaded.
    const Bytes8 r = __builtin_shufflevector(v, v, 0, 3, 6, 9, 12, 15, 18, 21);
    const Bytes8 g = __builtin_shufflevector(v, v, 1, 4, 7, 10, 13, 16, 19, 22);
    const Bytes8 b = __builtin_shufflevector(v, v, 2, 5, 8, 11, 14, 17, 20, 23);
    const Shorts8 packed = Pack(r, g, b);
    std::memcpy(destination + i * 2, &packed, sizeof packed);
  }
}

void ConvertRGBA8888ToRGB565(const uint8_t* source, uint8_t* destination, size_t pixel_count) {
  if (Aligned(source, destination, pixel_count)) {
    ConvertRGBA8888ToRGB565Neon(source, destination, pixel_count);
    return;
  }
  // In place this works front to back: pixel i is read at byte 4 * i and written at 2 * i, so a
  // write never reaches a pixel still to be read.
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* p = source + i * 4;
    const uint16_t packed = Pack(p[0], p[1], p[2]);
    std::memcpy(destination + i * 2, &packed, sizeof packed);
  }
}

void ConvertRGB888ToRGB565(const uint8_t* source, uint8_t* destination, size_t pixel_count) {
  if (Aligned(source, destination, pixel_count)) {
    ConvertRGB888ToRGB565Neon(source, destination, pixel_count);
    return;
  }
  // Takes any count, including zero, which does nothing.
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* p = source + i * 3;
    const uint16_t packed = Pack(p[0], p[1], p[2]);
    std::memcpy(destination + i * 2, &packed, sizeof packed);
  }
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
