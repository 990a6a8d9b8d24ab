/*
 * Builds colours that choose between two alternatives at resolution time, once by interface style
 * and once by accessibility contrast. Each builder hands the platform a provider that owns both
 * alternatives, and the platform calls it with the traits in force. Because a picked colour may
 * itself be dynamic, the two builders can be nested to give four outcomes.
 */
#include "ui/kits/tokens/color_dynamic.h"

#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"

using platform::uikit::AccessibilityContrast;
using platform::uikit::Color;
using platform::uikit::TraitCollection;
using platform::uikit::UserInterfaceStyle;

std::shared_ptr<Color>
KVTx_colorWithUserInterfaceStyleDarkColor(std::shared_ptr<Color> dark,
                                          std::shared_ptr<Color> defaultColor) {
  // The provider shares ownership of both colours, so they live as long as it does and the caller
  // may drop its own pointers.
  return Color::colorWithDynamicProvider(
      [dark = std::move(dark), light = std::move(defaultColor)](const TraitCollection& traits) {
        // Only an exact kDark match takes the dark branch, so an unspecified style falls through
        // to the default.
        return traits.userInterfaceStyle() == UserInterfaceStyle::kDark ? dark : light;
      });
}

// Takes the high contrast colour first. Both parameters have the same type, so swapped arguments
// compile and invert the choice.
std::shared_ptr<Color> KVTx_colorWithAccessibilityContrastHigh(std::shared_ptr<Color> high,
                                                               std::shared_ptr<Color> normal) {
  return Color::colorWithDynamicProvider(
      [high = std::move(high), normal = std::move(normal)](const TraitCollection& traits) {
        return traits.accessibilityContrast() == AccessibilityContrast::kHigh ? high : normal;
      });
}

std::shared_ptr<const Color>
KVTx_vkc_resolvedColorWithTraitCollection(const std::shared_ptr<const Color>& color,
                                          const TraitCollection& traits) {
  // Null is answered here because the next line dereferences the pointer.
  if (color == nullptr) return nullptr;
  return color->resolvedColorWithTraitCollection(traits);
}
