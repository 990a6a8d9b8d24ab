/*
 * Holds what callouts of one labeling pass need to know about the map and about each other, all
 * behind one mutex. Setters store new input at any time; the first StartCalloutUpdatePass with a
 * new pass number copies areas, placemarks and route offsets into snapshots, clears the previous
 * placements and clips the routes to the view. Accessors return copies, so callers can iterate
 * without holding the lock. The free functions at the end supply the geometry: overlap ratios,
 * projection of screen rectangles to the ground, and points spread along routes.
 */
#include "Vector/labels/callout_shared_state.h"

#include "Vector/base/polyline_simplifier.h"
#include "model/geometry/region2d.h"
#include "platform/coregraphics/geometry.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kvtcore::vector {

namespace {

using model::Point2D;
using model::Polyline2D;
using model::PolylineSpan2D;
using model::Rectangle2f;

// A route simplified for callouts keeps this many vertices at most: enough for the hide rule
// and overlap ranking, few enough to clip every route once per pass.
constexpr int kMaxSimplifiedRouteVertices = 100;
// Points tried along each route.
constexpr uint32_t kViewportPointsPerPolyline = 10;

// Screen pixels to a point on the ground plane, the building block for the corners in
// GroundFrustumForScreenRect.
Point2D Ground(const Camera& camera, float x, float y) {
  bool ok = false;
  return camera.GetGroundPlaneCoordinatesPx(math::Vector2f{x, y}, &ok);
}

}  // namespace

// The rectangle has no snapshot: screen_rectangle() returns the new value at once, while the
// clipped routes keep the one in force when their pass began.
void CalloutSharedState::set_screen_rectangle(const Rectangle2f& rectangle) {
  KVTx_base::MutexLock lock(&mutex_);
  screen_rectangle_ = rectangle;
}

// Takes effect with the next new pass; until then the snapshot keeps the old areas, so callouts of
// one pass are judged by the same ones.
void CalloutSharedState::set_excluded_areas(Rectangles areas) {
  KVTx_base::MutexLock lock(&mutex_);
  excluded_areas_ = std::move(areas);
}

void CalloutSharedState::set_secondary_excluded_areas(Rectangles areas) {
  KVTx_base::MutexLock lock(&mutex_);
  secondary_excluded_areas_ = std::move(areas);
}

// Point and radius change under one lock, but are read by two separate accessors and, like the
// screen rectangle, without a snapshot.
void CalloutSharedState::set_protected_point(const Point2D& point, int32_t radius_pt) {
  KVTx_base::MutexLock lock(&mutex_);
  protected_point_ = point;
  protected_radius_ = radius_pt;
}

void CalloutSharedState::set_routes(KVTx_base::reffed_ptr<PolylineSpanCalculator> routes,
                                    int32_t main_index) {
  KVTx_base::MutexLock lock(&mutex_);
  routes_ = std::move(routes);
  main_route_index_ = main_index;
  // Bounds and simplified copies are rebuilt by the next new pass, so several calls in between
  // cost one rebuild.
  routes_changed_ = true;
}

void CalloutSharedState::set_route_offsets(std::vector<float> offsets) {
  KVTx_base::MutexLock lock(&mutex_);
  route_offsets_ = std::move(offsets);
}

void CalloutSharedState::set_placemarks(std::vector<Point2D> placemarks) {
  KVTx_base::MutexLock lock(&mutex_);
  placemarks_ = std::move(placemarks);
}

void CalloutSharedState::StartCalloutUpdatePass(uint32_t pass, const Camera& camera) {
  KVTx_base::MutexLock lock(&mutex_);
  // The first caller of a pass decides its camera; later calls with the same number must not clear
  // the frames placed meanwhile.
  if (pass == last_pass_) return;
  last_pass_ = pass;
  if (routes_changed_) {
    // The Refresh methods take no lock themselves and rely on the one held here. Simplifying has
    // to come before the clipping at the end, which works on the simplified routes.
    RefreshAllPolylineBounds();
    RefreshSimplifiedRoutes();
    // Fits the offsets to the new routes: missing ones become 0 and surplus ones are dropped.
    // Three routes with offsets {5, 8} get {5, 8, 0}.
    route_offsets_.resize(routes_ != nullptr ? routes_->size() : 0, 0.0f);
    routes_changed_ = false;
  }
  route_offsets_snapshot_ = route_offsets_;
  excluded_areas_snapshot_ = excluded_areas_;
  secondary_excluded_areas_snapshot_ = secondary_excluded_areas_;
  placemarks_snapshot_ = placemarks_;
  placed_frames_.clear();
  visible_callout_counts_.clear();
  // Runs for each new pass even when the routes are unchanged, because the camera or the screen
  // rectangle may have moved.
  RefreshViewportClippedRoutes(camera);
}

