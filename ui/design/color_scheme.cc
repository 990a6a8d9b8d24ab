/*
 * Builds the colour schemes that components read their colours from. A basic scheme stores six
 * colours and can derive the missing ones by shifting brightness; a tonal scheme stores two
 * palettes and looks its colours up in them on request; a semantic scheme is filled from one of
 * three default tables. A container holds a colour, a typography and a shape scheme and hands them
 * out. Schemes start from a factory function that fills a shared object, and copies are shallow:
 * the new scheme refers to the same palettes or takes over the same colour values.
 */
#include "ui/design/color_scheme.h"

#include "platform/uikit/color.h"
#include "ui/design/shape_scheme.h"
#include "ui/design/typography_scheme.h"
#include "ui/kits/tokens/color_dynamic.h"

#include <algorithm>
#include <cstdint>

using platform::uikit::Color;

namespace {

// Takes 0xRRGGBB and ignores bits above the lower 24; the result is always opaque. For example
// 0x6200EE gives 98 / 255, 0 and 238 / 255.
VKCColor Hex(uint32_t rgb) {
  return Color::colorWithRed(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                             (rgb & 0xFF) / 255.0, 1);
}

// dark A (high B) / light C (high D); a missing high-contrast colour is the plain one.
VKCColor Dynamic(uint32_t dark, uint32_t dark_high, uint32_t light, uint32_t light_high) {
  // Style is chosen on the outside and contrast inside each style. The contrast helper takes the
  // high colour first, the reverse of this function's own parameters, so the pairs must not be
  // passed straight through.
  return KVTx_colorWithUserInterfaceStyleDarkColor(
      KVTx_colorWithAccessibilityContrastHigh(Hex(dark_high), Hex(dark)),
      KVTx_colorWithAccessibilityContrastHigh(Hex(light_high), Hex(light)));
}

VKCColor StyleOnly(uint32_t dark, uint32_t light) {
  // For colours that are the same at normal and high contrast.
  return KVTx_colorWithUserInterfaceStyleDarkColor(Hex(dark), Hex(light));
}

// Shifts the brightness and keeps hue, saturation and alpha. A null colour, or one that cannot be
// expressed as hue, saturation and brightness, gives null, and callers store that null as it is.
VKCColor WithBrightness(const VKCColor& color, float delta) {
  if (color == nullptr) return nullptr;
  double h = 0, s = 0, b = 0, a = 0;
  if (!color->getHue(&h, &s, &b, &a)) return nullptr;
  // The sum is done in float, so the results carry float rounding; doing it in double would change
  // the derived colours slightly.
  const float moved = static_cast<float>(b) + delta;
  // Keeps the brightness in range: 0.9 + 0.2 becomes 1, and 0.1 - 0.2 becomes 0.
  const float clamped = std::clamp(moved, 0.0f, 1.0f);
  return Color::colorWithHue(h, s, clamped, a);
}

}  // namespace

// --- Basic ---

std::shared_ptr<KVTx_VKCBasicColorScheme> KVTx_VKCBasicColorScheme::init() {
  return std::make_shared<KVTx_VKCBasicColorScheme>();
}

std::shared_ptr<KVTx_VKCBasicColorScheme>
KVTx_VKCBasicColorScheme::initWithPrimaryColor(VKCColor primary, VKCColor primaryLight,
                                               VKCColor primaryDark, VKCColor secondary,
                                               VKCColor secondaryLight, VKCColor secondaryDark) {
  // The other initWithPrimaryColor() overloads end up here. The slot order is fixed: primary, its
  // light and dark forms, then the same three for secondary.
  auto scheme = init();
  scheme->colors_[0] = std::move(primary);
  scheme->colors_[1] = std::move(primaryLight);
  scheme->colors_[2] = std::move(primaryDark);
  scheme->colors_[3] = std::move(secondary);
  scheme->colors_[4] = std::move(secondaryLight);
  scheme->colors_[5] = std::move(secondaryDark);
  return scheme;
}

std::shared_ptr<KVTx_VKCBasicColorScheme>
KVTx_VKCBasicColorScheme::initWithPrimaryColor(VKCColor primary, VKCColor primaryLight,
                                               VKCColor primaryDark) {
  // Without a secondary colour the primary set fills both halves, so the secondary slots are never
  // left empty when a primary is given.
  return initWithPrimaryColor(primary, primaryLight, primaryDark, primary, primaryLight,
                              primaryDark);
}

std::shared_ptr<KVTx_VKCBasicColorScheme>
KVTx_VKCBasicColorScheme::initWithPrimaryColor(VKCColor primary) {
  // Derived once and passed twice, so the primary and secondary halves match exactly.
  VKCColor light = lighterColorForColor(primary);
  VKCColor dark = darkerColorForColor(primary);
  return initWithPrimaryColor(primary, light, dark, primary, light, dark);
}

