/*
 * Computes relative luminance and contrast ratios, and uses them to choose or adjust text colours.
 * Colours are first reduced to plain red, green, blue and alpha records; the text record is
 * blended over the background, and the two luminances are compared. The search for the lowest
 * passing alpha repeats that comparison at different opacities. Choosing from candidates builds on
 * both: it tests a colour as given, then may raise its alpha before moving to the next. Nothing is
 * kept between calls.
 */
#include "ui/design/text_accessibility.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/uikit/color.h"

#include <algorithm>
#include <cmath>

namespace {

// The rule's constants, as the single-precision values the platform computes with.
constexpr double kLinearThreshold = static_cast<double>(0.03928f);
// The float is widened, not replaced by the nearest double. Dropping the f suffix from any of
// these constants would change the last digits of the results.
constexpr double kLinearDivisor = static_cast<double>(12.92f);
constexpr double kOffset = static_cast<double>(0.055f);
constexpr double kScale = static_cast<double>(1.055f);
constexpr double kGamma = static_cast<double>(2.4f);
constexpr double kRedWeight = static_cast<double>(0.2126f);
constexpr double kGreenWeight = static_cast<double>(0.7152f);
constexpr double kBlueWeight = static_cast<double>(0.0722f);
// Added to both luminances, so the divisor cannot be zero: black on white gives (1 + 0.05) / (0 +
// 0.05), about 21.
constexpr double kFlare = static_cast<double>(0.05f);
// Halving the range from 0 to 1 gives 1/64 = 0.0156 after six steps and 1/128 = 0.0078 after
// seven, so the search ends at seven, within the cap below.
constexpr double kAlphaPrecision = static_cast<double>(0.01f);
constexpr int kMaxBisections = 10;

// Turns one gamma-encoded channel into linear light, with a straight line for the darkest values
// and a power curve above. For example, 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214.
double Linear(double c) {
  return c <= kLinearThreshold ? c / kLinearDivisor : std::pow((c + kOffset) / kScale, kGamma);
}

VKFRGBAComponents ComponentsOf(const platform::uikit::Color& color) {
  VKFRGBAComponents components;  // zero-filled: a record that is not written reads as black
  // Held in a local so that the drawing colour outlives the raw pointer passed on the next line.
  const auto drawing = color.CGColor();
  VKFCopyRGBAComponents(drawing.get(), &components);
  return components;
}

}  // namespace

void VKFCopyRGBAComponents(const platform::coregraphics::Color* color, VKFRGBAComponents* out) {
  // With either pointer null nothing is written, so the caller's record keeps its earlier
  // contents.
  if (color == nullptr || out == nullptr) return;
  const auto model = color->colorSpace()->model();
  const std::vector<double>& c = color->components();
  if (model == platform::coregraphics::ColorSpaceModel::kMonochrome) {
    // Grey is spread over the three channels: (0.3, 1) becomes (0.3, 0.3, 0.3, 1).
    if (c.size() == 2) *out = {c[0], c[0], c[0], c[1]};
  } else if (model == platform::coregraphics::ColorSpaceModel::kRGB) {
    if (c.size() == 4) *out = {c[0], c[1], c[2], c[3]};
  } else {
    *out = {0, 0, 0, 0};
  }
}

// Reads three values from the pointer: red, green and blue, still gamma-encoded.
double VKFRelativeLuminanceOfRGBComponents(const double* rgb) {
  const double r = Linear(rgb[0]), g = Linear(rgb[1]), b = Linear(rgb[2]);
  // The order matters for the last bit: the green product is rounded first, then red and blue are
  // each added with a single rounding.
  return std::fma(kBlueWeight, b, std::fma(kRedWeight, r, kGreenWeight * g));
}

// The background's alpha is not read, so it counts as opaque. The larger luminance goes on top,
// which keeps the ratio at 1 or more whichever colour is lighter. White text at alpha 0.5 on black
// blends to grey 0.5, giving (0.214 + 0.05) / 0.05, about 5.28.
double VKFContrastRatioOfRGBAComponents(const VKFRGBAComponents& text,
                                        const VKFRGBAComponents& background) {
  const double a = text.alpha;
  const double blended[3] = {std::fma(text.red, a, background.red * (1 - a)),
                             std::fma(text.green, a, background.green * (1 - a)),
                             std::fma(text.blue, a, background.blue * (1 - a))};
  const double back[3] = {background.red, background.green, background.blue};
  const double l1 = VKFRelativeLuminanceOfRGBComponents(blended);
  const double l2 = VKFRelativeLuminanceOfRGBComponents(back);
  return (std::max(l1, l2) + kFlare) / (std::min(l1, l2) + kFlare);
}

double VKFMinAlphaOfColorOnBackgroundColor(const platform::uikit::Color& text,
                                           const platform::uikit::Color& background,
                                           double minRatio) {
  VKFRGBAComponents t = ComponentsOf(text);
  VKFRGBAComponents b = ComponentsOf(background);
  // The text's own alpha is dropped, because alpha is the value being searched for.
  t.alpha = 1;
  b.alpha = 1;
  // If even opaque text misses the ratio, the search has no passing end to start from.
  if (VKFContrastRatioOfRGBAComponents(t, b) < minRatio) return -1;
  // Throughout the loop, high is an alpha that reaches the ratio. Black on white at 4.5 tries 0.5
  // (fails), 0.75, 0.625 and 0.5625 (pass), 0.53125 (fails), 0.546875 and 0.5390625 (pass), and
  // returns 0.5390625.
  double low = 0, high = 1;
  for (int step = 0; high - low > kAlphaPrecision; ++step) {
    if (step == kMaxBisections) return -1;
    t.alpha = (low + high) / 2;
    if (VKFContrastRatioOfRGBAComponents(t, b) < minRatio) {
      low = t.alpha;
    } else {
      high = t.alpha;
    }
  }
  // Returning low or the midpoint could give an alpha that just misses the ratio.
  return high;
}

