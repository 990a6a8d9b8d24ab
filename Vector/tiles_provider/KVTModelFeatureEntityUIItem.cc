/*
 * Wraps a map feature or a placed label as something a tap can hit, and decides whether it was
 * hit, how it ranks against other hits and whom to tell. The factories reject what is not
 * clickable and choose a kind; one C++ class serves all kinds, and that kind then steers the class
 * object, priority, hit test and delegate call. The constructor derives the tap ordering from the
 * feature or its label, while snapshot items take it from the snapshot. A snapshot item points
 * into information owned by its own feature, so the two must stay together.
 */
#include "Vector/tiles_provider/KVTModelFeatureEntityUIItem.h"

#include "Vector/indoor/render_label.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles_provider/KVTLabelSnapshotPOI.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "model/geometry/frustum2d.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/triangle2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/vector/camera.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "sdk/utils/KVTEquality.h"
#include "tiles/KVTRenderOpInfo.h"

#include <algorithm>
#include <cmath>
#include <functional>

constinit const platform::foundation::ObjectClass KVTModelFeatureEntityUIItem::kClass{
    "KVTModelFeatureEntityUIItem", &platform::foundation::Object::kClass};

namespace {

using platform::foundation::ObjectClass;
// These class objects give each kind its own runtime class without a C++ subclass. All have the
// item's kClass as parent, which makes them siblings, and isEqual relies on that to keep different
// kinds apart.
constinit const ObjectClass kPointOfInterestUIItemClass{"KVTPointOfInterestUIItem",
                                                        &KVTModelFeatureEntityUIItem::kClass};
constinit const ObjectClass kCalloutEntityUIItemClass{"KVTCalloutEntityUIItem",
                                                      &KVTModelFeatureEntityUIItem::kClass};
constinit const ObjectClass kLineEntityUIItemClass{"KVTLineEntityUIItem",
                                                   &KVTModelFeatureEntityUIItem::kClass};
constinit const ObjectClass kAreaEntityUIItemClass{"KVTAreaEntityUIItem",
                                                   &KVTModelFeatureEntityUIItem::kClass};
constinit const ObjectClass kPointFeatureEntityUIItemClass{"KVTPointFeatureEntityUIItem",
                                                           &KVTModelFeatureEntityUIItem::kClass};
constinit const ObjectClass kPlacedLabelEntityUIItemClass{"KVTPlacedLabelEntityUIItem",
                                                          &KVTModelFeatureEntityUIItem::kClass};

// A priority holds a class in its low 16 bits and a preference in its high 16 bits. Values below
// 65536, such as this one, therefore have preference 0.
constexpr uint32_t kCalloutPriority = 56000;
constexpr uint32_t kLocationSharingPriority = 64000;
constexpr uint32_t kIncidentPriority = 48000;
// The feature type of callouts.
constexpr uint32_t kFeatureTypeCallout = 50;
// No tap target is smaller than a square of twice this many points.
constexpr float kCollisionHalfSidePt = 22;
constexpr float kRadiansPerDegree = 0.017453292f;

// Class 8000 with preference 2: base-map points of interest, lines and areas.
constexpr uint32_t kBaseMapFeaturePriority = 8000 + (2u << 16);
// Same class as the base-map features but preference 1: 8000 + 65536 = 73536, against 8000 +
// 131072 = 139072 for them.
constexpr uint32_t kPointFeaturePriority = 8000 + (1u << 16);
constexpr uint32_t kDefaultPriority = 24000;

// Zero means the feature takes no taps. A point of interest is reduced to 0 or 1, a model feature
// gives its own value, and an object of neither type gives 0, so callers should compare with zero
// and not with one.
uint64_t ClickabilityOf(const platform::foundation::Object& feature) {
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(&feature)) {
    return poi->clickability() ? 1 : 0;
  }
  if (const auto* model = dynamic_cast<const KVTModelFeature*>(&feature)) {
    return model->clickability();
  }
  return 0;
}

