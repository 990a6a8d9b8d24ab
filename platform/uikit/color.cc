/*
 * Makes fixed and dynamic colours and reads them back as components. The RGB, grey, hue and
 * pattern factories all end in colorWithColorSpace, which yields null when the drawing layer
 * refuses the components. The component readers go through CGColor, which returns a fixed colour's
 * stored drawing colour or first resolves a dynamic one against the current traits, so a dynamic
 * colour can read differently once those traits change.
 */
#include "platform/uikit/color.h"

#include "platform/uikit/trait_collection.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::uikit {
namespace {

// Providers answering with dynamic colours are followed this far; deeper chains are a loop.
constexpr int kMaxResolutionDepth = 8;

}  // namespace

std::shared_ptr<Color> Color::colorWithRed(double red, double green, double blue, double alpha) {
  return colorWithColorSpace(coregraphics::ColorSpace::deviceRGB(), {red, green, blue, alpha});
}

std::shared_ptr<Color> Color::colorWithWhite(double white, double alpha) {
  return colorWithColorSpace(coregraphics::ColorSpace::deviceGray(), {white, alpha});
}

std::shared_ptr<Color> Color::colorWithHue(double hue, double saturation, double brightness,
                                           double alpha) {
  // NaN has to go before the clamp, which would pass it through and leave the cast to a sector
  // undefined. Alpha is handed on as given.
  hue = std::clamp(std::isnan(hue) ? 0.0 : hue, 0.0, 1.0);
  saturation = std::clamp(std::isnan(saturation) ? 0.0 : saturation, 0.0, 1.0);
  brightness = std::clamp(std::isnan(brightness) ? 0.0 : brightness, 0.0, 1.0);
  // The hexcone: six sectors of the hue circle, each mixing two primaries.
  const double h = (hue >= 1 ? 0 : hue) * 6;
  // Hue 1 has wrapped to 0, so the sector runs from 0 to 5. Hue 0.25 at full saturation and
  // brightness gives h 1.5, sector 1 and f 0.5; p is then 0 and q 0.5, so the colour is (0.5, 1,
  // 0).
  const int sector = static_cast<int>(std::floor(h));
  const double f = h - sector;
  const double p = brightness * (1 - saturation);
  const double q = brightness * (1 - saturation * f);
  const double t = brightness * (1 - saturation * (1 - f));
  const double v = brightness;
  switch (sector) {
  case 0:
    return colorWithRed(v, t, p, alpha);
  case 1:
    return colorWithRed(q, v, p, alpha);
  case 2:
    return colorWithRed(p, v, t, alpha);
  case 3:
    return colorWithRed(p, q, v, alpha);
  case 4:
    return colorWithRed(t, p, v, alpha);
  default:
    return colorWithRed(v, p, q, alpha);
  }
}

std::shared_ptr<Color> Color::blueColor() {
  return colorWithRed(0, 0, 1, 1);
}

std::shared_ptr<Color> Color::clearColor() {
  return colorWithWhite(0, 0);
}

std::shared_ptr<Color>
Color::colorWithColorSpace(std::shared_ptr<const coregraphics::ColorSpace> space,
                           std::vector<double> components) {
  auto color = coregraphics::Color::create(std::move(space), std::move(components));
  if (color == nullptr) return nullptr;
  return std::make_shared<Color>(Private{}, std::move(color), nullptr);
}

std::shared_ptr<Color> Color::colorWithDynamicProvider(DynamicProvider provider) {
  if (provider == nullptr) return nullptr;
  return std::make_shared<Color>(Private{}, nullptr, std::move(provider));
}

std::shared_ptr<Color> Color::colorWithPatternImage(std::shared_ptr<const Image> image) {
  if (image == nullptr) return nullptr;
  // The pattern space has no components of its own, so the single 1.0 is alpha. The image is set
  // before the colour is handed out, so callers never see it change.
  auto color = colorWithColorSpace(coregraphics::ColorSpace::pattern(), {1.0});
  color->pattern_ = std::move(image);
  return color;
}

Color::Color(Private, std::shared_ptr<const coregraphics::Color> color, DynamicProvider provider)
    : color_(std::move(color)), provider_(std::move(provider)) {}

std::shared_ptr<const Color>
Color::resolvedColorWithTraitCollection(const TraitCollection& traits) const {
  std::shared_ptr<const Color> color = shared_from_this();
  // Each pass checks one colour before asking its provider. Seven dynamic colours leading to a
  // fixed one still resolve; with eight, the last answer is never looked at and the result is
  // black.
  for (int depth = 0; depth < kMaxResolutionDepth && color != nullptr; ++depth) {
    if (!color->isDynamic()) return color;
    color = color->provider_(traits);
  }
  return colorWithRed(0, 0, 0, 1);
}

std::shared_ptr<const coregraphics::Color> Color::CGColor() const {
  if (!isDynamic()) return color_;
  // A resolved colour is fixed, so it has a color_ to return even when black stands in for a null
  // answer.
  return resolvedColorWithTraitCollection(*TraitCollection::currentTraitCollection())->color_;
}

std::shared_ptr<const coregraphics::ColorSpace> Color::colorSpace() const {
  return CGColor()->colorSpace();
}

std::vector<double> Color::components() const {
  return CGColor()->components();
}

double Color::alpha() const {
  return CGColor()->alpha();
}

bool Color::getRed(double* red, double* green, double* blue, double* alpha) const {
  const auto color = CGColor();
  if (color->colorSpace()->model() != coregraphics::ColorSpaceModel::kRGB) return false;
  const std::vector<double>& c = color->components();
  if (red != nullptr) *red = c[0];
  if (green != nullptr) *green = c[1];
  if (blue != nullptr) *blue = c[2];
  if (alpha != nullptr) *alpha = c[3];
  return true;
}

bool Color::getHue(double* hue, double* saturation, double* brightness, double* alpha) const {
  double r = 0, g = 0, b = 0, a = 0;
  // Grey is tried second, its one level standing for all three primaries. A dynamic grey is
  // resolved again by each attempt, so its provider runs twice.
  if (!getRed(&r, &g, &b, &a)) {
    if (!getWhite(&r, &a)) return false;
    g = b = r;
  }
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double delta = max - min;
  double h = 0;
  if (delta > 0) {
    if (max == r) {
      h = (g - b) / delta;
    } else if (max == g) {
      h = 2 + (b - r) / delta;
    } else {
      h = 4 + (r - g) / delta;
    }
    h /= 6;
    // Only the red case can go negative: (1, 0, 0.5) gives -0.5, a sixth of that is about -0.083,
    // and a full turn brings it to 0.917.
    if (h < 0) h += 1;
  }
  if (hue != nullptr) *hue = h;
  if (saturation != nullptr) *saturation = max > 0 ? delta / max : 0;
  if (brightness != nullptr) *brightness = max;
  if (alpha != nullptr) *alpha = a;
  return true;
}

bool Color::getWhite(double* white, double* alpha) const {
  const auto color = CGColor();
  if (color->colorSpace()->model() != coregraphics::ColorSpaceModel::kMonochrome) return false;
  if (white != nullptr) *white = color->components()[0];
  if (alpha != nullptr) *alpha = color->components()[1];
  return true;
}

}  // namespace platform::uikit
