/*
 * Generates the theme and dynamic colour functions from the table in color_tokens.h, five per
 * role. Four return the fixed colour of one theme, and the fifth calls those four and nests the
 * builders of color_dynamic.h around the results. The cell macros PALETTE and OWN get their
 * meaning only here, so they must be defined before the table is expanded.
 */
#include "ui/kits/tokens/color_tokens.h"

#include "platform/uikit/color.h"
#include "ui/kits/tokens/color_dynamic.h"

#include <cstdint>

namespace {

// Makes the colour of an OWN cell with the same float arithmetic as the palette, so equal bytes
// give equal components in both kinds of cell. For example, 0x394557 splits into 57, 69 and 87,
// each divided by 255.
std::shared_ptr<platform::uikit::Color> OwnOpaqueColor(uint32_t rgb) {
  auto component = [](uint32_t byte) {
    return static_cast<double>(static_cast<float>(byte) / 255.0f);
  };
  return platform::uikit::Color::colorWithRed(
      component((rgb >> 16) & 0xFF), component((rgb >> 8) & 0xFF), component(rgb & 0xFF), 1.0);
}

}  // namespace

// The call ends up inside the generated theme function, so it runs on each use of the token and
// not at start-up.
#define PALETTE(function) function()
#define OWN(rgb) OwnOpaqueColor(rgb)
// The dynamic token builds all four fixed colours up front, then wraps them in three dynamic ones:
// one per style for contrast, and one outside for style. For Secondary with dark style and high
// contrast, the outer provider picks the dark pair and the inner one its high colour, 0x44536C;
// with both traits unspecified the result is the light cell, Blue 50. The arguments go dark before
// light and high before normal, unlike the table's columns, and a swap would still compile.
#define KVT_QNDT_DEFINE_THEME_TOKENS(role, dynamic, light, dark, light_high, dark_high)            \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorLight##role##V052() {                 \
    return light;                                                                                  \
  }                                                                                                \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorDark##role##V052() {                  \
    return dark;                                                                                   \
  }                                                                                                \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorLightHighContrast##role##V052() {     \
    return light_high;                                                                             \
  }                                                                                                \
  std::shared_ptr<platform::uikit::Color> QNDTNonDynamicColorDarkHighContrast##role##V052() {      \
    return dark_high;                                                                              \
  }                                                                                                \
  std::shared_ptr<platform::uikit::Color> dynamic() {                                              \
    return KVTx_colorWithUserInterfaceStyleDarkColor(                                              \
        KVTx_colorWithAccessibilityContrastHigh(QNDTNonDynamicColorDarkHighContrast##role##V052(), \
                                                QNDTNonDynamicColorDark##role##V052()),            \
        KVTx_colorWithAccessibilityContrastHigh(                                                   \
            QNDTNonDynamicColorLightHighContrast##role##V052(),                                    \
            QNDTNonDynamicColorLight##role##V052()));                                              \
  }
// Produces 190 functions, five for each of the 38 roles.
KVT_QNDT_COLOR_THEMES_V052(KVT_QNDT_DEFINE_THEME_TOKENS)
#undef KVT_QNDT_DEFINE_THEME_TOKENS
#undef OWN
#undef PALETTE