void CalloutSharedState::RefreshAllPolylineBounds() {
  // Starts from an invalid rectangle, which remains the result when there are no routes or all of
  // them are empty.
  all_routes_bounds_ = model::Rectangle2D::InvalidRectangle();
  if (routes_ == nullptr) return;
  for (const PolylineSpan2D& span : routes_->spans()) {
    if (span.empty()) continue;
    all_routes_bounds_ = all_routes_bounds_.UnionWithRectangle(span.Bounds());
  }
}

void CalloutSharedState::RefreshSimplifiedRoutes() {
  std::vector<Polyline2D> simplified;
  if (routes_ != nullptr) {
    simplified.reserve(routes_->size());
    for (const PolylineSpan2D& span : routes_->spans()) {
      PolylineSimplifier simplifier(span, {}, {});
      simplifier.SetMaximumThresholdWithMaximumNVertices(kMaxSimplifiedRouteVertices);
      // One entry per route, in the original order, because main_route_index and the polyline
      // indices in the callout options address routes by position.
      simplified.push_back(std::move(simplifier.GetSimplified().polyline));
    }
  }
  simplified_routes_ = std::move(simplified);
}

void CalloutSharedState::RefreshViewportClippedRoutes(const Camera& camera) {
  viewport_clipped_routes_.clear();
  if (simplified_routes_.empty()) return;
  const std::unique_ptr<model::Region2D> footprint =
      GroundFrustumForScreenRect(screen_rectangle_, camera).UnwrappedRegion();
  viewport_clipped_routes_.reserve(simplified_routes_.size());
  for (const Polyline2D& route : simplified_routes_) {
    // A route outside the view still gets an entry, with no pieces, so that later routes keep
    // their index.
    viewport_clipped_routes_.push_back(model::Clipper2D::ClipPolyline(*footprint, route).polylines);
  }
}

void CalloutSharedState::increment_visible_callout_count(CalloutType type) {
  KVTx_base::MutexLock lock(&mutex_);
  // A type's first callout in a pass creates its entry at 0 before the increment; a new pass
  // clears the counts.
  ++visible_callout_counts_[type];
}

void CalloutSharedState::add_callout_screen_frame(const Rectangle2f& frame) {
  KVTx_base::MutexLock lock(&mutex_);
  // The order of frames is the order of placement, and duplicates are kept.
  placed_frames_.push_back(frame);
}

Rectangle2f CalloutSharedState::screen_rectangle() const {
  KVTx_base::MutexLock lock(&mutex_);
  return screen_rectangle_;
}

Point2D CalloutSharedState::protected_point() const {
  KVTx_base::MutexLock lock(&mutex_);
  return protected_point_;
}

int32_t CalloutSharedState::protected_radius() const {
  KVTx_base::MutexLock lock(&mutex_);
  return protected_radius_;
}

// Unlike the snapshots this list grows during the pass, so a copy covers only callouts placed
// before the call.
CalloutSharedState::Rectangles CalloutSharedState::placed_frames() const {
  KVTx_base::MutexLock lock(&mutex_);
  return placed_frames_;
}

CalloutSharedState::Rectangles CalloutSharedState::excluded_areas_snapshot() const {
  KVTx_base::MutexLock lock(&mutex_);
  return excluded_areas_snapshot_;
}

CalloutSharedState::Rectangles CalloutSharedState::secondary_excluded_areas_snapshot() const {
  KVTx_base::MutexLock lock(&mutex_);
  return secondary_excluded_areas_snapshot_;
}

std::vector<Point2D> CalloutSharedState::placemarks_snapshot() const {
  KVTx_base::MutexLock lock(&mutex_);
  return placemarks_snapshot_;
}

