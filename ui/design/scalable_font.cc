/*
 * Resizes fonts to the user's content size category by looking the point size up in a curve
 * attached to the font. Curves sit in one process-wide, mutex-guarded table keyed by font address,
 * which both the free functions and the font scaler go through. The scaler picks a curve by style
 * name, attaches it to a fresh copy of the caller's font and hands that copy to the resizing
 * function, which passes the curve on to its result. The scalable descriptor stands apart: it
 * touches no curve and leaves scaling to the platform's font metrics.
 */
#include "ui/design/scalable_font.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/uikit/device.h"
#include "platform/uikit/font_metrics.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

using platform::coretext::Font;
using platform::coretext::FontDescriptor;
using platform::uikit::ContentSizeCategory;

namespace {

// Curves attached to fonts, by font object. Entries of fonts that are gone are dropped on the
// next change, so the table holds at most the live fonts that carry a curve.
struct CurveTable {
  platform::foundation::Mutex mutex;
  // The key is a bare address and keeps nothing alive; the weak pointer beside it tells whether
  // the font that was registered still exists.
  std::unordered_map<const Font*, std::pair<std::weak_ptr<const Font>, VKCScalingCurve>>
      curves GUARDED_BY(mutex);
};

CurveTable& Curves() {
  // Allocated once and never deleted, so fonts can still be looked up while other static objects
  // are being destroyed.
  static CurveTable* const table = new CurveTable;
  return *table;
}

VKCScalingCurve CurveOf(std::initializer_list<double> sizes) {
  VKCScalingCurve curve;
  int category = static_cast<int>(ContentSizeCategory::kExtraSmall);
  // Sizes are assigned by position, which relies on the categories having consecutive values from
  // kExtraSmall upwards. For Body1, 13 goes to kExtraSmall and 14 to the category right after it.
  for (double size : sizes) curve[static_cast<ContentSizeCategory>(category++)] = size;
  return curve;
}

struct StyleCurve {
  const char* style;
  // Only a view of the numbers: the arrays behind it live as long as the table below, so an entry
  // must not outlive the object it was initialised in.
  std::initializer_list<double> sizes;
};

// In the order names are matched; Body1 is the fallback.
const StyleCurve kStyleCurves[] = {
    {VKCTextStyleHeadline1, {84, 88, 92, 96, 100, 104, 108, 108, 108, 108, 108, 108}},
    {VKCTextStyleHeadline2, {54, 56, 58, 60, 62, 64, 66, 66, 66, 66, 66, 66}},
    {VKCTextStyleHeadline3, {42, 44, 46, 48, 50, 52, 54, 54, 54, 54, 54, 54}},
    {VKCTextStyleHeadline4, {28, 30, 32, 34, 36, 38, 40, 42, 42, 42, 42, 42}},
    {VKCTextStyleHeadline5, {21, 22, 23, 24, 26, 28, 30, 32, 32, 32, 32, 32}},
    {VKCTextStyleHeadline6, {17, 18, 19, 20, 22, 24, 26, 28, 28, 28, 28, 28}},
    {VKCTextStyleSubtitle1, {13, 14, 15, 16, 18, 20, 22, 25, 30, 37, 44, 52}},
    {VKCTextStyleSubtitle2, {11, 12, 13, 14, 16, 18, 20, 22, 25, 30, 36, 42}},
    {VKCTextStyleBody2, {11, 12, 13, 14, 16, 18, 20, 22, 25, 30, 36, 42}},
    {VKCTextStyleButton, {11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
    {VKCTextStyleCaption, {11, 11, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28}},
    {VKCTextStyleOverline, {8, 8, 9, 10, 12, 14, 16, 18, 20, 22, 24, 26}},
};
// Kept out of the table because it serves as the fallback; the Body1 name itself also finds no
// table entry and arrives here.
constexpr std::initializer_list<double> kBody1Sizes = {13, 14, 15, 16, 18, 20,
                                                       22, 26, 30, 34, 38, 42};

// The format must contain exactly one floating-point conversion; text beyond 63 characters is cut
// off.
std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Address(const void* object) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", object);
  return buffer;
}

}  // namespace

VKCFont VKCSystemFontOfSize(double size, double weight) {
  return Font::createWithDescriptor(
      FontDescriptor::systemFont(platform::coretext::FontWeightForValue(weight)), size);
}

ContentSizeCategory GetCurrentSizeCategory() {
  return platform::uikit::Screen::mainScreen().traitCollection()->preferredContentSizeCategory();
}

std::optional<VKCScalingCurve> KVTx_vkc_scalingCurve(const VKCFont& font) {
  if (font == nullptr) return std::nullopt;
  CurveTable& table = Curves();
  platform::foundation::MutexLock lock(table.mutex);
  auto it = table.curves.find(font.get());
  // A dead font's entry can linger until the next change, so the expiry test keeps a new font at
  // the same address from inheriting its curve.
  if (it == table.curves.end() || it->second.first.expired()) return std::nullopt;
  // Returned as a copy, so the caller needs no lock to read it.
  return it->second.second;
}

void KVTx_vkc_setScalingCurve(const VKCFont& font, std::optional<VKCScalingCurve> curve) {
  if (font == nullptr) return;
  CurveTable& table = Curves();
  platform::foundation::MutexLock lock(table.mutex);
  // Runs on every change, removals included, and makes each call walk the whole table.
  std::erase_if(table.curves, [](const auto& entry) { return entry.second.first.expired(); });
  if (curve) {
    table.curves[font.get()] = {font, std::move(*curve)};
  } else {
    table.curves.erase(font.get());
  }
}

// The curve gives an absolute size, not a factor, so repeated resizing does not drift: with the
// Body1 curve a font of any size becomes 13 at kExtraSmall, and resizing that result again starts
// from the same curve. The table lock is taken separately for the read and the write.
VKCFont KVTx_vkc_scaledFontForSizeCategory(const VKCFont& font, ContentSizeCategory category) {
  if (font == nullptr || category == ContentSizeCategory::kUnspecified) return font;
  std::optional<VKCScalingCurve> curve = KVTx_vkc_scalingCurve(font);
  if (!curve) return font;
  auto entry = curve->find(category);
  // The negated comparison also turns away a NaN size.
  if (entry == curve->end() || !(entry->second > 0)) return font;
  VKCFont resized = font->copyWithSize(entry->second);
  // The move comes after the size was read, since entry points into this curve.
  KVTx_vkc_setScalingCurve(resized, std::move(curve));
  return resized;
}

VKCFont
KVTx_vkc_scaledFontForTraitEnvironment(const VKCFont& font,
                                       const platform::uikit::TraitEnvironment& environment) {
  // An environment without traits counts as kUnspecified, which hands the same font back.
  auto traits = environment.traitCollection();
  return KVTx_vkc_scaledFontForSizeCategory(font, traits != nullptr
                                                      ? traits->preferredContentSizeCategory()
                                                      : ContentSizeCategory::kUnspecified);
}

VKCFont KVTx_vkc_scaledFontForCurrentSizeCategory(const VKCFont& font) {
  return KVTx_vkc_scaledFontForSizeCategory(font, GetCurrentSizeCategory());
}

VKCFont KVTx_vkc_scaledFontAtDefaultSize(const VKCFont& font) {
  // A font without a curve keeps its present size here, whatever that is.
  return KVTx_vkc_scaledFontForSizeCategory(font, ContentSizeCategory::kLarge);
}

bool KVTx_vkc_isSimplyEqual(const VKCFont& font, const VKCFont& other) {
  // Two null fonts are unequal as well.
  if (font == nullptr || other == nullptr) return false;
  if (font->postScriptName() != other->postScriptName()) return false;
  const double a = font->size(), b = other->size();
  const double difference = std::fabs(a - b);
  // The tolerance grows with the sizes: at 16 points it is about 2e-14. The DBL_MIN test lets two
  // zero sizes match, where the relative bound would be 0, and the negation makes a NaN size
  // unequal.
  if (!(difference < DBL_MIN || difference < 3 * DBL_EPSILON * std::fabs(a + b))) return false;
  const std::string face = font->faceName();
  return !face.empty() && face == other->faceName();
}

double KVTx_vkc_weight(const VKCFont& font) {
  if (font == nullptr) return 0;
  // Rounding through float lets the result match the single-precision table in
  // KVTx_vkc_fontWeightDescription exactly.
  return static_cast<double>(
      static_cast<float>(platform::coretext::FontWeightValue(font->weight())));
}

double KVTx_vkc_slant(const VKCFont&) {
  return 0;
}

std::string KVTx_vkc_fontWeightDescription(double weight) {
  // The platform's weight constants, as single-precision values.
  const struct {
    float value;
    const char* name;
  } kWeights[] = {{-0.8f, "UltraLight"}, {-0.6f, "Thin"},   {-0.4f, "Light"},
                  {0.0f, "Regular"},     {0.23f, "Medium"}, {0.3f, "Semibold"},
                  {0.4f, "Bold"},        {0.56f, "Heavy"},  {0.62f, "Black"}};
  for (const auto& w : kWeights) {
    // Exact equality on widened floats: 0.23f is named Medium, but the double 0.23 differs from it
    // and comes out as "(0.230)".
    if (weight == static_cast<double>(w.value)) return w.name;
  }
  return Format("(%.3f)", weight);
}

std::string KVTx_vkc_weightString(const VKCFont& font) {
  return KVTx_vkc_fontWeightDescription(KVTx_vkc_weight(font));
}

// The result has the form "<Font address>Name : Family : 16.0 pt : Regular : NoScalingCurve".
std::string KVTx_vkc_extendedDescription(const VKCFont& font) {
  if (font == nullptr) return "(null)";
  std::string text = "<Font " + Address(font.get()) + ">";
  text += font->postScriptName() + " : ";
  text += font->familyName() + " : ";
  text += Format("%.1f pt : ", font->size());
  text += KVTx_vkc_weightString(font) + " : ";
  // Tests whether a curve is attached, not its contents, so an empty one still counts.
  text += KVTx_vkc_scalingCurve(font) ? "+ScalingCurve" : "NoScalingCurve";
  return text;
}

// --- Font scaler ---

std::shared_ptr<KVTx_VKCFontScaler>
KVTx_VKCFontScaler::scalerForVektoTextStyle(const std::optional<std::string>& textStyle) {
  return initForVektoTextStyle(textStyle);
}

std::shared_ptr<KVTx_VKCFontScaler>
KVTx_VKCFontScaler::initForVektoTextStyle(const std::optional<std::string>& textStyle) {
  return std::make_shared<KVTx_VKCFontScaler>(textStyle);
}

KVTx_VKCFontScaler::KVTx_VKCFontScaler(const std::optional<std::string>& textStyle)
    : textStyle_(textStyle) {
  // Names must match exactly, including case. A match keeps the given name and returns early, so
  // the lines after the loop run only for the fallback.
  if (textStyle) {
    for (const StyleCurve& entry : kStyleCurves) {
      if (*textStyle == entry.style) {
        scalingCurve_ = CurveOf(entry.sizes);
        return;
      }
    }
  }
  // Replaces an unknown name, so the reported style agrees with the curve in use.
  textStyle_ = VKCTextStyleBody1;
  scalingCurve_ = CurveOf(kBody1Sizes);
}

VKCFont KVTx_VKCFontScaler::scaledFontWithFont(const VKCFont& font) const {
  if (font == nullptr) return nullptr;
  const ContentSizeCategory category = GetCurrentSizeCategory();
  // A new font object of the same face and size, so the curve attaches to it alone.
  VKCFont fresh = font->copyWithSize(font->size());
  // This curve takes the place of one the caller's font may carry. With the Button style, a
  // 10-point font is copied at 10 and then becomes 11 at kExtraSmall.
  KVTx_vkc_setScalingCurve(fresh, scalingCurve_);
  return KVTx_vkc_scaledFontForSizeCategory(fresh, category);
}

std::string KVTx_VKCFontScaler::description() const {
  return "<KVTx_VKCFontScaler: " + Address(this) + "> " +
         (textStyle_ ? *textStyle_ : std::string("No Attached Style"));
}

// --- Scalable descriptor ---

KVTx_VKCScalableFontDescriptor::KVTx_VKCScalableFontDescriptor(
    FontDescriptor descriptor, double pointSize,
    std::shared_ptr<const platform::uikit::FontMetrics> metrics)
    : descriptor_(std::move(descriptor)), pointSize_(pointSize), metrics_(std::move(metrics)) {}

std::shared_ptr<const KVTx_VKCScalableFontDescriptor>
KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(
    FontDescriptor descriptor, double pointSize,
    std::shared_ptr<const platform::uikit::FontMetrics> metrics) {
  return std::make_shared<const KVTx_VKCScalableFontDescriptor>(std::move(descriptor), pointSize,
                                                                std::move(metrics));
}

std::shared_ptr<const KVTx_VKCScalableFontDescriptor>
KVTx_VKCScalableFontDescriptor::initWithFontDescriptor(FontDescriptor descriptor,
                                                       double pointSize) {
  return std::make_shared<const KVTx_VKCScalableFontDescriptor>(std::move(descriptor), pointSize);
}

// Null metrics make preferredFontCompatibleWithTraitCollection return null, while baseFont still
// works.
KVTx_VKCScalableFontDescriptor::KVTx_VKCScalableFontDescriptor(FontDescriptor descriptor,
                                                               double pointSize)
    : KVTx_VKCScalableFontDescriptor(std::move(descriptor), pointSize, nullptr) {}

VKCFont KVTx_VKCScalableFontDescriptor::baseFont() const {
  return Font::createWithDescriptor(descriptor_, pointSize_);
}

VKCFont KVTx_VKCScalableFontDescriptor::preferredFontCompatibleWithTraitCollection(
    const platform::uikit::TraitCollection* traits) const {
  if (metrics_ == nullptr) return nullptr;
  // Scaling starts from the base font at pointSize_ on each call, never from an earlier result, so
  // sizes do not compound.
  return metrics_->scaledFontForFont(baseFont(), traits);
}