double KVTx_VKFTextAccessibility::minContrastRatioForOptions(uint64_t options) {
  const bool large = (options & VKFTextAccessibilityOptionsLargeFont) != 0;
  // Large text lowers the requirement in both modes, so large enhanced text needs the same 4.5 as
  // normal text.
  if ((options & VKFTextAccessibilityOptionsEnhancedContrast) != 0) return large ? 4.5 : 7.0;
  return large ? 3.0 : 4.5;
}

bool KVTx_VKFTextAccessibility::isLargeForContrastRatios(const VKCFont& font) {
  if (font == nullptr) return false;
  const double size = font->size();
  const bool bold =
      (font->fontDescriptor().symbolicTraits() & platform::coretext::kFontTraitBold) != 0;
  return size >= 18 || (bold && size >= 14);
}

double KVTx_VKFTextAccessibility::luminanceOfColor(const platform::uikit::Color& color) {
  // Alpha is left out, so a faint colour has the same luminance as an opaque one.
  const VKFRGBAComponents c = ComponentsOf(color);
  const double rgb[3] = {c.red, c.green, c.blue};
  return VKFRelativeLuminanceOfRGBComponents(rgb);
}

double
KVTx_VKFTextAccessibility::contrastRatioForTextColor(const platform::uikit::Color& text,
                                                     const platform::uikit::Color& background) {
  VKFRGBAComponents b = ComponentsOf(background);
  b.alpha = 1;
  // The text keeps its alpha here. A text colour from a space that reads as all zero has alpha 0,
  // blends into the background completely and gets a ratio of 1.
  return VKFContrastRatioOfRGBAComponents(ComponentsOf(text), b);
}

bool KVTx_VKFTextAccessibility::textColorPassesOnBackgroundColor(
    const platform::uikit::Color& text, const platform::uikit::Color& background,
    uint64_t options) {
  // Meeting the minimum exactly counts as passing.
  return contrastRatioForTextColor(text, background) >= minContrastRatioForOptions(options);
}

double KVTx_VKFTextAccessibility::minAlphaOfTextColor(const platform::uikit::Color& text,
                                                      const platform::uikit::Color& background,
                                                      uint64_t options) {
  return VKFMinAlphaOfColorOnBackgroundColor(text, background, minContrastRatioForOptions(options));
}

VKFColor KVTx_VKFTextAccessibility::textColorFromChoices(const std::vector<VKFColor>& choices,
                                                         const platform::uikit::Color& background,
                                                         uint64_t options) {
  std::vector<VKFColor> candidates;
  for (const VKFColor& c : choices) {
    // Null entries are dropped first, since the code below dereferences each candidate.
    if (c != nullptr) candidates.push_back(c);
  }
  const bool darker = (options & VKFTextAccessibilityOptionsPreferDarker) != 0;
  const bool lighter = (options & VKFTextAccessibilityOptionsPreferLighter) != 0;
  // Without a preference the caller's order stands. If both flags are set, darker wins; the sort
  // is stable, so equal luminances keep their given order.
  if (darker || lighter) {
    const std::vector<float> luminances = KVTx_vkf_arrayByMappingObjects(
        candidates, [](const VKFColor& c) { return static_cast<float>(luminanceOfColor(*c)); });
    candidates = KVTx_vkf_sortArray<float, VKFColor>(
        luminances, candidates,
        [darker](const float& a, const float& b) { return darker ? a < b : a > b; });
  }
  for (const VKFColor& candidate : candidates) {
    if (textColorPassesOnBackgroundColor(*candidate, background, options)) return candidate;
    if ((options & VKFTextAccessibilityOptionsNoAlpha) != 0) continue;
    // This runs before later candidates are looked at, so an earlier colour with raised alpha is
    // preferred to a later one that passes unchanged.
    const double alpha = minAlphaOfTextColor(*candidate, background, options);
    // Alpha is only ever raised, never lowered. The -1 for an unreachable ratio fails the first
    // test, and the loop moves on.
    if (alpha > 0 && candidate->alpha() <= alpha) {
      std::vector<double> components = candidate->components();
      // Alpha is the last component in the candidate's own colour space, so the colour itself
      // stays unconverted.
      components.back() = alpha;
      return platform::uikit::Color::colorWithColorSpace(candidate->colorSpace(),
                                                         std::move(components));
    }
  }
  return nullptr;
}

VKFColor
KVTx_VKFTextAccessibility::textColorOnBackgroundColor(const platform::uikit::Color& background,
                                                      double targetTextAlpha, uint64_t options) {
  // White comes first, so it wins when both pass. On grey 0.46 the ratios are about 4.59 for white
  // and 4.58 for black, and white is returned.
  return textColorFromChoices({platform::uikit::Color::colorWithWhite(1, targetTextAlpha),
                               platform::uikit::Color::colorWithWhite(0, targetTextAlpha)},
                              background, options);
}

VKFColor
KVTx_VKFTextAccessibility::textColorOnBackgroundColor(const platform::uikit::Color& background,
                                                      double targetTextAlpha, const VKCFont& font) {
  // The font decides only between large and normal text; no other option is set on this path.
  return textColorOnBackgroundColor(background, targetTextAlpha,
                                    isLargeForContrastRatios(font)
                                        ? VKFTextAccessibilityOptionsLargeFont
                                        : VKFTextAccessibilityOptionsNone);
}