std::shared_ptr<KVTx_VKCBasicColorScheme>
KVTx_VKCBasicColorScheme::initWithPrimaryColor(VKCColor primary, VKCColor secondary) {
  // Each colour gets its own light and dark forms: a brightness of 0.5 gives 0.7 and 0.3. A null
  // secondary leaves its three slots null; it does not fall back to the primary.
  return initWithPrimaryColor(primary, lighterColorForColor(primary), darkerColorForColor(primary),
                              secondary, lighterColorForColor(secondary),
                              darkerColorForColor(secondary));
}

VKCColor KVTx_VKCBasicColorScheme::lighterColorForColor(const VKCColor& color) {
  return WithBrightness(color, 0.2f);
}

VKCColor KVTx_VKCBasicColorScheme::darkerColorForColor(const VKCColor& color) {
  return WithBrightness(color, -0.2f);
}

std::shared_ptr<KVTx_VKCBasicColorScheme> KVTx_VKCBasicColorScheme::copy() const {
  auto copy = init();
  // The bound has to match the six slots filled above.
  for (int i = 0; i < 6; ++i) copy->colors_[i] = colors_[i];
  return copy;
}

// --- Tonal ---

std::shared_ptr<KVTx_VKCTonalPalette>
KVTx_VKCTonalPalette::initWithColors(std::vector<VKCColor> colors, uint64_t mainColorIndex,
                                     uint64_t lightColorIndex, uint64_t darkColorIndex) {
  // The indexes are positions in the given list, so they have to be kept together with it.
  auto palette = std::make_shared<KVTx_VKCTonalPalette>();
  palette->colors_ = std::move(colors);
  palette->main_ = mainColorIndex;
  palette->light_ = lightColorIndex;
  palette->dark_ = darkColorIndex;
  return palette;
}

std::shared_ptr<KVTx_VKCTonalPalette> KVTx_VKCTonalPalette::copy() const {
  // The list is copied, so the two palettes hold separate lists with the same colours and indexes.
  return initWithColors(colors_, main_, light_, dark_);
}

// Either palette may be null; the three colours read from it are then null.
std::shared_ptr<KVTx_VKCTonalColorScheme> KVTx_VKCTonalColorScheme::initWithPrimaryTonalPalette(
    std::shared_ptr<KVTx_VKCTonalPalette> primary,
    std::shared_ptr<KVTx_VKCTonalPalette> secondary) {
  auto scheme = std::make_shared<KVTx_VKCTonalColorScheme>();
  scheme->primary_ = std::move(primary);
  scheme->secondary_ = std::move(secondary);
  return scheme;
}

// Nothing is cached in the scheme: this and the five getters below ask the palette on each call.
VKCColor KVTx_VKCTonalColorScheme::primaryColor() const {
  return primary_ != nullptr ? primary_->mainColor() : nullptr;
}
VKCColor KVTx_VKCTonalColorScheme::primaryLightColor() const {
  return primary_ != nullptr ? primary_->lightColor() : nullptr;
}
VKCColor KVTx_VKCTonalColorScheme::primaryDarkColor() const {
  return primary_ != nullptr ? primary_->darkColor() : nullptr;
}
// A missing secondary palette gives null here and does not borrow from the primary one.
VKCColor KVTx_VKCTonalColorScheme::secondaryColor() const {
  return secondary_ != nullptr ? secondary_->mainColor() : nullptr;
}
VKCColor KVTx_VKCTonalColorScheme::secondaryLightColor() const {
  return secondary_ != nullptr ? secondary_->lightColor() : nullptr;
}
VKCColor KVTx_VKCTonalColorScheme::secondaryDarkColor() const {
  return secondary_ != nullptr ? secondary_->darkColor() : nullptr;
}

std::shared_ptr<KVTx_VKCTonalColorScheme> KVTx_VKCTonalColorScheme::copy() const {
  // Both schemes share the same palette objects after this.
  return initWithPrimaryTonalPalette(primary_, secondary_);
}

// --- Semantic ---

std::shared_ptr<KVTx_VKCSemanticColorScheme> KVTx_VKCSemanticColorScheme::init() {
  return std::make_shared<KVTx_VKCSemanticColorScheme>();
}

