#pragma once

// Colour helpers of the kit's interface code: the light and dark appearances of a colour,
// dynamic colours from two fixed ones, and comparing and hashing colours with a tolerance of
// 0.003 per component (the single-precision value, compared in double precision), the way
// tinted images are keyed in the image caches.
//
// Thread safety: every function may be called from any thread.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace platform::coregraphics {
class Color;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

using KVTColorPtr = std::shared_ptr<const platform::uikit::Color>;

// The colour resolved for the light (dark) interface style. Null for null.
KVTColorPtr ZJCSLightModeColor(const KVTColorPtr& color);
KVTColorPtr ZJCSDarkModeColor(const KVTColorPtr& color);
KVTColorPtr KVTLightModeColor(const KVTColorPtr& color);
KVTColorPtr KVTDarkModeColor(const KVTColorPtr& color);

// A colour that is `dark` in the dark style and `light` otherwise.
std::shared_ptr<platform::uikit::Color>
KVTDynamicColor(std::shared_ptr<platform::uikit::Color> light,
                std::shared_ptr<platform::uikit::Color> dark);

// Whether the light and dark appearances differ; false for null.
bool KVTColorIsDynamic(const KVTColorPtr& color);
// Alpha 1 within the tolerance (in the current traits).
bool KVTColorIsOpaque(const KVTColorPtr& color);
// True for null, or when both appearances have alpha 0 within the tolerance.
bool KVTColorIsClearOrNil(const KVTColorPtr& color);
// Red, green, blue and alpha of an RGB colour, or a grey level copied into all three; false
// for null output or a colour of another space.
bool KVTGetColorComponents(const KVTColorPtr& color, std::array<double, 4>* components);
bool KVTAreColorComponentsEqual(double a, double b);
// The same object (both null included); otherwise equal light and equal dark appearances,
// component by component within the tolerance. Unreadable components are unequal.
bool KVTAreColorsEqual(const KVTColorPtr& a, const KVTColorPtr& b);
// 0 for null; otherwise each component's bits (0 for a zero component) folded as
// h = (h ^ bits) * 3001.
size_t KVTColorHash(const platform::coregraphics::Color* color);
// "lightTint<hash>/darkTint<hash>" of the two appearances.
std::string KVTColorCacheKey(const KVTColorPtr& color);