// The z ordering and rank of the feature a label shows; zeros when it shows none.
void SetLabelOrder(const kvtcore::vector::LabelableFeature* labelable,
                   KVTEntityTapOrdering* ordering) {
  const KVTRenderOpInfo* info = nullptr;
  int16_t rank = 0;
  if (const auto* poi = dynamic_cast<const kvtcore::vector::POILabelableFeature*>(labelable)) {
    if (poi->point_of_interest()) {
      info = poi->point_of_interest()->renderOpInfo().get();
      rank = poi->point_of_interest()->rank();
    }
  } else if (const auto* line =
                 dynamic_cast<const kvtcore::vector::LineLabelableFeature*>(labelable)) {
    if (line->line_label) {
      info = line->line_label->renderOpInfo().get();
      rank = line->line_label->rank();
    }
  }
  // Both fields are written on every path, so an ordering set earlier is replaced by zeros when
  // the label shows no known feature.
  ordering->zOrder = info ? std::pair{info->zGrade(), info->zWithinGrade()} : std::pair{0, 0u};
  ordering->rank = rank;
}

uint32_t PlacedLabelPriority(const KVTLabelSnapshotPOI& poi) {
  // A snapshot's point of interest is always of the point-of-interest type.
  if (poi.isLocationSharing()) return kLocationSharingPriority;
  // Incident is tested before search result, so a label that is both gets 48000 and not 24000.
  // tapPriorityForFeature keeps the same order for points of interest.
  if (poi.isIncident()) return kIncidentPriority;
  if (poi.isSearchResult()) return kDefaultPriority;
  return kBaseMapFeaturePriority;
}

// Converts origin and size to the two corners: origin (10, 20) with size 30 by 40 becomes (10, 20)
// to (40, 60). The sums are taken before narrowing to float.
kvtcore::model::Rectangle2f ToRectangle(const platform::coregraphics::Rect& r) {
  return kvtcore::model::Rectangle2f(static_cast<float>(r.origin.x), static_cast<float>(r.origin.y),
                                     static_cast<float>(r.origin.x + r.size.width),
                                     static_cast<float>(r.origin.y + r.size.height));
}

// The rectangle grown to hold the collision square around its centre.
kvtcore::model::Rectangle2f WithCollisionSquare(const kvtcore::model::Rectangle2f& r,
                                                float halfSide) {
  const kvtcore::math::Vector2f centre{(r.min_point().x + r.max_point().x) / 2,
                                       (r.min_point().y + r.max_point().y) / 2};
  const kvtcore::model::Rectangle2f square(centre, halfSide);
  // Both axes must hold the square, otherwise the union is taken. With a half side of 44, a box
  // from (0, 0) to (200, 20) has the square (56, -34) to (144, 54), so it keeps its width and
  // grows to (0, -34) to (200, 54).
  const bool holdsSquare =
      r.min_point().x <= square.min_point().x && r.min_point().y <= square.min_point().y &&
      square.max_point().x <= r.max_point().x && square.max_point().y <= r.max_point().y;
  return holdsSquare ? r : r.UnionWithRectangle(square);
}

// Replaces each newline with a backslash and the letter n, so that a title of several lines stays
// on one line in description().
std::string EscapedNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

const platform::foundation::ObjectClass& KVTModelFeatureEntityUIItem::objectClass() const {
  // There is no default case, so a compiler with switch warnings on points out a kind added
  // without a class object. The plain feature kind uses the parent class.
  switch (kind_) {
  case KVTModelFeatureItemKind::kPointOfInterest:
    return kPointOfInterestUIItemClass;
  case KVTModelFeatureItemKind::kCallout:
    return kCalloutEntityUIItemClass;
  case KVTModelFeatureItemKind::kLine:
    return kLineEntityUIItemClass;
  case KVTModelFeatureItemKind::kArea:
    return kAreaEntityUIItemClass;
  case KVTModelFeatureItemKind::kPointFeature:
    return kPointFeatureEntityUIItemClass;
  case KVTModelFeatureItemKind::kPlacedLabel:
    return kPlacedLabelEntityUIItemClass;
  case KVTModelFeatureItemKind::kFeature:
    break;
  }
  return kClass;
}

