/*
 * Decides whether a tap hits an overlay item and reports the hit to the item's provider. Each kind
 * of item answers isHitByTap with geometry in world coordinates: polylines compare vertices and
 * segments with the tap area, while polygons and ground overlays with bounds go through
 * polygonOverlapsFrustum. A tap that is delivered arrives in wasTapped, which passes the item's
 * identifier to KVTMarkupProvider::itemTapped. Items share ownership of their shapes but hold the
 * provider weakly.
 */
#include "Vector/overlays/KVTMarkupTapItem.h"

#include "Vector/markup/KVTIconDrawStyle.h"
#include "Vector/markup/KVTPolygon2D.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "model/geometry/point_util2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/utils/view_utils.h"
#include "renderer/vector/camera.h"

#include <cmath>
#include <limits>

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::model::WrappedFrustum2D;

namespace kvt_markup_tap_item {

// The width of the world in world units: adding or subtracting it moves an x coordinate by one
// full turn to the same place.
constexpr int64_t kWorld = int64_t{1} << 30;

// A cheap first test. Boxes can meet where the shapes do not, so true only means that the exact
// test is needed.
bool AreaBoxMeets(const WrappedFrustum2D& area, const Rectangle2D& bounds) {
  return area.BoundingBox().IntersectsRectangle2D(bounds);
}

}  // namespace kvt_markup_tap_item

using namespace kvt_markup_tap_item;

// The ordering takes the low 32 bits of the identifier, while item_id_ keeps all 64 for reporting.
// Identifiers that differ by a multiple of 4294967296 therefore share the same ordering value.
KVTMarkupTapItem::KVTMarkupTapItem(uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider,
                                   KVTEntityTapPriority tapPriority)
    : item_id_(itemID),
      provider_(std::move(provider)), tap_ordering_{
                                          tapPriority, {0, static_cast<uint32_t>(itemID)}, 0} {}

void KVTMarkupTapItem::wasTapped() {
  // If the provider is gone the tap has no effect.
  if (auto provider = provider_.lock()) provider->itemTapped(item_id_);
}

// Moves the tap area into the polygon's own coordinates, which are relative to its origin, and
// tests it there in three copies one world width apart. A single overlapping copy is a hit.
bool KVTMarkupTapItem::polygonOverlapsFrustum(const KVTPolygon2D& polygon,
                                              const WrappedFrustum2D& area) {
  const Point2D origin = polygon.origin();
  const std::unique_ptr<kvtcore::model::Region2D> plain = area.UnwrappedRegion();
  const Rectangle2D box = area.UnwrappedBoundingBox();
  // Polygon and tap may be neighbours across the edge where x wraps. With the origin at x =
  // 536870000 and a tap at -536870900, the plain difference is -1073740900; adding kWorld gives
  // 924, the true distance.
  for (const int64_t shift : {-kWorld, int64_t{0}, kWorld}) {
    const int64_t low = int64_t{box.min_point().x()} - origin.x() + shift;
    const int64_t high = int64_t{box.max_point().x()} - origin.x() + shift;
    // The box encloses the corners, so this check covers the x casts below. A copy that does not
    // fit an int32 is skipped, and the others are still tried.
    if (low < std::numeric_limits<int32_t>::min() || high > std::numeric_limits<int32_t>::max()) {
      continue;
    }
    Point2D corners[4];
    for (size_t i = 0; i < 4; ++i) {
      const Point2D c = plain->VertexAtIndex(i);
      corners[i] = Point2D(static_cast<int32_t>(int64_t{c.x()} - origin.x() + shift),
                           static_cast<int32_t>(int64_t{c.y()} - origin.y()));
    }
    // As whole world units: in a contour list's single precision, a tap a few units across
    // half a world from the polygon's origin would lose its area.
    if (polygon.overlapsRing(corners)) return true;
  }
  return false;
}