std::shared_ptr<KVTx_VKCSemanticColorScheme>
KVTx_VKCSemanticColorScheme::initWithDefaults(int64_t defaults) {
  auto s = init();
  switch (defaults) {
  // The Light and Dark tables and the Dynamic one below belong together: at normal contrast,
  // Dynamic uses the same values as these two. A colour changed in one place needs the same change
  // in the other.
  case VKCColorSchemeDefaultsLight:
    s->primaryColor_ = Hex(0x6200EE);
    s->primaryColorVariant_ = Hex(0x3700B3);
    s->secondaryColor_ = Hex(0x03DAC6);
    s->errorColor_ = Hex(0xB00020);
    s->surfaceColor_ = Hex(0xFFFFFF);
    s->backgroundColor_ = Hex(0xFFFFFF);
    s->onPrimaryColor_ = Hex(0xFFFFFF);
    s->onSecondaryColor_ = Hex(0x000000);
    s->onSurfaceColor_ = Hex(0x000000);
    s->onBackgroundColor_ = Hex(0x000000);
    s->elevationOverlay_ = false;
    break;
  case VKCColorSchemeDefaultsDark:
    s->primaryColor_ = Hex(0xBB86FC);
    s->primaryColorVariant_ = Hex(0x3700B3);
    s->secondaryColor_ = Hex(0x03DAC6);
    s->errorColor_ = Hex(0xCF6679);
    s->surfaceColor_ = Hex(0x121212);
    s->backgroundColor_ = Hex(0x121212);
    s->onPrimaryColor_ = Hex(0x000000);
    s->onSecondaryColor_ = Hex(0x000000);
    s->onSurfaceColor_ = Hex(0xFFFFFF);
    s->onBackgroundColor_ = Hex(0xFFFFFF);
    s->elevationOverlay_ = true;
    break;
  // These colours pick their value from the style and contrast in force. The primary, for
  // instance, is 0xBB86FC in dark style and 0x6200EE in light, with 0xEFB7FF and 0x0000BA at high
  // contrast.
  case VKCColorSchemeDefaultsDynamic:
    s->primaryColor_ = Dynamic(0xBB86FC, 0xEFB7FF, 0x6200EE, 0x0000BA);
    s->primaryColorVariant_ = Dynamic(0x3700B3, 0xBE9EFF, 0x3700B3, 0x000088);
    // The secondary colour depends on contrast alone; its normal value is the same in both styles.
    s->secondaryColor_ = KVTx_colorWithAccessibilityContrastHigh(Hex(0x66FFF9), Hex(0x03DAC6));
    s->errorColor_ = Dynamic(0xCF6679, 0x9B374D, 0xB00020, 0x790000);
    // High contrast matters just in dark style, where 0x121212 becomes pure black; the light
    // surface is white either way.
    s->surfaceColor_ = KVTx_colorWithUserInterfaceStyleDarkColor(
        KVTx_colorWithAccessibilityContrastHigh(Hex(0x000000), Hex(0x121212)), Hex(0xFFFFFF));
    s->backgroundColor_ = KVTx_colorWithUserInterfaceStyleDarkColor(
        KVTx_colorWithAccessibilityContrastHigh(Hex(0x000000), Hex(0x121212)), Hex(0xFFFFFF));
    s->onPrimaryColor_ = StyleOnly(0x000000, 0xFFFFFF);
    s->onSecondaryColor_ = Hex(0x000000);
    s->onSurfaceColor_ = StyleOnly(0xFFFFFF, 0x000000);
    s->onBackgroundColor_ = StyleOnly(0xFFFFFF, 0x000000);
    // A plain flag, unlike the colours: it stays true even while the light style is in force.
    s->elevationOverlay_ = true;
    break;
  // An unlisted value is no error; the scheme is returned as init() made it.
  default:
    break;
  }
  return s;
}

std::shared_ptr<KVTx_VKCSemanticColorScheme> KVTx_VKCSemanticColorScheme::copy() const {
  // Copies field by field, so a field added to the class has to be added here too, or copies would
  // keep the value from init().
  auto copy = init();
  copy->primaryColor_ = primaryColor_;
  copy->primaryColorVariant_ = primaryColorVariant_;
  copy->secondaryColor_ = secondaryColor_;
  copy->surfaceColor_ = surfaceColor_;
  copy->backgroundColor_ = backgroundColor_;
  copy->errorColor_ = errorColor_;
  copy->onPrimaryColor_ = onPrimaryColor_;
  copy->onSecondaryColor_ = onSecondaryColor_;
  copy->onSurfaceColor_ = onSurfaceColor_;
  copy->onBackgroundColor_ = onBackgroundColor_;
  copy->elevationOverlay_ = elevationOverlay_;
  return copy;
}

// --- Container ---

std::shared_ptr<KVTx_VKCContainerScheme> KVTx_VKCContainerScheme::init() {
  // Every container gets new colour and typography schemes of its own, so two containers do not
  // share them. The shape scheme is not set here.
  auto scheme = std::make_shared<KVTx_VKCContainerScheme>();
  scheme->color_ = KVTx_VKCSemanticColorScheme::initWithDefaults(VKCColorSchemeDefaultsLight);
  scheme->type_ = KVTx_VKCTypographyScheme::initWithDefaults(VKCTypographySchemeDefaultsFixed);
  return scheme;
}

std::shared_ptr<KVTx_VKCColorScheming> KVTx_VKCContainerScheme::colorSchemeForScheming() const {
  // Returns the scheme held by the container, not a copy.
  return color_;
}

std::shared_ptr<KVTx_VKCTypographyScheming>
KVTx_VKCContainerScheme::typographySchemeForScheming() const {
  return type_;
}

std::shared_ptr<KVTx_VKCShapeScheming> KVTx_VKCContainerScheme::shapeSchemeForScheming() const {
  // init() assigns no shape scheme, so a new container returns whatever shape_ starts out with.
  return shape_;
}