// The kind selects the rule and the feature refines it. A feature that does not match its kind is
// not an error: the cast gives null and the kind's fallback is returned, which for a placed label
// is 0.
uint32_t
KVTModelFeatureEntityUIItem::tapPriorityForFeature(KVTModelFeatureItemKind kind,
                                                   const platform::foundation::Object& feature) {
  switch (kind) {
  case KVTModelFeatureItemKind::kPointOfInterest: {
    const auto* poi = dynamic_cast<const KVTPointOfInterest*>(&feature);
    // The order matters for a point that is both an incident and a search result: it ranks as an
    // incident.
    if (poi && poi->isIncident()) return kIncidentPriority;
    if (poi && poi->isSearchResult()) return kDefaultPriority;
    return kBaseMapFeaturePriority;
  }
  case KVTModelFeatureItemKind::kCallout:
    return kCalloutPriority;
  case KVTModelFeatureItemKind::kLine: {
    const auto* line = dynamic_cast<const KVTLine*>(&feature);
    const auto* imagery = line ? line->imageryCoverageMetadata() : nullptr;
    if (imagery && imagery->hasPreference()) {
      // The preference is a 16-bit field of the priority.
      const int32_t p = std::clamp<int32_t>(imagery->preference(), 0, 65535);
      // Preference 2 gives 7000 + 131072 = 138072. The clamp keeps the shift inside 32 bits: at
      // the upper end, 65535, the result is 4294908760 and still fits, whereas 65536 would be
      // shifted out entirely and a negative value would turn into a huge preference.
      return 7000 + (static_cast<uint32_t>(p) << 16);
    }
    return kBaseMapFeaturePriority;
  }
  case KVTModelFeatureItemKind::kArea:
    return kBaseMapFeaturePriority;
  case KVTModelFeatureItemKind::kPointFeature:
    return kPointFeaturePriority;
  case KVTModelFeatureItemKind::kPlacedLabel: {
    const auto* poi = dynamic_cast<const KVTLabelSnapshotPOI*>(&feature);
    return poi ? PlacedLabelPriority(*poi) : 0;
  }
  case KVTModelFeatureItemKind::kFeature:
    return kDefaultPriority;
  }
  return kDefaultPriority;
}

// Chooses the kind from the feature's dynamic type, and for model features from their type number.
// Returns null for a null or unclickable feature and for types without a kind here, so callers
// must expect no item. The label is handed on just for points of interest and callouts, whose hit
// test asks the label; areas, lines and point features are tested by their own geometry.
std::shared_ptr<KVTModelFeatureEntityUIItem> KVTModelFeatureEntityUIItem::itemWithFeature(
    const std::shared_ptr<platform::foundation::Object>& feature,
    std::shared_ptr<kvtcore::vector::RenderLabel> label) {
  if (feature == nullptr || ClickabilityOf(*feature) == 0) return nullptr;
  using Kind = KVTModelFeatureItemKind;
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(feature.get())) {
    // Points the kit injected itself answer taps through their own provider.
    if (poi->clientInjected()) return nullptr;
    return initWithFeature(Kind::kPointOfInterest, feature, std::move(label));
  }
  const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
  if (model == nullptr) return nullptr;
  switch (model->type()) {
  case KVTFeatureTypeArea:
    return initWithFeature(Kind::kArea, feature);
  case KVTFeatureTypeLine:
    return initWithFeature(Kind::kLine, feature);
  case KVTFeatureTypePointGeometry:
    return initWithFeature(Kind::kPointFeature, feature);
  case kFeatureTypeCallout:
    return initWithFeature(Kind::kCallout, feature, std::move(label));
  default:
    return nullptr;
  }
}

// Returns null when the point of interest built from the snapshot information is not clickable.
std::shared_ptr<KVTModelFeatureEntityUIItem>
KVTModelFeatureEntityUIItem::itemWithSnapshot(const LabelSnapshotInfo& info,
                                              int32_t pointLabelScalingBehavior) {
  return initWithSnapshot(info, pointLabelScalingBehavior);
}

std::shared_ptr<KVTModelFeatureEntityUIItem>
KVTModelFeatureEntityUIItem::initWithFeature(KVTModelFeatureItemKind kind,
                                             std::shared_ptr<platform::foundation::Object> feature,
                                             std::shared_ptr<kvtcore::vector::RenderLabel> label) {
  // Items have to be owned by a shared_ptr, because the accessibility focus methods recover one
  // through weak_from_this.
  return std::make_shared<KVTModelFeatureEntityUIItem>(Private{}, kind, std::move(feature),
                                                       std::move(label));
}