// bounds_ is computed from polyline_, as the parameter has been moved from by then. Members are
// initialised in the order of their declaration, so polyline_ must stay declared ahead of bounds_.
KVTMarkupPolylineTapItem::KVTMarkupPolylineTapItem(uint64_t itemID,
                                                   std::weak_ptr<KVTMarkupProvider> provider,
                                                   KVTEntityTapPriority tapPriority,
                                                   std::shared_ptr<KVTPolyline2D> polyline)
    : KVTMarkupTapItem(itemID, std::move(provider), tapPriority), polyline_(std::move(polyline)),
      bounds_(polyline_ != nullptr ? polyline_->bound2D() : Rectangle2D()) {}

// Static, with the bounds passed in, so that the item for several polylines can use it for each of
// its lines.
bool KVTMarkupPolylineTapItem::PolylineHit(const KVTPolyline2D* polyline, const Rectangle2D& bounds,
                                           const WrappedFrustum2D& area) {
  if (polyline == nullptr || !AreaBoxMeets(area, bounds)) return false;
  const std::vector<Point2D>& v = polyline->vertices();
  const size_t segments = area.NumberOfSegments();
  // Starting at 1 misses no hit on a line of two or more vertices: if vertex 0 lies inside the
  // area, then either vertex 1 does too or the segment between them crosses an edge. The edge test
  // also catches a segment that passes through with both ends outside. A line with fewer than two
  // vertices is never hit.
  for (size_t i = 1; i < v.size(); ++i) {
    if (area.ContainsPoint(v[i])) return true;
    for (size_t s = 0; s < segments; ++s) {
      const kvtcore::model::Segment2D edge = area.SegmentAtIndex(s);
      if (kvtcore::model::PointUtil2D::SegmentsIntersect(v[i - 1], v[i], edge.start, edge.end)) {
        return true;
      }
    }
  }
  return false;
}

bool KVTMarkupPolylineTapItem::isHitByTap(
    const WrappedFrustum2D& area, const platform::coregraphics::Rect&, platform::coregraphics::Point,
    const kvtcore::vector::Camera&) {
  return PolylineHit(polyline_.get(), bounds_, area);
}

KVTMarkupPolylinesTapItem::KVTMarkupPolylinesTapItem(
    uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider, KVTEntityTapPriority tapPriority,
    std::vector<std::shared_ptr<KVTPolyline2D>> polylines)
    : KVTMarkupTapItem(itemID, std::move(provider), tapPriority), polylines_(std::move(polylines)) {
  bool first = true;
  for (const auto& polyline : polylines_) {
    const Rectangle2D b = polyline != nullptr ? polyline->bound2D() : Rectangle2D();
    // A null polyline still gets an entry, an empty box, so that both vectors keep the same
    // indices for isHitByTap.
    polyline_bounds_.push_back(b);
    if (polyline == nullptr) continue;
    // The first real box is assigned rather than united, since a union with the default rectangle
    // would bring that rectangle into the result.
    overall_bounds_ = first ? b : overall_bounds_.UnionWithRectangle(b);
    first = false;
  }
}

bool KVTMarkupPolylinesTapItem::isHitByTap(
    const WrappedFrustum2D& area, const platform::coregraphics::Rect&, platform::coregraphics::Point,
    const kvtcore::vector::Camera&) {
  // One test against the union of the boxes spares the walk over the lines for taps far from the
  // group.
  if (!AreaBoxMeets(area, overall_bounds_)) return false;
  for (size_t i = 0; i < polylines_.size(); ++i) {
    if (KVTMarkupPolylineTapItem::PolylineHit(polylines_[i].get(), polyline_bounds_[i], area)) {
      return true;
    }
  }
  return false;
}

KVTMarkupPolygonTapItem::KVTMarkupPolygonTapItem(uint64_t itemID,
                                                 std::weak_ptr<KVTMarkupProvider> provider,
                                                 KVTEntityTapPriority tapPriority,
                                                 std::shared_ptr<KVTPolygon2D> polygon)
    : KVTMarkupTapItem(itemID, std::move(provider), tapPriority), polygon_(std::move(polygon)) {}

