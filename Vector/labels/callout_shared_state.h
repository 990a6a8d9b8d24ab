#pragma once

// kvtcore::vector::CalloutSharedState: what every callout of one map sees in common while a
// labeling pass positions them: the screen rectangle they may use, the areas and the protected
// square they must avoid, the routes they label and must not cover (simplified and clipped to
// the screen's ground footprint once per pass), placemarks, and the frames of the callouts
// already placed in this pass. The owner of the map sets the inputs; callouts read snapshots
// taken when a pass starts, so that every callout of one pass sees the same inputs.
//
// Thread safety: every member is guarded by one mutex, held while lists are walked. Only
// geometry runs under it (bounds, simplification, clipping, camera projection): never a call
// into a callout, a content source or the host. Writers: the positioner on the labeling
// thread and the owner for the inputs.
//
// Beside the state, the screen-to-ground geometry that callout strategies and ranking use.

#include "Vector/labels/polyline_span_calculator.h"
#include "corelib/container/flat_hash_map.h"
#include "model/geometry/clipper2d.h"
#include "model/geometry/point2d.h"
#include "model/geometry/polyline2d.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "renderer/mutex.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <span>
#include <vector>

namespace platform::coregraphics {
struct Rect;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

class Camera;

// The callout model's type, as the model reports it.
using CalloutType = int32_t;

class CalloutSharedState {
 public:
  using Rectangles = std::vector<model::Rectangle2f>;
  using Pieces = std::vector<model::Polyline2D>;

  CalloutSharedState() = default;
  CalloutSharedState(const CalloutSharedState&) = delete;
  CalloutSharedState& operator=(const CalloutSharedState&) = delete;

  // Inputs, set by the owner of the map.
  void set_screen_rectangle(const model::Rectangle2f& rectangle);
  void set_excluded_areas(Rectangles areas);
  void set_secondary_excluded_areas(Rectangles areas);
  void set_protected_point(const model::Point2D& point, int32_t radius_pt);
  // The routes and the index of the main one (-1 for none); simplified at the next pass.
  void set_routes(KVTx_base::reffed_ptr<PolylineSpanCalculator> routes, int32_t main_index);
  void set_route_offsets(std::vector<float> offsets);
  void set_placemarks(std::vector<model::Point2D> placemarks);

  // Resets the per-pass state for a new pass; later calls with the same pass do nothing, so
  // every callout of one pass sees the frames placed before it.
  void StartCalloutUpdatePass(uint32_t pass, const Camera& camera);
  void increment_visible_callout_count(CalloutType type);
  void add_callout_screen_frame(const model::Rectangle2f& frame);

  // Reads, each under the mutex.
  model::Rectangle2f screen_rectangle() const;
  model::Point2D protected_point() const;
  int32_t protected_radius() const;
  Rectangles placed_frames() const;
  Rectangles excluded_areas_snapshot() const;
  Rectangles secondary_excluded_areas_snapshot() const;
  std::vector<model::Point2D> placemarks_snapshot() const;
  std::vector<float> route_offsets_snapshot() const;
  int32_t main_route_index() const;
  std::vector<model::Polyline2D> simplified_routes() const;
  // Per route, its pieces inside the screen's ground footprint at the start of the pass.
  std::vector<Pieces> viewport_clipped_routes() const;
  // Invalid while there are no routes.
  model::Rectangle2D all_routes_bounds() const;
  uint32_t visible_callout_count(CalloutType type) const;

 private:
  void RefreshAllPolylineBounds() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void RefreshSimplifiedRoutes() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void RefreshViewportClippedRoutes(const Camera& camera) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  mutable KVTx_base::Mutex mutex_;
  model::Rectangle2f screen_rectangle_ GUARDED_BY(mutex_){0, 0, 0, 0};
  Rectangles excluded_areas_ GUARDED_BY(mutex_);
  Rectangles excluded_areas_snapshot_ GUARDED_BY(mutex_);
  model::Point2D protected_point_ GUARDED_BY(mutex_);
  int32_t protected_radius_ GUARDED_BY(mutex_) = 0;
  Rectangles secondary_excluded_areas_ GUARDED_BY(mutex_);
  Rectangles secondary_excluded_areas_snapshot_ GUARDED_BY(mutex_);
  Rectangles placed_frames_ GUARDED_BY(mutex_);
  KVTx_base::reffed_ptr<PolylineSpanCalculator> routes_ GUARDED_BY(mutex_);
  int32_t main_route_index_ GUARDED_BY(mutex_) = -1;
  bool routes_changed_ GUARDED_BY(mutex_) = false;
  std::vector<float> route_offsets_ GUARDED_BY(mutex_);
  std::vector<float> route_offsets_snapshot_ GUARDED_BY(mutex_);
  std::vector<model::Polyline2D> simplified_routes_ GUARDED_BY(mutex_);
  std::vector<Pieces> viewport_clipped_routes_ GUARDED_BY(mutex_);
  std::vector<model::Point2D> placemarks_ GUARDED_BY(mutex_);
  std::vector<model::Point2D> placemarks_snapshot_ GUARDED_BY(mutex_);
  model::Rectangle2D all_routes_bounds_ GUARDED_BY(mutex_) = model::Rectangle2D::InvalidRectangle();
  uint32_t last_pass_ GUARDED_BY(mutex_) = 0;
  KVTx_corex::flat_hash_map<CalloutType, uint32_t> visible_callout_counts_ GUARDED_BY(mutex_);
};

// The share of a's area that b covers; 0 when they only touch or do not meet.
float OverlapRatioForRectangles(const model::Rectangle2f& a, const model::Rectangle2f& b);
// The ground footprint of a screen rectangle (pixels). The flag is carried for strategies
// and changes nothing.
model::WrappedFrustum2D GroundFrustumForScreenRect(const model::Rectangle2f& rectangle,
                                                   const Camera& camera, bool flag = false);
model::Clipper2D::ClipResult GroundPolylineClippedToScreenBounds(const model::PolylineSpan2D& span,
                                                                 const Camera& camera);
// The first vertex and then points every length / n along the span: at most n points.
std::vector<model::Point2D> InterpolatedPointsInsidePolyline(const model::PolylineSpan2D& span,
                                                             uint32_t n);
// The order in which m candidate points are tried, from the middle outwards:
// m/2, m/2 - 1, m/2 + 1, m/2 - 2, ...
std::vector<uint32_t> CenterOutOrder(uint32_t m);
// For each polyline inside the camera's footprint, up to 10 points along it, middle first,
// whose distance along the route (from `offsets`) reaches `minimum_offset`.
std::vector<model::Point2D>
InterpolatedPointsInsideViewport(std::span<const model::PolylineSpan2D> polylines,
                                 std::span<const float> offsets, float minimum_offset,
                                 const Camera& camera);
// The rectangle scaled to pixels, each side truncated towards zero.
model::Rectangle2f RectangleFromCGRect(const platform::coregraphics::Rect& rect, double scale);

}  // namespace kvtcore::vector