std::shared_ptr<KVTModelFeatureEntityUIItem> KVTModelFeatureEntityUIItem::initWithFeature(
    KVTModelFeatureItemKind kind, std::shared_ptr<platform::foundation::Object> feature,
    std::shared_ptr<kvtcore::vector::RenderLabel> label, const KVTEntityTapOrdering& tapOrdering) {
  auto item = initWithFeature(kind, std::move(feature), std::move(label));
  // Replaces the whole ordering the constructor derived, the tap priority included, so the caller
  // must supply all of its fields.
  item->tapOrdering_ = tapOrdering;
  return item;
}

std::shared_ptr<KVTModelFeatureEntityUIItem>
KVTModelFeatureEntityUIItem::initWithSnapshot(const LabelSnapshotInfo& info,
                                              int32_t pointLabelScalingBehavior) {
  // The point of interest makes its own copy of the information. Everything below reads that copy,
  // so the caller's argument may go away after the call.
  auto poi = KVTLabelSnapshotPOI::initWithLabelSnapshotInfo(info);
  if (!poi->clickability()) return nullptr;
  auto item = initWithFeature(KVTModelFeatureItemKind::kPlacedLabel, poi);
  const LabelSnapshotInfo& held = poi->snapshotInfoRef();
  // This raw pointer stays valid because feature_ shares ownership of the point of interest that
  // contains the copy. Pointing at the info argument instead would leave it dangling.
  item->snapshotInfo_ = &held;
  item->pointLabelScalingBehavior_ = pointLabelScalingBehavior;
  // The constructor took rank and z order from the point of interest, whose rank is a fixed 0. The
  // snapshot's values replace them here, while the tap priority from the constructor is kept.
  item->tapOrdering_.zOrder = {held.z_grade, held.z_within_grade};
  item->tapOrdering_.rank = held.rank;
  return item;
}

// Derives the tap ordering once, so later changes in the feature do not reach it. A null feature
// leaves the ordering at its defaults, even if a label was given.
KVTModelFeatureEntityUIItem::KVTModelFeatureEntityUIItem(
    Private, KVTModelFeatureItemKind kind, std::shared_ptr<platform::foundation::Object> feature,
    std::shared_ptr<kvtcore::vector::RenderLabel> label)
    : kind_(kind), feature_(std::move(feature)), label_(std::move(label)) {
  if (feature_ == nullptr) return;
  // An unclickable feature keeps the default priority; isEnabled() reports such an item as
  // disabled.
  if (ClickabilityOf(*feature_) != 0) {
    tapOrdering_.tapPriority =
        KVTEntityTapPriority::fromValue(tapPriorityForFeature(kind_, *feature_));
  }
  // With a label, z order and rank come from the feature the label shows, and the item's own
  // feature is not consulted for them.
  if (label_) {
    SetLabelOrder(label_->labelable_feature(), &tapOrdering_);
    return;
  }
  const KVTRenderOpInfo* info = nullptr;
  if (const auto* poi = dynamic_cast<const KVTPointOfInterest*>(feature_.get())) {
    info = poi->renderOpInfo().get();
    tapOrdering_.rank = poi->rank();
  } else if (const auto* model = dynamic_cast<const KVTModelFeature*>(feature_.get())) {
    info = model->renderOpInfo().get();
    tapOrdering_.rank = model->rank();
  }
  // Without render information the z order keeps its default, although the rank above has already
  // been taken.
  if (info) tapOrdering_.zOrder = {info->zGrade(), info->zWithinGrade()};
}

// Asks the feature on each call instead of remembering the answer from construction.
bool KVTModelFeatureEntityUIItem::isEnabled() const {
  return feature_ != nullptr && ClickabilityOf(*feature_) != 0;
}

void KVTModelFeatureEntityUIItem::accessibilityElementDidBecomeFocused() {
  auto container = accessibilityContainer();
  // The strong reference keeps the item alive while the container handles the call. If no
  // shared_ptr owns the item, the lock gives null and nothing is reported.
  auto me = std::static_pointer_cast<KVTModelFeatureEntityUIItem>(weak_from_this().lock());
  if (container != nullptr && me != nullptr) container->accessibilityElementDidBecomeFocused(me);
}

