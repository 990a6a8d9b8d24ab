#pragma once

// The design system's palettes: nineteen named palettes as fixed colour tables, palettes
// generated from one colour by rules in hue-saturation-brightness space, the brand palettes
// taken from the current brand palette class, and source-over blending of two colours.
//
// Every named palette is made once, on first use, and shared.
//
// Thread safety: any thread (once-only guards); palettes are immutable.

#include "ui/kits/viewkit/palettes.h"

#include <memory>
#include <string_view>

namespace platform::uikit {
class Color;
}  // namespace platform::uikit

#define KVT_VKC_NAMED_PALETTES(X)                                                                  \
  X(redPalette)                                                                                    \
  X(pinkPalette) X(purplePalette) X(deepPurplePalette) X(indigoPalette) X(bluePalette)             \
      X(lightBluePalette) X(cyanPalette) X(tealPalette) X(greenPalette) X(lightGreenPalette)       \
          X(limePalette) X(yellowPalette) X(amberPalette) X(orangePalette) X(deepOrangePalette)    \
              X(brownPalette) X(greyPalette) X(blueGreyPalette)

#define KVT_VKC_DECLARE_NAMED_PALETTE(name) std::shared_ptr<KVTx_VKCPalette> VKCPalette_##name();
KVT_VKC_NAMED_PALETTES(KVT_VKC_DECLARE_NAMED_PALETTE)
#undef KVT_VKC_DECLARE_NAMED_PALETTE

std::shared_ptr<KVTx_VKCPalette> VKCPaletteGeneratedFromColor(const platform::uikit::Color& color);
// A tint name outside the ten counts as "500".
std::shared_ptr<platform::uikit::Color>
VKCPaletteTintFromTargetColor(const platform::uikit::Color& target, std::string_view tintName);
// Null for a name other than the four accent names.
std::shared_ptr<platform::uikit::Color>
VKCPaletteAccentFromTargetColor(const platform::uikit::Color& target, std::string_view accentName);

// The brand palettes, from the current brand palette class (the brand palettes of the view
// kit; nothing changes it).
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoBluePalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoRedPalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoGreenPalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoYellowPalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoGreyPalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoPinkPalette();
std::shared_ptr<KVTx_VKCPalette> VKCPalette_orbanoCyanPalette();

// `color` over `background`, source over. The same colour object comes back unchanged. RGB
// when either is RGB, else grey. Two zero alphas give the clear colour.
std::shared_ptr<platform::uikit::Color>
KVTx_vkc_blendColor(const std::shared_ptr<platform::uikit::Color>& color,
                    const std::shared_ptr<platform::uikit::Color>& background);
