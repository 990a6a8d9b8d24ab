#pragma once

// Shadows by elevation: the shadow value and its builder, the elevation-to-shadow collection
// with the kit's default table, the kit's shadow colour, putting a shadow on a view's layer,
// the shadow-path action that follows a running bounds or corner-radius animation, and the
// overlay that lightens a colour by elevation in dark appearance.
//
// Thread safety: the default collection and the light shadow colour are made once under
// once-only guards; everything that touches views and layers runs on the main thread.

#include "platform/coregraphics/geometry.h"
#include "ui/kits/viewkit/pending_basic_animation_action.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::coregraphics {
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class Layer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
class TraitCollection;
class View;
}  // namespace platform::uikit

class KVTx_VKCShadow {
 public:
  KVTx_VKCShadow(std::shared_ptr<platform::uikit::Color> color, double opacity, double radius,
                 platform::coregraphics::Size offset, double spread)
      : color_(std::move(color)), opacity_(opacity), radius_(radius), spread_(spread),
        offset_(offset) {}

  const std::shared_ptr<platform::uikit::Color>& color() const { return color_; }
  double opacity() const { return opacity_; }
  double radius() const { return radius_; }
  // Grows the shadow's shape on every side; only values above 0 count.
  double spread() const { return spread_; }
  platform::coregraphics::Size offset() const { return offset_; }

  // Colours by equality (the same object, or equal fixed colours), numbers exactly.
  bool isEqual(const KVTx_VKCShadow& other) const;
  uint64_t hash() const;

 private:
  std::shared_ptr<platform::uikit::Color> color_;
  double opacity_;
  double radius_;
  double spread_;
  platform::coregraphics::Size offset_;
};

class KVTx_VKCShadowBuilder {
 public:
  static std::shared_ptr<KVTx_VKCShadowBuilder>
  builderWithColor(std::shared_ptr<platform::uikit::Color> color, double opacity, double radius,
                   platform::coregraphics::Size offset, double spread = 0);
  std::shared_ptr<KVTx_VKCShadow> build() const {
    return std::make_shared<KVTx_VKCShadow>(color, opacity, radius, offset, spread);
  }

  std::shared_ptr<platform::uikit::Color> color;
  double opacity = 0;
  double radius = 0;
  double spread = 0;
  platform::coregraphics::Size offset;
};

// An immutable map from elevation to shadow. An elevation between two keys takes the next
// higher key's shadow, one above the largest the largest's, a negative one the smallest's.
class KVTx_VKCShadowsCollection {
 public:
  explicit KVTx_VKCShadowsCollection(std::map<double, std::shared_ptr<KVTx_VKCShadow>> shadows);
  // Null for an empty collection.
  std::shared_ptr<KVTx_VKCShadow> shadowForElevation(double elevation) const;
  // The insertion index of the elevation among the ordered keys.
  size_t indexInOrderedKeysOfGivenElevation(double elevation) const;
  const std::vector<double>& orderedKeys() const { return ordered_keys_; }

 private:
  std::map<double, std::shared_ptr<KVTx_VKCShadow>> shadows_;
  std::vector<double> ordered_keys_;
};

class KVTx_VKCShadowsCollectionBuilder {
 public:
  static std::shared_ptr<KVTx_VKCShadowsCollectionBuilder>
  builderWithShadow(std::shared_ptr<KVTx_VKCShadow> shadow, double elevation);
  // Replaces an entry for the same elevation.
  void addShadow(std::shared_ptr<KVTx_VKCShadow> shadow, double elevation);
  void addShadowsForElevations(const std::map<double, std::shared_ptr<KVTx_VKCShadow>>& shadows);
  std::shared_ptr<KVTx_VKCShadowsCollection> build() const;

 private:
  std::map<double, std::shared_ptr<KVTx_VKCShadow>> shadows_;
};

// The kit's table for elevations 0, 1, 3, 6, 8 and 12; one shared instance.
std::shared_ptr<KVTx_VKCShadowsCollection> VKCShadowsCollectionDefault();
// Black in dark appearance, else (0.235, 0.251, 0.263).
std::shared_ptr<platform::uikit::Color> VKCShadowColor();

// The path of the view's bounds and layer corner radius, grown by a positive spread (radius
// plus spread).
std::shared_ptr<platform::coregraphics::Path>
KVTx_VKCShadowPathForView(const platform::uikit::View& view, const KVTx_VKCShadow& shadow);
void KVTx_VKCConfigureShadowForView(platform::uikit::View& view, const KVTx_VKCShadow& shadow);
// The colour is resolved for the view's traits now; the path is used as given.
void VKCConfigureShadowForViewWithPath(platform::uikit::View& view, const KVTx_VKCShadow& shadow,
                                       std::shared_ptr<const platform::coregraphics::Path> path);

// The design system's shadow-path action is the view kit's.
using KVTx_V3KPendingBasicAnimationAction = ZJCSPendingBasicAnimationAction;
inline bool KVTx_V3KIsVKCShadowPathKey(std::string_view key) {
  return ZJCSIsVKCShadowPathKey(key);
}
inline std::shared_ptr<KVTx_V3KPendingBasicAnimationAction>
KVTx_V3KShadowPathActionForLayer(const std::shared_ptr<platform::quartzcore::Layer>& layer) {
  return ZJCSVKCShadowPathActionForLayer(layer);
}

// The white overlay's alpha for an elevation: 0 at 0 (and below), 5.11916 e^2 % below 1,
// 4.5 ln(e + 1) + 2 % from 1 on.
double VKCElevationOverlayAlpha(double elevation);
// White at that alpha over the colour. Null for a null colour; a pattern colour throws a
// KVTException named kGenericException.
std::shared_ptr<platform::uikit::Color>
KVTx_vkc_resolvedColorWithElevation(const std::shared_ptr<platform::uikit::Color>& color,
                                    double elevation);
// Resolved for the traits; the overlay only in dark appearance.
std::shared_ptr<platform::uikit::Color>
KVTx_vkc_resolvedColorWithTraitCollection(const std::shared_ptr<platform::uikit::Color>& color,
                                          const platform::uikit::TraitCollection& traits,
                                          double elevation);