void KVTModelFeatureEntityUIItem::accessibilityElementDidLoseFocus() {
  auto container = accessibilityContainer();
  auto me = std::static_pointer_cast<KVTModelFeatureEntityUIItem>(weak_from_this().lock());
  if (container != nullptr && me != nullptr) container->accessibilityElementDidLoseFocus(me);
}

// Each kind reads different arguments: point features use coords in points, lines the frustum,
// areas both of these, and the label-based kinds the rectangle in pixels. All four must therefore
// describe the same tap and the same camera.
bool KVTModelFeatureEntityUIItem::isHitByTap(const kvtcore::model::WrappedFrustum2D& frustum,
                                             const platform::coregraphics::Rect& rectanglePx,
                                             platform::coregraphics::Point coords,
                                             const kvtcore::vector::Camera& camera) {
  const double pointX = coords.x, pointY = coords.y;
  switch (kind_) {
  case KVTModelFeatureItemKind::kPointFeature: {
    const auto* point = dynamic_cast<const KVTPointFeature*>(feature_.get());
    // A click radius of zero means the point feature cannot be hit, even by a tap exactly on it.
    if (point == nullptr || point->clickRadius() == 0) return false;
    const float depth = camera.GetSceneDepth(point->position(), true);
    // The radius shrinks with distance: at the camera's target distance the scale is 1, at twice
    // that depth 0.5, so a radius of 20 becomes 10.
    float scale = camera.target_distance() / depth;
    // Written as a negation so that it catches NaN as well as negative values; a plain test for
    // less than zero would let NaN through.
    if (!(scale >= 0)) scale = 0;
    const double radius = point->clickRadius() * scale;
    const auto screen = camera.GetScreenCoordinatesPt(point->position());
    const double dx = screen.x - pointX, dy = screen.y - pointY;
    // Compares squares to avoid a square root, with the rim included: offsets of 6 and 8 give 100,
    // which hits a radius of 10.
    return dx * dx + dy * dy <= radius * radius;
  }
  case KVTModelFeatureItemKind::kLine: {
    const auto* line = dynamic_cast<const KVTLine*>(feature_.get());
    if (line == nullptr) return false;
    const kvtcore::model::Rectangle2D box = frustum.UnwrappedBoundingBox();
    for (const auto& polyline : line->lines()) {
      // A cheap rejection by bounding box, before the segments of the polyline are tested one by
      // one.
      if (polyline == nullptr || !polyline->bound2D().IntersectsRectangle2D(box)) continue;
      const auto& v = polyline->vertices();
      if (v.size() < 2) continue;
      // The first vertex needs no containment test of its own. If it lies inside the frustum, then
      // either the second vertex does too and is found here, or the segment between them crosses
      // an edge and is found below.
      for (size_t i = 1; i < v.size(); ++i) {
        if (frustum.ContainsPoint(v[i])) return true;
        for (size_t e = 0; e < 4; ++e) {
          // Catches a segment that passes through the frustum with both ends outside. The modulo
          // joins corner 3 back to corner 0, closing the four-sided outline.
          if (kvtcore::model::PointUtil2D::SegmentsIntersect(
                  v[i - 1], v[i], frustum.VertexAtIndex(e), frustum.VertexAtIndex((e + 1) % 4))) {
            return true;
          }
        }
      }
    }
    return false;
  }
  case KVTModelFeatureItemKind::kArea:
    return isAreaHitByTap(frustum, coords, camera);
  case KVTModelFeatureItemKind::kPlacedLabel:
    return isPlacedLabelHitByTap(rectanglePx, camera);
  case KVTModelFeatureItemKind::kFeature:
  case KVTModelFeatureItemKind::kPointOfInterest:
  case KVTModelFeatureItemKind::kCallout:
    break;
  }
  // Points of interest and callouts are drawn as labels: the label knows its own shape.
  return label_ != nullptr && label_->IsHitByTap(ToRectangle(rectanglePx));
}

