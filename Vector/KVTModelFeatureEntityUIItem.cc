/*
 * Turns clickable base-map features into tap items, decides whether a tap hits them and reports it
 * to a delegate. The factory picks a kind from the feature's type, and that kind then steers
 * priority, hit test and callback. Priority, rank and z-order are worked out once in the
 * constructor, whereas clickability is read again whenever the item is asked if it is enabled.
 * Items compare by kind and feature, so separate items made for one feature count as the same.
 */
#include "Vector/KVTModelFeatureEntityUIItem.h"

#include "Vector/KVTArea.h"
#include "Vector/KVTLine.h"
#include "Vector/KVTModelFeature.h"
#include "Vector/KVTPointFeature.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/point_util2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/vector/camera.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "sdk/utils/KVTEquality.h"
#include "tiles/KVTRenderOpInfo.h"

#include <algorithm>
#include <functional>

constinit const platform::foundation::ObjectClass KVTModelFeatureEntityUIItem::kClass{
    "KVTModelFeatureEntityUIItem", &platform::foundation::Object::kClass};

namespace {

// Class 8000 with preference 2: base-map points of interest, lines and areas.
constexpr uint32_t kBaseMapFeaturePriority = 8000 + (2u << 16);
// Equals 73536: the low 16 bits hold class 8000, the high 16 bits preference 1.
constexpr uint32_t kPointFeaturePriority = 8000 + (1u << 16);
constexpr uint32_t kDefaultPriority = 24000;

// Points of interest and model features answer clickability through separate classes, so both
// casts are tried. An object of another type counts as unclickable.
uint64_t ClickabilityOf(const platform::foundation::Object& feature) {
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(&feature)) {
    return poi->clickability() ? 1 : 0;
  }
  if (const auto* model = dynamic_cast<const KVTModelFeature*>(&feature)) {
    return model->clickability();
  }
  return 0;
}

}  // namespace

uint32_t
KVTModelFeatureEntityUIItem::tapPriorityForFeature(KVTModelFeatureItemKind kind,
                                                   const platform::foundation::Object& feature) {
  switch (kind) {
  case KVTModelFeatureItemKind::kPointOfInterest: {
    const auto* poi = dynamic_cast<const KVTPointOfInterest*>(&feature);
    // Incident is tested first, so a point that is also a search result gets 48000. Both numbers
    // are below 65536 and so carry preference 0.
    if (poi && poi->isIncident()) return 48000;
    if (poi && poi->isSearchResult()) return 24000;
    return kBaseMapFeaturePriority;
  }
  case KVTModelFeatureItemKind::kLine: {
    const auto* line = dynamic_cast<const KVTLine*>(&feature);
    const auto* imagery = line ? line->imageryCoverageMetadata() : nullptr;
    if (imagery && imagery->hasPreference()) {
      // The preference is a 16-bit field of the priority.
      const int32_t p = std::clamp<int32_t>(imagery->preference(), 0, 65535);
      // Preference 12 gives 7000 + 12 x 65536 = 793432. Without the clamp, 70000 would lose its
      // top bit in the shift and come out as preference 4464.
      return 7000 + (static_cast<uint32_t>(p) << 16);
    }
    return kBaseMapFeaturePriority;
  }
  case KVTModelFeatureItemKind::kArea:
    return kBaseMapFeaturePriority;
  case KVTModelFeatureItemKind::kPointFeature:
    return kPointFeaturePriority;
  case KVTModelFeatureItemKind::kFeature:
    return kDefaultPriority;
  }
  return kDefaultPriority;
}

std::shared_ptr<KVTModelFeatureEntityUIItem> KVTModelFeatureEntityUIItem::itemWithFeature(
    const std::shared_ptr<platform::foundation::Object>& feature) {
  // A feature that is unclickable now gets no item, even if it becomes clickable later; the caller
  // has to ask again.
  if (feature == nullptr || ClickabilityOf(*feature) == 0) return nullptr;
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(feature.get())) {
    // Points the kit injected itself answer taps through their own provider.
    if (poi->clientInjected()) return nullptr;
    return std::make_shared<KVTModelFeatureEntityUIItem>(KVTModelFeatureItemKind::kPointOfInterest,
                                                         feature);
  }
  const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
  if (model == nullptr) return nullptr;
  switch (model->type()) {
  case KVTFeatureTypeArea:
    return std::make_shared<KVTModelFeatureEntityUIItem>(KVTModelFeatureItemKind::kArea, feature);
  case KVTFeatureTypeLine:
    return std::make_shared<KVTModelFeatureEntityUIItem>(KVTModelFeatureItemKind::kLine, feature);
  case KVTFeatureTypePointGeometry:
    return std::make_shared<KVTModelFeatureEntityUIItem>(KVTModelFeatureItemKind::kPointFeature,
                                                         feature);
  default:
    return nullptr;
  }
}

