/*
 * Ranks a candidate place by running tests in sequence: hard failures return a code at once, and
 * softer faults add up to a penalty. RankForCalloutPosition projects the ground point, lays the
 * picture's frames around it and checks them in screen pixels against the screen, placed callouts
 * and forbidden areas. The frame and the region on its arrow side are then projected back to the
 * ground, where routes and placemarks are measured. The data comes from the shared state as
 * copies, so its current pass must have been started before ranking.
 */
#include "Vector/labels/callout_rank_calculator.h"

#include "Vector/labels/callout_shared_state.h"
#include "base/report_error.h"
#include "model/geometry/clipper2d.h"
#include "model/geometry/region2d.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

using model::Point2D;
using model::Polyline2D;
using model::Rectangle2f;

// Penalties below a hard failure: the off-screen share of the frame is scaled by these, and
// each placemark under the frame adds 166, up to 500 in all.
constexpr float kScreenOverlapPenalty = 1000;
// The strict rule rejects frames less than 75% on screen, so its penalty reaches 250 at most; the
// relaxed rule accepts 25%, which costs up to 375.
constexpr float kRelaxedScreenOverlapPenalty = 500;
constexpr int32_t kPlacemarkRank = 166;
constexpr int32_t kPlacemarkRankCap = 500;
// Compared with the rank summed so far, not with a number of placemarks: three placemarks give
// 498, and a fourth finds 498 above 333 and yields the cap of 500.
constexpr int32_t kPlacemarkCountBeforeCap = 333;

bool IntersectsAny(const Rectangle2f& frame, const std::vector<Rectangle2f>& rectangles) {
  return std::any_of(rectangles.begin(), rectangles.end(),
                     [&](const Rectangle2f& r) { return frame.IntersectsRectangle(r); });
}

// The summed length of `piece` inside `region`, stopping once above `stop_above`; the clipped
// parts go to `kept` when given.
double ClippedLength(const model::Region2D& region, const Polyline2D& piece, double stop_above,
                     std::vector<Polyline2D>* kept) {
  const model::Clipper2D::ClipResult clipped = model::Clipper2D::ClipPolyline(region, piece);
  double sum = 0;
  // A part is added whole before the test, so the sum may exceed stop_above, and parts after the
  // stop are absent from `kept`.
  for (const Polyline2D& part : clipped.polylines) {
    sum += part.Length();
    if (kept != nullptr) kept->push_back(part);
    if (sum > stop_above) break;
  }
  return sum;
}

}  // namespace