// Computes the bounds on first use and keeps them in areaBounds_, which counts as unset until it
// has both width and height. The returned reference is to that member, so it must not outlive the
// item. An item that holds no area gets the member back unchanged.
const kvtcore::model::Rectangle2D& KVTModelFeatureEntityUIItem::getAreaIndexedTriangleListBounds() {
  const auto& lo = areaBounds_.min_point();
  const auto& hi = areaBounds_.max_point();
  if (!(lo.x() < hi.x() && lo.y() < hi.y())) {
    const auto* area = dynamic_cast<const KVTArea*>(feature_.get());
    if (area != nullptr) areaBounds_ = area->indexedTriangleList()->BoundingRectangle();
  }
  return areaBounds_;
}

bool KVTModelFeatureEntityUIItem::isAreaHitByTap(const kvtcore::model::WrappedFrustum2D& frustum,
                                                 platform::coregraphics::Point coords,
                                                 const kvtcore::vector::Camera& camera) {
  const auto* area = dynamic_cast<const KVTArea*>(feature_.get());
  if (area == nullptr) return false;
  bool onGround = false;
  // The tap is tested as a single point on the ground plane; a tap with no such point cannot hit
  // an area.
  const kvtcore::model::Point2D ground = camera.GetGroundPlaneCoordinatesPt(
      {static_cast<float>(coords.x), static_cast<float>(coords.y)}, &onGround);
  if (!onGround) return false;
  // Skips the walk over the triangles when the mesh's bounds lie away from the tapped region.
  if (!frustum.UnwrappedBoundingBox().IntersectsRectangle2D(getAreaIndexedTriangleListBounds())) {
    return false;
  }
  const kvtcore::model::IndexedTriangleList2D& mesh = *area->indexedTriangleList();
  const auto& v = mesh.vertices();
  const auto& idx = mesh.indices();
  // Three indices make one triangle, and the bound drops an incomplete last group: with 7 indices
  // the loop runs for 0 and 3 and leaves the seventh unread.
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    // Indices are checked before they are used on the vertex array. One bad index drops its own
    // triangle, and the search goes on with the next.
    if (!mesh.IsValidIndex(idx[i]) || !mesh.IsValidIndex(idx[i + 1]) ||
        !mesh.IsValidIndex(idx[i + 2])) {
      continue;
    }
    const kvtcore::model::Triangle2D triangle(v[static_cast<size_t>(idx[i])],
                                              v[static_cast<size_t>(idx[i + 1])],
                                              v[static_cast<size_t>(idx[i + 2])]);
    if (triangle.ContainsPoint(ground)) return true;
  }
  return false;
}

float KVTModelFeatureEntityUIItem::getScaleForCamera(const kvtcore::vector::Camera& camera) const {
  float perspective = 1;
  // Scaling behaviour 1 makes the label shrink with depth; other values keep its size on screen.
  // With a target distance of 500, a depth of 1000, a render scale of 1 and a target scale of 2
  // the result is 1 instead of 2.
  if (pointLabelScalingBehavior_ == 1 && snapshotInfo_ != nullptr) {
    perspective =
        camera.target_distance() / camera.GetSceneDepth(snapshotInfo_->world_anchor, true);
    // Negative values and NaN become 0, for which getTappableBoundsForCamera returns no
    // rectangles, so the label cannot be hit.
    if (!(perspective >= 0)) perspective = 0;
  }
  return perspective * camera.render_scale() * camera.render_target()->scale();
}

std::optional<kvtcore::math::Matrix4f>
KVTModelFeatureEntityUIItem::getRotationMatrix(const kvtcore::vector::Camera& camera) const {
  // An empty result means the label is not rotated, and the bounds are then used as they are. The
  // snapshot keeps the angle in degrees, hence the conversion: 90 becomes about 1.5708.
  if (snapshotInfo_ == nullptr || !snapshotInfo_->rotation) return std::nullopt;
  return kvtcore::vector::ComputeRotationMatrix(camera, snapshotInfo_->world_anchor,
                                                *snapshotInfo_->rotation * kRadiansPerDegree);
}

