#pragma once

// Colours from packed and 8-bit components.
//
// Thread safety: stateless; callable from any thread.

#include <cstdint>
#include <memory>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// An opaque RGB colour, each component byte / 255 in single precision.
std::shared_ptr<platform::uikit::Color> KVTColorWithRGB(uint8_t red, uint8_t green, uint8_t blue);
