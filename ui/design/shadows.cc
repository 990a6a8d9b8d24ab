/*
 * Describes shadows as comparable values, groups them by elevation and applies one to a view's
 * layer. A builder gathers shadows in a map, and the collection built from it answers an elevation
 * with the nearest entry at or above it. To configure a view, a path is derived from its bounds,
 * corner radius and the shadow's spread, and the colour is resolved against the view's traits. The
 * functions at the end work separately: they turn an elevation into the alpha of a white overlay
 * and blend that with a colour, in the trait-based variant for dark mode only.
 */
#include "ui/design/shadows.h"

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/path.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/equality_helpers.h"
#include "ui/kits/viewkit/palettes.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using platform::uikit::Color;

// Negative and NaN numbers give 0, as an unsigned conversion of them does in the original.
uint64_t Truncated(double v) {
  if (!(v > 0)) return 0;
  // The bound is 2 to the power of 64, the first value that no longer fits. Converting such a
  // double would be undefined behaviour, so it saturates instead.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(v);
}

}  // namespace

bool KVTx_VKCShadow::isEqual(const KVTx_VKCShadow& other) const {
  if (this == &other) return true;
  // Numbers are compared exactly, without a tolerance, so two shadows holding NaN are equal only
  // when they are the same object.
  return ZJCSAreColorsEqual(color_.get(), other.color_.get()) && opacity_ == other.opacity_ &&
         radius_ == other.radius_ && offset_.width == other.offset_.width &&
         offset_.height == other.offset_.height && spread_ == other.spread_;
}

uint64_t KVTx_VKCShadow::hash() const {
  // Equal colours must hash alike: fixed colours by their components, dynamic ones by identity.
  uint64_t color_hash = 0;
  if (color_ != nullptr && !color_->isDynamic()) {
    // Each component is scaled before truncation because its fraction would otherwise be lost:
    // 0.235 * 255 = 59.925 counts as 59.
    for (double c : color_->components()) color_hash = color_hash * 31 + Truncated(c * 255);
  } else {
    color_hash = std::hash<const void*>()(color_.get());
  }
  uint64_t h = 1;
  // Fractions are dropped, so opacities 0.43 and 0.4 both add 0. Unequal shadows may therefore
  // share a hash, and isEqual decides between them. Unsigned overflow simply wraps.
  for (uint64_t part : {color_hash, Truncated(opacity_), Truncated(radius_),
                        Truncated(offset_.width), Truncated(offset_.height), Truncated(spread_)}) {
    h = h * 31 + part;
  }
  return h;
}

std::shared_ptr<KVTx_VKCShadowBuilder>
KVTx_VKCShadowBuilder::builderWithColor(std::shared_ptr<Color> color, double opacity, double radius,
                                        platform::coregraphics::Size offset, double spread) {
  auto builder = std::make_shared<KVTx_VKCShadowBuilder>();
  builder->color = std::move(color);
  builder->opacity = opacity;
  builder->radius = radius;
  builder->offset = offset;
  builder->spread = spread;
  return builder;
}

KVTx_VKCShadowsCollection::KVTx_VKCShadowsCollection(
    std::map<double, std::shared_ptr<KVTx_VKCShadow>> shadows)
    : shadows_(std::move(shadows)) {
  // The map iterates in ascending order without duplicates, which gives the sorted keys that the
  // binary search relies on. The loop reads the member because the parameter has been moved from.
  for (const auto& [elevation, shadow] : shadows_) ordered_keys_.push_back(elevation);
}

// Gives the index of the first key not less than the elevation, or the key count if there is none.
// With keys 0, 1, 3, 6, 8, 12, both 2 and 3 give index 2, and 20 gives 6.
size_t KVTx_VKCShadowsCollection::indexInOrderedKeysOfGivenElevation(double elevation) const {
  return static_cast<size_t>(
      std::lower_bound(ordered_keys_.begin(), ordered_keys_.end(), elevation) -
      ordered_keys_.begin());
}