// The kind is taken as given and not checked against the feature. A null feature leaves the
// default ordering and an item that is never enabled.
KVTModelFeatureEntityUIItem::KVTModelFeatureEntityUIItem(
    KVTModelFeatureItemKind kind, std::shared_ptr<platform::foundation::Object> feature)
    : kind_(kind), feature_(std::move(feature)) {
  if (feature_ == nullptr) return;
  // An unclickable feature keeps the default priority, and the priority is not recomputed if its
  // clickability changes later.
  if (ClickabilityOf(*feature_) != 0) {
    tapOrdering_.tapPriority =
        KVTEntityTapPriority::fromValue(tapPriorityForFeature(kind_, *feature_));
  }
  const KVTRenderOpInfo* info = nullptr;
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(feature_.get())) {
    info = poi->renderOpInfo().get();
    tapOrdering_.rank = poi->rank();
  } else if (const auto* model = dynamic_cast<const KVTModelFeature*>(feature_.get())) {
    info = model->renderOpInfo().get();
    tapOrdering_.rank = model->rank();
  }
  // Without render info the z-order stays at its default.
  if (info) tapOrdering_.zOrder = {info->zGrade(), info->zWithinGrade()};
}

bool KVTModelFeatureEntityUIItem::isEnabled() const {
  return feature_ != nullptr && ClickabilityOf(*feature_) != 0;
}

bool KVTModelFeatureEntityUIItem::isHitByTap(const kvtcore::model::WrappedFrustum2D& frustum,
                                             const platform::coregraphics::Rect&,
                                             platform::coregraphics::Point coords,
                                             const kvtcore::vector::Camera& camera) {
  const double pointX = coords.x, pointY = coords.y;
  switch (kind_) {
  case KVTModelFeatureItemKind::kPointFeature: {
    const auto* point = dynamic_cast<const KVTPointFeature*>(feature_.get());
    // A click radius of 0 means the point cannot be hit at all.
    if (point == nullptr || point->clickRadius() == 0) return false;
    const float depth = camera.GetSceneDepth(point->position(), true);
    // The radius shrinks with distance: at twice the camera's target distance the scale is 0.5, so
    // a radius of 20 becomes 10.
    float scale = camera.target_distance() / depth;
    // Written as a negation so that NaN is caught along with negative scales, for example from a
    // point behind the camera.
    if (!(scale >= 0)) scale = 0;
    const double radius = point->clickRadius() * scale;
    const auto screen = camera.GetScreenCoordinatesPt(point->position());
    const double dx = screen.x - pointX, dy = screen.y - pointY;
    // Comparing squares avoids a root, and the rim counts as a hit: offsets 6 and 8 against radius
    // 10 give 100 <= 100.
    return dx * dx + dy * dy <= radius * radius;
  }
  case KVTModelFeatureItemKind::kLine: {
    const auto* line = dynamic_cast<const KVTLine*>(feature_.get());
    if (line == nullptr) return false;
    const kvtcore::model::Rectangle2D box = frustum.UnwrappedBoundingBox();
    for (const auto& polyline : line->lines()) {
      // The bounds check spares distant polylines the test of each segment.
      if (polyline == nullptr || !polyline->bound2D().IntersectsRectangle2D(box)) continue;
      const auto& v = polyline->vertices();
      if (v.size() < 2) continue;
      for (size_t i = 1; i < v.size(); ++i) {
        // The first vertex needs no test of its own: if it lies inside, the first segment either
        // ends inside or crosses an edge.
        if (frustum.ContainsPoint(v[i])) return true;
        for (size_t e = 0; e < 4; ++e) {
          // Finds segments that cross the area with both ends outside it. The modulo closes the
          // quadrilateral, pairing corner 3 with corner 0.
          if (kvtcore::model::PointUtil2D::SegmentsIntersect(
                  v[i - 1], v[i], frustum.VertexAtIndex(e), frustum.VertexAtIndex((e + 1) % 4))) {
            return true;
          }
        }
      }
    }
    return false;
  }
  default:
    // Points of interest and areas are hit through their labels and ground triangles, which
    // this item does not hold.
    return false;
  }
}

void KVTModelFeatureEntityUIItem::wasTapped() {
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return;
  switch (kind_) {
  case KVTModelFeatureItemKind::kPointOfInterest:
    delegate->pointOfInterestWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kLine:
    delegate->lineWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kArea:
    delegate->areaWasTapped(*this, feature_);
    break;
  // The delegate interface has no callback for the remaining kinds, so their taps end here.
  default:
    break;
  }
}

bool KVTModelFeatureEntityUIItem::matchesTappableUIItem(
    const KVTEntityTappableUIItem& other) const {
  const auto* item = dynamic_cast<const KVTModelFeatureEntityUIItem*>(&other);
  // Tap items of other classes fail the cast and do not match.
  return item != nullptr && isEqual(item);
}

bool KVTModelFeatureEntityUIItem::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  const auto* item = dynamic_cast<const KVTModelFeatureEntityUIItem*>(other);
  if (item == nullptr || item->kind_ != kind_) return false;
  // Delegate and ordering play no part in equality; two items of one kind without features are
  // equal.
  return KVTAreEqualOrBothNil(feature_.get(), item->feature_.get());
}

size_t KVTModelFeatureEntityUIItem::hash() const {
  // Equal items have equal features and so equal hashes. Leaving out the kind can only add
  // collisions.
  return feature_ ? feature_->hash() : 0;
}