// Turns the snapshot's element boxes, which are relative to the label's anchor, into screen
// rectangles in pixels. A box from (-10, -5) to (10, 5) at scale 2 with the anchor at (100, 200)
// becomes (80, 190) to (120, 210) before the collision square is added.
std::vector<kvtcore::model::Rectangle2f> KVTModelFeatureEntityUIItem::getTappableBoundsForCamera(
    const kvtcore::vector::Camera& camera, const kvtcore::math::Vector2f& screenAnchor, float scale,
    const std::optional<kvtcore::math::Matrix4f>& rotationMatrix) const {
  std::vector<kvtcore::model::Rectangle2f> bounds;
  // A label too small to see takes no taps (and its boxes would all collapse to a point).
  if (snapshotInfo_ == nullptr || !(std::fabs(scale) >= 0x1p-52f)) return bounds;
  // The minimum size is given in points, so it is converted with the target's scale: 22 points at
  // scale 2 are 44 pixels. The label's own scale is left out, which keeps a small label easy to
  // hit.
  const float halfSide = kCollisionHalfSidePt * camera.render_target()->scale();
  bounds.reserve(snapshotInfo_->element_boxes.size());
  for (const kvtcore::model::Rectangle2f& box : snapshotInfo_->element_boxes) {
    kvtcore::model::Rectangle2f r(box.min_point().x * scale, box.min_point().y * scale,
                                  box.max_point().x * scale, box.max_point().y * scale);
    // The splatted calculation receives the world anchor itself, so its result is not shifted by
    // the screen anchor as in the other branch. A box for which it gives no result is left out,
    // and the remaining boxes still count.
    if (snapshotInfo_->splatted) {
      auto splatted = kvtcore::vector::CalculateBoundsForSplattedLabel(
          snapshotInfo_->world_anchor, snapshotInfo_->rotation.value_or(0), camera, r);
      if (!splatted) continue;
      r = *splatted;
    } else {
      // Rotation has to come before the shift: the box is still relative to the anchor here, so it
      // turns about the anchor and not about the corner of the screen.
      if (rotationMatrix) r = kvtcore::vector::CalculateBoundsForRotatedLabel(r, *rotationMatrix);
      r = kvtcore::model::Rectangle2f(
          r.min_point().x + screenAnchor.x, r.min_point().y + screenAnchor.y,
          r.max_point().x + screenAnchor.x, r.max_point().y + screenAnchor.y);
    }
    // Applied to each box after all transforms, so the minimum holds for the rectangle as it lies
    // on the screen.
    bounds.push_back(WithCollisionSquare(r, halfSide));
  }
  return bounds;
}

// Tests the centre of the tap rectangle rather than its whole extent, since the collision square
// already widens each box. Origin (90, 190) with size 20 by 20 tests the point (100, 200).
bool KVTModelFeatureEntityUIItem::isPlacedLabelHitByTap(
    const platform::coregraphics::Rect& rectanglePx, const kvtcore::vector::Camera& camera) const {
  if (snapshotInfo_ == nullptr) return false;
  const float scale = getScaleForCamera(camera);
  bool projected = false;
  const kvtcore::math::Vector2f anchor =
      camera.GetScreenCoordinatesPx(snapshotInfo_->world_anchor, &projected);
  // An anchor that cannot be projected has no usable screen position, so the label counts as
  // missed.
  if (!projected) return false;
  const kvtcore::math::Vector2f centre{
      static_cast<float>(rectanglePx.origin.x + rectanglePx.size.width / 2),
      static_cast<float>(rectanglePx.origin.y + rectanglePx.size.height / 2)};
  for (const auto& r :
       getTappableBoundsForCamera(camera, anchor, scale, getRotationMatrix(camera))) {
    if (r.ContainsPoint(centre)) return true;
  }
  return false;
}

void KVTModelFeatureEntityUIItem::wasTapped() {
  // The delegate is held weakly; the lock keeps it alive during the callback, and a tap after it
  // has gone is dropped.
  auto delegate = delegate_.lock();
  if (delegate == nullptr) return;
  switch (kind_) {
  case KVTModelFeatureItemKind::kPointOfInterest:
  // A placed label's feature is itself a point of interest, so both kinds share one callback and
  // the delegate need not tell them apart.
  case KVTModelFeatureItemKind::kPlacedLabel:
    delegate->entityUIItemPointOfInterestWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kCallout:
    delegate->entityUIItemCalloutWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kLine:
    delegate->entityUIItemLineWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kArea:
    delegate->entityUIItemAreaWasTapped(*this, feature_);
    break;
  case KVTModelFeatureItemKind::kFeature:
  case KVTModelFeatureItemKind::kPointFeature:
    break;
  }
}