std::shared_ptr<KVTx_VKCShadow>
KVTx_VKCShadowsCollection::shadowForElevation(double elevation) const {
  if (ordered_keys_.empty()) return nullptr;
  size_t index = indexInOrderedKeysOfGivenElevation(elevation);
  // Elevations above the last key use the last shadow. Nothing is interpolated: in the default
  // collection 4 takes the shadow of 6, and 20 that of 12.
  if (index >= ordered_keys_.size()) index = ordered_keys_.size() - 1;
  return shadows_.at(ordered_keys_[index]);
}

std::shared_ptr<KVTx_VKCShadowsCollectionBuilder>
KVTx_VKCShadowsCollectionBuilder::builderWithShadow(std::shared_ptr<KVTx_VKCShadow> shadow,
                                                    double elevation) {
  auto builder = std::make_shared<KVTx_VKCShadowsCollectionBuilder>();
  builder->addShadow(std::move(shadow), elevation);
  return builder;
}

void KVTx_VKCShadowsCollectionBuilder::addShadow(std::shared_ptr<KVTx_VKCShadow> shadow,
                                                 double elevation) {
  // A second shadow for the same elevation replaces the first. NaN must not be used as a key,
  // since it has no place in the map's ordering.
  shadows_[elevation] = std::move(shadow);
}

void KVTx_VKCShadowsCollectionBuilder::addShadowsForElevations(
    const std::map<double, std::shared_ptr<KVTx_VKCShadow>>& shadows) {
  for (const auto& [elevation, shadow] : shadows) shadows_[elevation] = shadow;
}

std::shared_ptr<KVTx_VKCShadowsCollection> KVTx_VKCShadowsCollectionBuilder::build() const {
  // The collection gets its own copy of the map, so the builder can be changed and used again; the
  // shadow objects themselves are shared.
  return std::make_shared<KVTx_VKCShadowsCollection>(shadows_);
}

namespace {

// Made once and kept.
const std::shared_ptr<Color>& LightStyleShadowColor() {
  static const auto* light =
      new std::shared_ptr<Color>(Color::colorWithRed(0.235, 0.251, 0.263, 1));
  return *light;
}

}  // namespace

std::shared_ptr<Color> VKCShadowColor() {
  // The provider runs after this function has returned. A static outlives that and needs no
  // capture in the lambda.
  static const std::shared_ptr<Color> dark = Color::colorWithRed(0, 0, 0, 1);
  return Color::colorWithDynamicProvider([](const platform::uikit::TraitCollection& traits) {
    return traits.userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark
               ? dark
               : LightStyleShadowColor();
  });
}

std::shared_ptr<KVTx_VKCShadowsCollection> VKCShadowsCollectionDefault() {
  // Built on the first call and shared by all later callers.
  static const std::shared_ptr<KVTx_VKCShadowsCollection> collection = [] {
    auto shadow = [](double opacity, double radius, double dy) {
      return std::make_shared<KVTx_VKCShadow>(VKCShadowColor(), opacity, radius,
                                              platform::coregraphics::Size{0, dy}, 0);
    };
    // The zero entry makes elevations of 0 or less resolve to an invisible shadow instead of the
    // one for 1.
    auto builder = KVTx_VKCShadowsCollectionBuilder::builderWithShadow(shadow(0, 0, 0), 0);
    builder->addShadowsForElevations({
        {1, shadow(0.43, 2.5, 1)},
        {3, shadow(0.4, 3.25, 1.25)},
        {6, shadow(0.34, 4.75, 2.25)},
        {8, shadow(0.42, 6, 3)},
        {12, shadow(0.4, 7.25, 5)},
    });
    return builder->build();
  }();
  return collection;
}

