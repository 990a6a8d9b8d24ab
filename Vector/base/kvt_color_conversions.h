#pragma once

// Colours between packed 32-bit ARGB (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7),
// hexadecimal colour text and platform colours, whose components are doubles in 0...1.
//
// Thread safety: stateless; callable from any thread.

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// An opaque RGB colour, each component byte / 255 in single precision.
std::shared_ptr<platform::uikit::Color> KVTColorWithRGB(uint8_t red, uint8_t green, uint8_t blue);
// Each channel byte / 255 in single precision, alpha included.
std::shared_ptr<platform::uikit::Color> KVTColorWithARGB(uint32_t argb);
// The packed colour: each component x 255 truncated (components are expected in 0...1 and not
// clamped); a grey level fills red, green and blue. 0 for null or a colour of another space.
uint32_t KVTColorToARGB(const platform::uikit::Color* color);
// The opaque colour of "#" and six hexadecimal digits (red, green, blue); null for any other
// text.
std::shared_ptr<platform::uikit::Color> KVTColorWithHexString(std::string_view text);
// The bytes red, green, blue, alpha of a packed colour, the colour channels premultiplied by
// alpha: each channel x alpha / 255 and alpha itself, rounded to the nearest byte.
void KVTPremultipliedColorBytes(uint32_t argb, uint8_t out[4]);
// The colour's 8-bit luma, 0.114 blue + (0.299 red + 0.587 green) truncated; alpha ignored.
uint8_t KVTColorToGreyscale8(const platform::uikit::Color* color);