std::vector<float> CalloutSharedState::route_offsets_snapshot() const {
  KVTx_base::MutexLock lock(&mutex_);
  return route_offsets_snapshot_;
}

int32_t CalloutSharedState::main_route_index() const {
  KVTx_base::MutexLock lock(&mutex_);
  return main_route_index_;
}

std::vector<Polyline2D> CalloutSharedState::simplified_routes() const {
  KVTx_base::MutexLock lock(&mutex_);
  return simplified_routes_;
}

// The outer index is the route's index and the inner list holds its visible pieces. It stays empty
// until a pass has started with routes set.
std::vector<CalloutSharedState::Pieces> CalloutSharedState::viewport_clipped_routes() const {
  KVTx_base::MutexLock lock(&mutex_);
  return viewport_clipped_routes_;
}

model::Rectangle2D CalloutSharedState::all_routes_bounds() const {
  KVTx_base::MutexLock lock(&mutex_);
  return all_routes_bounds_;
}

uint32_t CalloutSharedState::visible_callout_count(CalloutType type) const {
  KVTx_base::MutexLock lock(&mutex_);
  // Looks the type up instead of indexing, which would insert an entry and is not possible in a
  // const method.
  const auto it = visible_callout_counts_.find(type);
  return it != visible_callout_counts_.end() ? it->second : 0;
}

// The share of `a` that lies inside `b`, so the order of arguments matters. If `a` is 100 by 40
// and 25 of its width lies outside `b`, the result is 75 * 40 / 4000 = 0.75.
float OverlapRatioForRectangles(const Rectangle2f& a, const Rectangle2f& b) {
  const float width =
      std::min(a.max_point().x, b.max_point().x) - std::max(a.min_point().x, b.min_point().x);
  const float height =
      std::min(a.max_point().y, b.max_point().y) - std::max(a.min_point().y, b.min_point().y);
  // A negative extent means the rectangles are apart on that axis; without this test two negative
  // extents would multiply to a positive overlap.
  if (width < 0 || height < 0) return 0;
  const float area = (a.max_point().x - a.min_point().x) * (a.max_point().y - a.min_point().y);
  // A degenerate rectangle has no area to cover.
  if (!(area > 0)) return 0;
  return width * height / area;
}

model::WrappedFrustum2D GroundFrustumForScreenRect(const Rectangle2f& r, const Camera& camera,
                                                   bool /*flag*/) {
  const float min_x = r.min_point().x, min_y = r.min_point().y;
  const float max_x = r.max_point().x, max_y = r.max_point().y;
  // Bottom-left, bottom-right, top-left, top-right on screen (y grows downwards).
  return model::WrappedFrustum2D(Ground(camera, min_x, max_y), Ground(camera, max_x, max_y),
                                 Ground(camera, min_x, min_y), Ground(camera, max_x, min_y));
}

// Clips to the camera's own frustum, whereas the routes kept for a pass are clipped to the stored
// screen rectangle.
model::Clipper2D::ClipResult GroundPolylineClippedToScreenBounds(const PolylineSpan2D& span,
                                                                 const Camera& camera) {
  const std::unique_ptr<model::Region2D> footprint =
      camera.GetFrustumProjection().UnwrappedRegion();
  return model::Clipper2D::ClipPolyline(*footprint, span);
}

std::vector<Point2D> InterpolatedPointsInsidePolyline(const PolylineSpan2D& span, uint32_t n) {
  std::vector<Point2D> points;
  if (span.empty() || n == 0) return points;
  points.reserve(n);
  points.push_back(span[0]);
  // The points divide the route into n equal steps and start at its first vertex, so the end is
  // left out: length 100 with n 10 gives 0, 10 and so on up to 90.
  const double step = double{span.Length()} / n;
  double remaining = step;
  Point2D position = span[0];
  size_t next = 1;
  while (points.size() < n && next < span.size()) {
    const Point2D& target = span[next];
    // Widening to double before subtracting keeps far apart coordinates from overflowing an
    // integer.
    const double dx = static_cast<double>(target.x()) - position.x();
    const double dy = static_cast<double>(target.y()) - position.y();
    const double to_next = std::sqrt(dx * dx + dy * dy);
    // Repeated vertices (to_next 0) are stepped over; so is everything of a route without
    // length, which yields its first vertex alone.
    if (remaining > to_next || to_next == 0) {
      // The segment ends before the next point is due, so its length is taken off the step and the
      // walk goes on from the vertex. Every turn of the loop either advances a vertex or adds a
      // point, which guarantees its end.
      position = target;
      remaining -= to_next;
      ++next;
      continue;
    }
    // A point due exactly on a vertex has fraction 1 and lands on it; the next turn then sees
    // distance 0 and moves on. Vertices at 0, 25 and 100 with n 4 give 0, 25, 50 and 75.
    const double fraction = remaining / to_next;
    position = Point2D(position.x() + static_cast<int32_t>(dx * fraction),
                       position.y() + static_cast<int32_t>(dy * fraction));
    points.push_back(position);
    remaining = step;
  }
  return points;
}

