#pragma once

// Readable text on a background, by the relative-luminance and contrast-ratio rules of WCAG 2.0:
// the contrast between a text colour (blended over the background by its alpha) and the
// background, whether a font counts as large text, the lowest opacity at which a text colour
// still reaches the required contrast, and picking a text colour from candidates.
//
// The formulas' constants are single-precision values used in double-precision arithmetic, and
// the weighted luminance sum and the blend are fused multiply-adds, so results match the
// platform's to the last bit.
//
// Thread safety: no state; any thread.

#include "ui/design/scalable_font.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::coregraphics {
class Color;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

enum VKFTextAccessibilityOptions : uint64_t {
  VKFTextAccessibilityOptionsNone = 0,
  VKFTextAccessibilityOptionsLargeFont = 1,
  VKFTextAccessibilityOptionsNoAlpha = 2,
  VKFTextAccessibilityOptionsPreferDarker = 4,
  VKFTextAccessibilityOptionsPreferLighter = 8,
  VKFTextAccessibilityOptionsEnhancedContrast = 16,
};

struct VKFRGBAComponents {
  double red = 0, green = 0, blue = 0, alpha = 0;
};

// Grey-and-alpha and RGB-and-alpha colours as they are; other spaces all zero. A grey or RGB
// colour with another component count leaves the record as it was (callers zero it first).
void VKFCopyRGBAComponents(const platform::coregraphics::Color* color, VKFRGBAComponents* out);
double VKFRelativeLuminanceOfRGBComponents(const double* rgb);
double VKFContrastRatioOfRGBAComponents(const VKFRGBAComponents& text,
                                        const VKFRGBAComponents& background);
// The lowest text alpha reaching the ratio (to within 0.01), or -1 when full opacity does not.
double VKFMinAlphaOfColorOnBackgroundColor(const platform::uikit::Color& text,
                                           const platform::uikit::Color& background,
                                           double minRatio);

using VKFColor = std::shared_ptr<const platform::uikit::Color>;

class KVTx_VKFTextAccessibility {
 public:
  KVTx_VKFTextAccessibility() = delete;

  static double minContrastRatioForOptions(uint64_t options);
  // 18 pt or more, or bold and 14 pt or more.
  static bool isLargeForContrastRatios(const VKCFont& font);
  static double luminanceOfColor(const platform::uikit::Color& color);
  static double contrastRatioForTextColor(const platform::uikit::Color& text,
                                          const platform::uikit::Color& background);
  static bool textColorPassesOnBackgroundColor(const platform::uikit::Color& text,
                                               const platform::uikit::Color& background,
                                               uint64_t options);
  static double minAlphaOfTextColor(const platform::uikit::Color& text,
                                    const platform::uikit::Color& background, uint64_t options);
  // Null when no candidate passes, even at a higher alpha.
  static VKFColor textColorFromChoices(const std::vector<VKFColor>& choices,
                                       const platform::uikit::Color& background, uint64_t options);
  // From white, then black, at the target alpha.
  static VKFColor textColorOnBackgroundColor(const platform::uikit::Color& background,
                                             double targetTextAlpha, uint64_t options);
  static VKFColor textColorOnBackgroundColor(const platform::uikit::Color& background,
                                             double targetTextAlpha, const VKCFont& font);
};

// --- Array helpers (category VKFUtils), on vectors ---
template <typename T, typename F>
auto KVTx_vkf_arrayByMappingObjects(const std::vector<T>& array, F&& block) {
  std::vector<decltype(block(array.front()))> mapped;
  mapped.reserve(array.size());
  for (const T& element : array) mapped.push_back(block(element));
  return mapped;
}
template <typename T>
bool KVTx_vkf_anyObjectPassesTest(const std::vector<T>& array,
                                  const std::function<bool(const T&, size_t, bool*)>& test) {
  bool stop = false;
  for (size_t i = 0; i < array.size() && !stop; ++i) {
    if (test(array[i], i, &stop)) return true;
  }
  return false;
}
template <typename T>
bool KVTx_vkf_allObjectsPassTest(const std::vector<T>& array,
                                 const std::function<bool(const T&, size_t, bool*)>& test) {
  size_t passing = 0;
  bool stop = false;
  for (size_t i = 0; i < array.size() && !stop; ++i) {
    if (test(array[i], i, &stop)) ++passing;
  }
  return passing == array.size();
}
// Sorts the receiver's indices by comparing its elements (the keys) and returns `values` taken
// in that order; `values` must have at least as many elements as the keys (fewer give none).
template <typename K, typename V>
std::vector<V> KVTx_vkf_sortArray(const std::vector<K>& keys, const std::vector<V>& values,
                                  const std::function<bool(const K&, const K&)>& less) {
  if (values.size() < keys.size()) return {};
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return less(keys[a], keys[b]); });
  std::vector<V> sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(values[i]);
  return sorted;
}