std::shared_ptr<platform::coregraphics::Path>
KVTx_VKCShadowPathForView(const platform::uikit::View& view, const KVTx_VKCShadow& shadow) {
  platform::coregraphics::Rect rect = view.bounds();
  double radius = view.layer()->cornerRadius();
  // A zero or negative spread leaves the shape at the view's bounds.
  if (shadow.spread() > 0) {
    const double s = shadow.spread();
    rect = {{rect.origin.x - s, rect.origin.y - s},
            {rect.size.width + 2 * s, rect.size.height + 2 * s}};
    // The radius grows with the rectangle so the corners stay concentric. Bounds of 100 by 40 with
    // radius 8 and spread 2 give 104 by 44 at (-2, -2) with radius 10.
    radius += s;
  }
  auto path = platform::coregraphics::Path::create();
  path->addRoundedRect(nullptr, rect, radius, radius);
  return path;
}

void KVTx_VKCConfigureShadowForView(platform::uikit::View& view, const KVTx_VKCShadow& shadow) {
  // The path is a snapshot of the current bounds and corner radius, so this has to be called again
  // after either changes.
  VKCConfigureShadowForViewWithPath(view, shadow, KVTx_VKCShadowPathForView(view, shadow));
}

void VKCConfigureShadowForViewWithPath(platform::uikit::View& view, const KVTx_VKCShadow& shadow,
                                       std::shared_ptr<const platform::coregraphics::Path> path) {
  platform::quartzcore::Layer& layer = *view.layer();
  std::shared_ptr<const Color> color;
  if (shadow.color() != nullptr) {
    // A CGColor does not follow trait changes, so a dynamic colour is fixed here for the view's
    // current traits. After a switch between light and dark the shadow must be configured again.
    color = shadow.color()->resolvedColorWithTraitCollection(*view.traitCollection());
  }
  layer.setShadowColor(color != nullptr ? color->CGColor() : nullptr);
  layer.setShadowOpacity(static_cast<float>(shadow.opacity()));
  layer.setShadowRadius(shadow.radius());
  layer.setShadowOffset(shadow.offset());
  layer.setShadowPath(std::move(path));
}

double VKCElevationOverlayAlpha(double elevation) {
  // Negative elevations count as 0 and get no overlay.
  const double e = std::max(elevation, 0.0);
  double percent = 0;
  if (e == 0) {
    percent = 0;
  } else if (e < 1) {
    // The curve meets the logarithmic one at 1, where 4.5 * ln 2 + 2 = 5.11916, so the alpha does
    // not jump there. An elevation of 0.5 gives 1.27979 percent, which is returned as about
    // 0.0128.
    percent = 5.11916 * e * e;
  } else {
    percent = 4.5 * std::log(e + 1) + 2;
  }
  return percent / 100;
}

std::shared_ptr<Color> KVTx_vkc_resolvedColorWithElevation(const std::shared_ptr<Color>& color,
                                                           double elevation) {
  if (color == nullptr) return nullptr;
  // An overlay blends components, which a pattern has none of: a host passing one misuses the
  // call.
  if (color->colorSpace()->model() == platform::coregraphics::ColorSpaceModel::kPattern) {
    throw KVTException(kGenericException, "Pattern-based colors are not supported by "
                                          "KVTx_vkc_resolvedColorWithElevation:");
  }
  // The elevation acts only through the alpha of the white: at 24 it is about 0.165, at 0 it is
  // fully transparent.
  return KVTx_vkc_blendColor(Color::colorWithWhite(1, VKCElevationOverlayAlpha(elevation)), color);
}

std::shared_ptr<Color>
KVTx_vkc_resolvedColorWithTraitCollection(const std::shared_ptr<Color>& color,
                                          const platform::uikit::TraitCollection& traits,
                                          double elevation) {
  if (color == nullptr) return nullptr;
  // Resolving comes first because the overlay is computed from fixed components, and a dynamic
  // colour has different ones for each style.
  std::shared_ptr<const Color> resolved = color->resolvedColorWithTraitCollection(traits);
  // The cast only matches the non-const parameter and return types; nothing here modifies the
  // colour.
  auto fixed = std::const_pointer_cast<Color>(resolved);
  // Outside dark mode the elevation has no effect on the colour.
  if (traits.userInterfaceStyle() != platform::uikit::UserInterfaceStyle::kDark) return fixed;
  return KVTx_vkc_resolvedColorWithElevation(fixed, elevation);
}