CalloutRankCalculator::RankResult CalloutRankCalculator::RankForCalloutPosition(
    const Point2D& ground_point, CalloutArrowPosition arrow, const CalloutImageLayout& layout,
    const Camera& camera, const Rectangle2f& protected_rectangle, const CalloutOptions& options,
    bool has_previous_position, bool ground_projection_flag) const {
  RankResult result;
  if (shared_state_ == nullptr) {
    result.rank = kBadRank;
    return result;
  }
  const CalloutSharedState& state = *shared_state_;
  const Rectangle2f screen = state.screen_rectangle();
  const math::Vector2f s = camera.GetScreenCoordinatesPx(ground_point);
  // Results returned up to here carry invalid frames, because the frames are computed only for a
  // ground point that passes.
  if (!options.ignore_screen_bounds && !screen.ContainsPoint(s)) {
    result.rank = kGroundPositionOutOfScreenBounds;
    return result;
  }

  // The anchor is the spot inside the picture that sits on the ground point, so subtracting it
  // gives the picture's origin. With the point at x 200, anchor_x 50 and frame_x 10, the origin is
  // 150 and the frame starts at 160.
  const float ox = s.x - static_cast<float>(layout.anchor_x);
  const float oy = s.y - static_cast<float>(layout.anchor_y);
  const Rectangle2f frame(ox + layout.frame_x, oy + layout.frame_y,
                          ox + layout.frame_x + layout.frame_width,
                          oy + layout.frame_y + layout.frame_height);
  const Rectangle2f secondary(ox + layout.secondary_frame_x, oy + layout.secondary_frame_y,
                              ox + layout.secondary_frame_x + layout.secondary_frame_width,
                              oy + layout.secondary_frame_y + layout.secondary_frame_height);
  result.frame = frame;
  result.secondary_frame = secondary;

  // Forced placement waives only the test against callouts already placed; the excluded areas and
  // the protected rectangle have their own options.
  if (!options.force_placement) {
    const std::vector<Rectangle2f> placed = state.placed_frames();
    if (IntersectsAny(frame, placed) || IntersectsAny(secondary, placed)) {
      result.rank = kOverlapsCallouts;
      return result;
    }
  }
  if ((!options.ignore_excluded_areas && IntersectsAny(frame, state.excluded_areas_snapshot())) ||
      (!options.ignore_protected_rectangle && frame.IntersectsRectangle(protected_rectangle)) ||
      (!options.ignore_secondary_excluded_areas &&
       IntersectsAny(frame, state.secondary_excluded_areas_snapshot()))) {
    result.rank = kOverlapsExcludedAreas;
    return result;
  }

  if (!options.polyline_indices.empty()) {
    // Converts the minimum distance into model units at the camera's target distance. It is
    // squared below to match DistanceSquared, which spares a square root for each piece.
    const double w = double{camera.GetModelSize(1, camera.target_distance())} *
                     camera.render_scale() * options.minimum_polyline_distance;
    const std::vector<CalloutSharedState::Pieces> routes = state.viewport_clipped_routes();
    for (int32_t index : options.polyline_indices) {
      // Indices without a matching route are skipped rather than treated as a failure.
      if (index < 0 || static_cast<size_t>(index) >= routes.size()) continue;
      for (const Polyline2D& piece : routes[static_cast<size_t>(index)]) {
        if (piece.empty()) continue;
        if (double{piece.DistanceSquared(ground_point)} < w * w) {
          result.rank = kTooCloseToPolylines;
          return result;
        }
      }
    }
  }

  int32_t penalty = 0;
  if (!options.ignore_screen_bounds) {
    const float ratio = OverlapRatioForRectangles(frame, screen);
    // The ratio is the share of the frame on screen. At 0.875 the strict penalty is 125 and the
    // relaxed one 62, the fraction being cut off.
    if (ratio < (options.relaxed_screen_bounds ? 0.25f : 0.75f)) {
      result.rank = kFrameOutOfScreenBounds;
      return result;
    }
    if (ratio < 1) {
      penalty = static_cast<int32_t>((1 - ratio) * (options.relaxed_screen_bounds
                                                        ? kRelaxedScreenOverlapPenalty
                                                        : kScreenOverlapPenalty));
    }
  }

  // The region on the arrow's side of the frame, out to the screen's edges (y grows down).
  const float fx0 = frame.min_point().x, fy0 = frame.min_point().y;
  const float fx1 = frame.max_point().x, fy1 = frame.max_point().y;
  const float sx0 = screen.min_point().x, sy0 = screen.min_point().y;
  const float sx1 = screen.max_point().x, sy1 = screen.max_point().y;
  // Each known arrow value keeps one or two edges of the frame and moves the others to the
  // screen's edges. For 0 the region runs from the frame's top-left corner to the screen's
  // bottom-right; 4 and 5 span the full screen width. An unknown value is reported and leaves the
  // frame itself as the region.
  Rectangle2f region = frame;
  switch (arrow) {
  case 0:
    region = Rectangle2f(fx0, fy0, sx1, sy1);
    break;
  case 1:
    region = Rectangle2f(sx0, fy0, fx1, sy1);
    break;
  case 2:
    region = Rectangle2f(fx0, sy0, sx1, fy1);
    break;
  case 3:
    region = Rectangle2f(sx0, sy0, fx1, fy1);
    break;
  case 4:
    region = Rectangle2f(sx0, fy0, sx1, sy1);
    break;
  case 5:
    region = Rectangle2f(sx0, sy0, sx1, fy1);
    break;
  default:
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Unexpected arrow position: %d", arrow);
    break;
  }
  const model::WrappedFrustum2D arrow_region =
      GroundFrustumForScreenRect(region, camera, ground_projection_flag);
  const model::WrappedFrustum2D frame_region =
      GroundFrustumForScreenRect(frame, camera, ground_projection_flag);
  penalty +=
      RankForPolylineIntersection(has_previous_position, arrow_region, frame_region, options);
  // Placemarks are counted only while the place is still possible, since they could not improve a
  // rank of 1000 or more.
  if (penalty <= 999 && options.rank_placemark_overlap) {
    penalty += RankForPlacemarkIntersection(frame_region, options);
  }
  // Summed penalties must not run into the reason codes above 1000: 250 for the screen plus 900
  // for routes would be 1150 and comes out as kBadRank.
  result.rank = std::min(penalty, static_cast<int32_t>(kBadRank));
  return result;
}