bool KVTMarkupPolygonTapItem::isHitByTap(
    const WrappedFrustum2D& area, const platform::coregraphics::Rect&,
    platform::coregraphics::Point coords,
    const kvtcore::vector::Camera& camera) {
  if (polygon_ == nullptr) return false;
  // Starts as false, so the tap counts as on the ground only if the camera says so. The
  // coordinates returned by the call are not needed.
  bool on_ground = false;
  camera.GetGroundPlaneCoordinatesPt(
      kvtcore::math::Vector2f(static_cast<float>(coords.x), static_cast<float>(coords.y)),
      &on_ground);
  // Above the horizon the tap area is no ground quadrilateral at all.
  if (!on_ground) return false;
  return polygonOverlapsFrustum(*polygon_, area);
}

// Bounds and coordinate exclude each other: this constructor marks the coordinate invalid, the
// next one leaves bounds_ empty, and isHitByTap chooses its test by bounds_.
KVTMarkupGroundOverlayTapItem::KVTMarkupGroundOverlayTapItem(
    uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider, KVTEntityTapPriority tapPriority,
    const kvtcore::model::WrappedRectangle2D& bounds, std::shared_ptr<const KVTIconDrawStyle> style)
    : KVTMarkupTapItem(itemID, std::move(provider), tapPriority), bounds_(bounds),
      coordinate_(KVTPoint2DInvalid), style_(std::move(style)) {}

KVTMarkupGroundOverlayTapItem::KVTMarkupGroundOverlayTapItem(
    uint64_t itemID, std::weak_ptr<KVTMarkupProvider> provider, KVTEntityTapPriority tapPriority,
    const Point2D& coordinate, std::shared_ptr<const KVTIconDrawStyle> style)
    : KVTMarkupTapItem(itemID, std::move(provider), tapPriority), coordinate_(coordinate),
      style_(std::move(style)) {}

bool KVTMarkupGroundOverlayTapItem::isHitByTap(
    const WrappedFrustum2D& area, const platform::coregraphics::Rect&, platform::coregraphics::Point,
    const kvtcore::vector::Camera&) {
  if (!bounds_) {
    // An invalid coordinate marks an overlay without a place, which cannot be hit.
    if (coordinate_ == Point2D(KVTPoint2DInvalid)) return false;
    return area.ContainsPoint(coordinate_);
  }
  const Rectangle2D& r = bounds_->unwrapped();
  const double ax = style_ != nullptr ? style_->anchor().x : 0.5;
  const double ay = style_ != nullptr ? style_->anchor().y : 0.5;
  const double bearing = style_ != nullptr ? style_->bearing() : 0;
  // Widened before subtracting, because the difference of two int32 values may not fit an int32.
  const int64_t width = int64_t{r.max_point().x()} - r.min_point().x();
  const int64_t height = int64_t{r.max_point().y()} - r.min_point().y();
  // Casting NaN or infinity to an integer is undefined, so such a style gives no hit.
  if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bearing)) return false;
  // The anchor's y runs against the world's, hence 1 - ay. For x from 1000 to 1400, y from 2000 to
  // 2200 and anchor (0.25, 1), the pivot is (1100, 2000), on the edge with the smallest y.
  const Point2D pivot(
      static_cast<int32_t>(r.min_point().x() + static_cast<int64_t>(std::trunc(ax * width))),
      static_cast<int32_t>(r.min_point().y() +
                           static_cast<int64_t>(std::trunc((1 - ay) * height))));
  // Turning about the pivot leaves the anchor point in place while the corners move around it. The
  // bearing goes in with its sign reversed.
  const std::array<Point2D, 4> corners =
      kvtcore::utils::kvtutils::Rectangle2DRotate(r, pivot, -bearing);
  KVTPoint2D points[4];
  for (size_t i = 0; i < 4; ++i) points[i] = corners[i].point();
  // The rotated rectangle is no longer aligned with the axes, so it is tested as a polygon, which
  // also brings the handling of the world's wrap.
  const auto polygon = KVTPolygon2D::polygonForPoints(points, 4);
  return polygonOverlapsFrustum(*polygon, area);
}