// Items of another C++ class never match; otherwise the answer is that of isEqual.
bool KVTModelFeatureEntityUIItem::matchesTappableUIItem(
    const KVTEntityTappableUIItem& other) const {
  const auto* item = dynamic_cast<const KVTModelFeatureEntityUIItem*>(&other);
  return item != nullptr && isEqual(item);
}

bool KVTModelFeatureEntityUIItem::isEqual(const platform::foundation::Object* other) const {
  if (other == this) return true;
  const auto* item = dynamic_cast<const KVTModelFeatureEntityUIItem*>(other);
  if (item == nullptr) return false;
  // One class must descend from the other. A line item and an area item are siblings and so
  // differ, while a plain feature item, which has the parent class, may still equal an item of a
  // more specific kind.
  if (!objectClass().isSubclassOf(item->objectClass()) &&
      !item->objectClass().isSubclassOf(objectClass())) {
    return false;
  }
  // Labels are compared by identity, features by their own equality.
  if (label_ != item->label_) return false;
  if (!KVTAreEqualOrBothNil(feature_.get(), item->feature_.get())) return false;
  if ((snapshotInfo_ == nullptr) != (item->snapshotInfo_ == nullptr)) return false;
  // Compared by value, because each item points into the copy held by its own point of interest,
  // and two items for the same label would have different addresses.
  return snapshotInfo_ == nullptr || *snapshotInfo_ == *item->snapshotInfo_;
}

// Built from the label address and the snapshot information, both of which isEqual compares too.
// The feature is left out, so items that differ just in their feature share a hash and isEqual has
// to separate them.
size_t KVTModelFeatureEntityUIItem::hash() const {
  const size_t labelAddress = reinterpret_cast<size_t>(label_.get());
  if (snapshotInfo_ == nullptr) return labelAddress;
  return labelAddress ^ (snapshotInfo_->Hash() * 31);
}

std::string KVTModelFeatureEntityUIItem::placeTitle() const {
  // A placed label also gets an empty title here, although its feature is a point of interest with
  // a name; placeCoordinate() draws the same line.
  if (kind_ != KVTModelFeatureItemKind::kPointOfInterest) return {};
  const auto* poi = dynamic_cast<const KVTPointOfInterest*>(feature_.get());
  return poi ? poi->name() : std::string();
}

platform::corelocation::LocationCoordinate2D KVTModelFeatureEntityUIItem::placeCoordinate() const {
  const auto* poi = kind_ == KVTModelFeatureItemKind::kPointOfInterest
                        ? dynamic_cast<const KVTPointOfInterest*>(feature_.get())
                        : nullptr;
  // The invalid coordinate signals that there is no place, and description() checks for it.
  if (poi == nullptr) return kLocationCoordinate2DInvalid;
  return KVTPoint2DToCLCoordinate(poi->location());
}

std::string KVTModelFeatureEntityUIItem::description() const {
  const platform::corelocation::LocationCoordinate2D c = placeCoordinate();
  std::string coordinate;
  // One differing component is enough to print the coordinate, so a real place that shares a
  // single value with the invalid coordinate is still shown.
  if (c.latitude != kLocationCoordinate2DInvalid.latitude ||
      c.longitude != kLocationCoordinate2DInvalid.longitude) {
    coordinate = kvtcore::utils::kvtutils::StringPrintf(" @(%.10g,%.10g)", c.latitude, c.longitude);
  }
  // The temporary strings behind the c_str() calls live until the whole call has returned, so the
  // pointers stay valid while the text is formatted.
  return kvtcore::utils::kvtutils::StringPrintf(
      "<%s[%p]:%s%s %s>", std::string(objectClass().name).c_str(), static_cast<const void*>(this),
      coordinate.c_str(), EscapedNewlines(placeTitle()).c_str(),
      feature_ ? feature_->description().c_str() : "(null)");
}