// Indices 0 to m - 1, starting at the middle and alternating outwards with the lower one first: m
// 5 gives 2, 1, 3, 0, 4 and m 4 gives 2, 1, 3, 0. For m 0 the loop never runs.
std::vector<uint32_t> CenterOutOrder(uint32_t m) {
  std::vector<uint32_t> order;
  order.reserve(m);
  // Signed, because center - d drops below zero once the lower side is used up.
  const int64_t center = m / 2;
  for (int64_t d = 0; order.size() < m; ++d) {
    if (d == 0) {
      order.push_back(static_cast<uint32_t>(center));
      continue;
    }
    if (center - d >= 0) order.push_back(static_cast<uint32_t>(center - d));
    if (center + d < m) order.push_back(static_cast<uint32_t>(center + d));
  }
  return order;
}

std::vector<Point2D> InterpolatedPointsInsideViewport(std::span<const PolylineSpan2D> polylines,
                                                      std::span<const float> offsets,
                                                      float minimum_offset, const Camera& camera) {
  std::vector<Point2D> out;
  for (size_t i = 0; i < polylines.size(); ++i) {
    const PolylineSpan2D& polyline = polylines[i];
    const model::Clipper2D::ClipResult clipped =
        GroundPolylineClippedToScreenBounds(polyline, camera);
    // A route that misses the view contributes nothing, and the costlier steps below are spared.
    if (clipped.polylines.empty()) continue;
    const std::vector<float> piece_offsets = clipped.LengthOffsetsAlongPolyline(polyline);
    const std::vector<Point2D> candidates =
        InterpolatedPointsInsidePolyline(polyline, kViewportPointsPerPolyline);
    const uint32_t m = static_cast<uint32_t>(candidates.size());
    const std::vector<uint32_t> order = CenterOutOrder(m);
    // A route without an offset of its own starts at 0.
    const float route_offset = i < offsets.size() ? offsets[i] : 0.0f;
    for (size_t j = 0; j < clipped.polylines.size(); ++j) {
      const Polyline2D& piece = clipped.polylines[j];
      // Fewer than two vertices make no segment, so there is no length to spread points over.
      if (piece.size() < 2) continue;
      const float piece_offset = j < piece_offsets.size() ? piece_offsets[j] : 0.0f;
      const float piece_length = piece.Length();
      for (uint32_t k : order) {
        const float along = route_offset + piece_offset + (float(k) / float(m)) * piece_length;
        if (along >= minimum_offset) out.push_back(candidates[k]);
      }
    }
  }
  return out;
}

// A Core Graphics rectangle may have a negative width or height; taking min and max orders the
// corners, so origin 30 with width -20 spans 10 to 30. Truncation to whole pixels happens after
// scaling: 10.3 at scale 2 becomes 20.
Rectangle2f RectangleFromCGRect(const platform::coregraphics::Rect& rect, double scale) {
  const double x0 = rect.origin.x, x1 = rect.origin.x + rect.size.width;
  const double y0 = rect.origin.y, y1 = rect.origin.y + rect.size.height;
  auto pixels = [&](double v) { return static_cast<float>(std::trunc(v * scale)); };
  return Rectangle2f(pixels(std::min(x0, x1)), pixels(std::min(y0, y1)), pixels(std::max(x0, x1)),
                     pixels(std::max(y0, y1)));
}

}  // namespace kvtcore::vector
