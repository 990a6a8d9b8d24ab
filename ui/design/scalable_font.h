#pragma once

// Fonts that follow the user's preferred content size category without the platform's text
// styles. A font may carry a scaling curve (a table from category to point size); re-sizing it
// for a category makes a new font of the same face at the curve's size, carrying the same curve,
// so it can be re-sized again. The font scaler holds the curves of the thirteen text styles of
// the typography scheme. Also here: an equality of fonts by name, size and face, and debug
// descriptions.
//
// A font is a platform font held by std::shared_ptr; curves live in a side table keyed by the
// font object, so fonts without one answer none and a font's curve goes with it.
//
// Thread safety: the side table is locked; everything else is plain values. The current category
// is read from the main screen.

#include "platform/coretext/font.h"
#include "platform/uikit/trait_collection.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::uikit {
class FontMetrics;
}  // namespace platform::uikit

using VKCFont = std::shared_ptr<const platform::coretext::Font>;
// Category to point size; the curves built here have all twelve categories.
using VKCScalingCurve = std::map<platform::uikit::ContentSizeCategory, double>;

// The thirteen text-style names of the font scaler.
inline constexpr char VKCTextStyleHeadline1[] = "VKC.TextStyle.Headline1";
inline constexpr char VKCTextStyleHeadline2[] = "VKC.TextStyle.Headline2";
inline constexpr char VKCTextStyleHeadline3[] = "VKC.TextStyle.Headline3";
inline constexpr char VKCTextStyleHeadline4[] = "VKC.TextStyle.Headline4";
inline constexpr char VKCTextStyleHeadline5[] = "VKC.TextStyle.Headline5";
inline constexpr char VKCTextStyleHeadline6[] = "VKC.TextStyle.Headline6";
inline constexpr char VKCTextStyleSubtitle1[] = "VKC.TextStyle.Subtitle1";
inline constexpr char VKCTextStyleSubtitle2[] = "VKC.TextStyle.Subtitle2";
inline constexpr char VKCTextStyleBody1[] = "VKC.TextStyle.Body1";
inline constexpr char VKCTextStyleBody2[] = "VKC.TextStyle.Body2";
inline constexpr char VKCTextStyleButton[] = "VKC.TextStyle.Button";
inline constexpr char VKCTextStyleCaption[] = "VKC.TextStyle.Caption";
inline constexpr char VKCTextStyleOverline[] = "VKC.TextStyle.Overline";

// The system font of a size and weight (a weight value such as platform::coretext::
// kFontWeightMedium); null only when the system has no fonts at all.
VKCFont VKCSystemFontOfSize(double size, double weight);

// The main screen's preferred content size category.
platform::uikit::ContentSizeCategory GetCurrentSizeCategory();

// --- Curves on fonts (category VektoScalable) ---
std::optional<VKCScalingCurve> KVTx_vkc_scalingCurve(const VKCFont& font);
// Stores a copy; none removes the curve.
void KVTx_vkc_setScalingCurve(const VKCFont& font, std::optional<VKCScalingCurve> curve);
// The font itself without a curve, for kUnspecified, a category the curve lacks or a size
// that is not positive; otherwise a new font of the curve's size carrying the curve.
VKCFont KVTx_vkc_scaledFontForSizeCategory(const VKCFont& font,
                                           platform::uikit::ContentSizeCategory category);
VKCFont
KVTx_vkc_scaledFontForTraitEnvironment(const VKCFont& font,
                                       const platform::uikit::TraitEnvironment& environment);
VKCFont KVTx_vkc_scaledFontForCurrentSizeCategory(const VKCFont& font);
VKCFont KVTx_vkc_scaledFontAtDefaultSize(const VKCFont& font);

// --- Equality (category VektoSimpleEquality) ---
// Same name, sizes equal within a few units in the last place, and equal faces; a font without
// a face part is never simply equal to anything.
bool KVTx_vkc_isSimplyEqual(const VKCFont& font, const VKCFont& other);

// --- Debugging (category VektoTypographyPrivate) ---
// The weight trait as a single-precision value widened to double; 0 for no font.
double KVTx_vkc_weight(const VKCFont& font);
// The slant trait: this platform's faces report none, so 0.
double KVTx_vkc_slant(const VKCFont& font);
// "UltraLight" ... "Black" for a system weight value, else "(%.3f)".
std::string KVTx_vkc_fontWeightDescription(double weight);
std::string KVTx_vkc_weightString(const VKCFont& font);
std::string KVTx_vkc_extendedDescription(const VKCFont& font);

class KVTx_VKCFontScaler {
 public:
  // Never fails: an unknown or absent name uses the Body1 curve and reports Body1.
  static std::shared_ptr<KVTx_VKCFontScaler>
  scalerForVektoTextStyle(const std::optional<std::string>& textStyle);
  static std::shared_ptr<KVTx_VKCFontScaler>
  initForVektoTextStyle(const std::optional<std::string>& textStyle);
  explicit KVTx_VKCFontScaler(const std::optional<std::string>& textStyle);
  KVTx_VKCFontScaler(const KVTx_VKCFontScaler&) = delete;
  KVTx_VKCFontScaler& operator=(const KVTx_VKCFontScaler&) = delete;

  const VKCScalingCurve& scalingCurve() const { return scalingCurve_; }
  const std::optional<std::string>& textStyle() const { return textStyle_; }
  // The font at its own size with this curve attached, re-sized for the current category.
  VKCFont scaledFontWithFont(const VKCFont& font) const;
  std::string description() const;

 private:
  VKCScalingCurve scalingCurve_;
  std::optional<std::string> textStyle_;
};

class KVTx_VKCScalableFontDescriptor {
 public:
  // The descriptor's size is the size at the default category.
  static std::shared_ptr<const KVTx_VKCScalableFontDescriptor>
  initWithFontDescriptor(platform::coretext::FontDescriptor descriptor, double pointSize,
                         std::shared_ptr<const platform::uikit::FontMetrics> metrics);
  // Without metrics.
  static std::shared_ptr<const KVTx_VKCScalableFontDescriptor>
  initWithFontDescriptor(platform::coretext::FontDescriptor descriptor, double pointSize);
  KVTx_VKCScalableFontDescriptor(platform::coretext::FontDescriptor descriptor, double pointSize,
                                 std::shared_ptr<const platform::uikit::FontMetrics> metrics);
  KVTx_VKCScalableFontDescriptor(platform::coretext::FontDescriptor descriptor, double pointSize);
  KVTx_VKCScalableFontDescriptor(const KVTx_VKCScalableFontDescriptor&) = delete;
  KVTx_VKCScalableFontDescriptor& operator=(const KVTx_VKCScalableFontDescriptor&) = delete;

  const platform::coretext::FontDescriptor& fontDescriptor() const { return descriptor_; }
  double pointSize() const { return pointSize_; }
  const std::shared_ptr<const platform::uikit::FontMetrics>& fontMetrics() const {
    return metrics_;
  }
  VKCFont baseFont() const;
  // Null without metrics.
  VKCFont
  preferredFontCompatibleWithTraitCollection(const platform::uikit::TraitCollection* traits) const;

 private:
  platform::coretext::FontDescriptor descriptor_;
  double pointSize_;
  std::shared_ptr<const platform::uikit::FontMetrics> metrics_;
};
