/*
 * Generates one function per palette row by expanding the header's table, so declarations and
 * definitions share the same names. Each function passes its packed 0xRRGGBB value to one helper
 * that builds the colour.
 */
#include "ui/kits/tokens/color_palette.h"

#include "platform/uikit/color.h"

#include <cstdint>

namespace {

// Splits the packed value into bytes, red highest: 0x1A73E8 gives 0x1A (26), 0x73 (115) and 0xE8
// (232). Bits above the low 24 are masked away.
std::shared_ptr<platform::uikit::Color> OpaqueColorWithRGB(uint32_t rgb) {
  auto component = [](uint32_t byte) {
    // The division is done in float and only then widened. Dividing in double would give a
    // slightly different 26 / 255 and break the exact comparison in the palette test.
    return static_cast<double>(static_cast<float>(byte) / 255.0f);
  };
  return platform::uikit::Color::colorWithRed(
      component((rgb >> 16) & 0xFF), component((rgb >> 8) & 0xFF), component(rgb & 0xFF), 1.0);
}

}  // namespace

#define KVT_QNDT_DEFINE_PALETTE_TOKEN(name, rgb)                                                   \
  std::shared_ptr<platform::uikit::Color> name() {                                                 \
    return OpaqueColorWithRGB(rgb);                                                                \
  }
// No semicolon follows because each expansion is a complete function body.
KVT_QNDT_COLOR_PALETTE_V052(KVT_QNDT_DEFINE_PALETTE_TOKEN)
#undef KVT_QNDT_DEFINE_PALETTE_TOKEN