int32_t CalloutRankCalculator::RankForPolylineIntersection(
    bool has_previous_position, const model::WrappedFrustum2D& arrow_region,
    const model::WrappedFrustum2D& frame_region, const CalloutOptions& options) const {
  if (shared_state_ == nullptr) return 0;
  const std::vector<CalloutSharedState::Pieces> routes = shared_state_->viewport_clipped_routes();
  const int32_t main_index = shared_state_->main_route_index();
  if (routes.empty()) return 0;
  // The frame's height on the ground: from its bottom-left to its top-left corner.
  const double h = WorldDistance(frame_region.VertexAtIndex(0), frame_region.VertexAtIndex(3));
  // A frame without ground height cannot cover anything.
  if (!(h > 0)) return 0;
  const bool relaxed = options.relaxed_polyline_overlap;
  // In relaxed mode the limit and both codes are 500, so routes alone never make a place
  // impossible.
  const int32_t limit = relaxed ? 500 : 1000;
  const int32_t main_code = relaxed ? 500 : kOverlapsMainPolyline;
  const int32_t other_code = relaxed ? 500 : kOverlapsOtherPolylines;
  const std::unique_ptr<model::Region2D> arrow_area = arrow_region.UnwrappedRegion();
  const std::unique_ptr<model::Region2D> frame_area = frame_region.UnwrappedRegion();

  int32_t rank = 0;
  for (size_t i = 0; i < routes.size(); ++i) {
    const bool is_main = static_cast<int32_t>(i) == main_index;
    // When main route overlap is measured, the arrow region counts only for a callout without a
    // previous position.
    const bool arrow_mode = options.use_arrow_region_for_polylines &&
                            (!options.measure_main_polyline_overlap || !has_previous_position);
    std::vector<Polyline2D> arrow_parts;
    const std::vector<Polyline2D>* measured = &routes[i];
    if (arrow_mode) {
      // The route length that would use up the rest of the 1000 ranks, at 100 per frame height.
      // With h 50 the budget is 500 at rank 0 and 350 at rank 300; clipping further pieces beyond
      // it would be wasted work.
      const double budget = std::floor(h * (1000 - rank) * 0.01);
      double total = 0;
      for (const Polyline2D& piece : routes[i]) {
        if (piece.empty()) continue;
        total += ClippedLength(*arrow_area, piece, budget, &arrow_parts);
        if (total >= budget) break;
      }
      rank += static_cast<int32_t>(total / h * 100);
      if (rank >= limit) return other_code;
      // The frame test below then runs on the parts already clipped to the arrow region instead of
      // the whole route.
      measured = &arrow_parts;
    }
    double sum = 0;
    for (const Polyline2D& piece : *measured) {
      if (piece.empty()) continue;
      if (options.measure_main_polyline_overlap) {
        // In this mode the main route may pass under the frame for less than its factor times h;
        // the sum runs over all pieces of one route.
        sum += ClippedLength(*frame_area, piece, h, nullptr);
        if (is_main && sum >= h * options.main_polyline_overlap_factor) return main_code;
        if (sum >= h) return other_code;
      } else if (is_main) {
        // Without measuring, the slightest contact of the main route with the frame is enough.
        if (!model::Clipper2D::ClipPolyline(*frame_area, piece).polylines.empty()) {
          return main_code;
        }
      } else {
        sum += ClippedLength(*frame_area, piece, h, nullptr);
        if (sum >= h) return other_code;
      }
    }
    // Length under the frame weighs ten times as much as length in the arrow region: 20 under a
    // height of 50 adds 400. The rank carries over between routes, so several small overlaps can
    // reach the limit together.
    rank += static_cast<int32_t>(sum / h * 1000);
    if (rank >= limit) return is_main ? main_code : other_code;
  }
  return rank;
}

int32_t
CalloutRankCalculator::RankForPlacemarkIntersection(const model::WrappedFrustum2D& frame_region,
                                                    const CalloutOptions& options) const {
  if (shared_state_ == nullptr) return 0;
  int32_t count = 0;
  for (const Point2D& placemark : shared_state_->placemarks_snapshot()) {
    if (!frame_region.ContainsPoint(placemark)) continue;
    if (count > kPlacemarkCountBeforeCap) return kPlacemarkRankCap;
    count += kPlacemarkRank;
  }
  return count;
}

std::string CalloutRankCalculator::rankToString(int32_t rank) {
  // Ranks below 1000 are usable places and print their number; negative values and those above the
  // last code fall through to "Unknown".
  if (rank >= 0 && rank < kBadRank) return "Placed, rank: " + std::to_string(rank);
  switch (rank) {
  case kBadRank:
    return "BadRank";
  case kGroundPositionOutOfScreenBounds:
    return "GroundPositionOutOfScreenBounds";
  case kOverlapsCallouts:
    return "OverlapsCallouts";
  case kOverlapsExcludedAreas:
    return "OverlapsExcludedAreas";
  case kTooCloseToPolylines:
    return "TooCloseToPolylines";
  case kFrameOutOfScreenBounds:
    return "FrameOutOfScreenBounds";
  case kOverlapsMainPolyline:
    return "OverlapsMainPolyline";
  case kOverlapsOtherPolylines:
    return "OverlapsOtherPolylines";
  default:
    return "Unknown";
  }
}

}  // namespace kvtcore::vector
