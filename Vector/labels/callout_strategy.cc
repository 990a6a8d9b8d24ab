/*
 * Turns one placement request into a ground point, an arrow position and a rank.
 * FindCalloutPosition gathers the camera, shared state and style inputs into StrategyParams,
 * applies the hide rule, then hands over to the concrete strategy's ComputeStrategyResult. The
 * search helpers give that strategy a running best result, which each ranked candidate may replace
 * under the rule in AcceptsCandidate. CalloutImageLabelState carries the previous decision in from
 * the label's image identifier.
 */
#include "Vector/labels/callout_strategy.h"

#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/callout_rank_calculator.h"
#include "Vector/labels/callout_shared_state.h"
#include "Vector/labels/render_image_label.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

// The limit is inclusive and compared with the untruncated zoom: 14.0 gets the small image if
// preferred, 14.5 the large one, although both have zoom level 14.
constexpr int32_t kSmallImageMaxZoom = 14;

// Truncates, so 14.9 gives 14. Converting a NaN or an infinity to an integer is undefined in C++,
// hence the check.
int32_t ZoomLevel(float zoom) {
  return std::isfinite(zoom) ? static_cast<int32_t>(zoom) : 0;
}

}  // namespace

// Unpacks the identifier: 0x103 gives arrow 3 with small_size set. The ground point is not in
// those bits and comes from the label's position.
CalloutImageLabelState CalloutImageLabelState::CreateFromLabel(const RenderImageLabel& label) {
  const int32_t identifier = label.image_identifier();
  if (identifier == RenderImageLabel::kImageIdentifierInvalid) return CreateInvalidState();
  const CalloutArrowPosition arrow = identifier & 0xFF;
  // Only arrows the callout has pictures for can have been shown.
  if (!IsValidCalloutArrowPosition(arrow)) return CreateInvalidState();
  CalloutImageLabelState state;
  state.ground_point = label.ground_position().position;
  state.arrow_position = arrow;
  state.small_size = (identifier & 0x100) != 0;
  state.variant = (identifier & 0x200) != 0;
  state.third_flag = (identifier & 0x400) != 0;
  return state;
}

// The inverse of CreateFromLabel: arrow 2 with small_size and third_flag gives 0x502. The arrow is
// not masked, so it must fit the low byte or it would set flag bits. `valid` is not encoded, so
// check it before using the identifier.
int32_t CalloutImageLabelState::LabelImageIdentifier() const {
  return arrow_position | (small_size ? 0x100 : 0) | (variant ? 0x200 : 0) |
         (third_flag ? 0x400 : 0);
}

// The result points at the caller's rank calculator, shared state pointer and render parameters,
// so it must not outlive the call. Without a camera the zoom, size and protected rectangle fields
// keep their defaults. `options` is left for FindCalloutPosition to fill.
CalloutStrategy::StrategyParams CalloutStrategy::ConfigureParamsAndViewportBehavior(
    const std::shared_ptr<KVTCallout>& callout, const CalloutImageLabelState& label_state,
    const CalloutRankCalculator& rank_calculator,
    const std::shared_ptr<CalloutSharedState>& shared_state,
    const RenderCalloutParams* render_params) const {
  StrategyParams params;
  params.callout = callout;
  params.rank_calculator = &rank_calculator;
  params.shared_state = &shared_state;
  params.label_state = label_state;
  params.render_params = render_params;
  const Camera* camera = render_params != nullptr ? render_params->camera.get() : nullptr;
  if (camera != nullptr) {
    const CameraPosition& position = camera->GetCameraPosition();
    // A NaN zoom compares false both ways: it takes the dense search and the large image.
    params.search_density = position.zoom > kSmallImageMaxZoom ? 2 : 20;
    params.small_size = position.zoom <= kSmallImageMaxZoom && options_.prefer_small_size;
    params.look_ahead_active = position.look_ahead > 0;
    params.zoom_level = ZoomLevel(position.zoom);
    if (shared_state != nullptr) {
      const math::Vector2f center = camera->GetScreenCoordinatesPx(shared_state->protected_point());
      // The radius is in points and the rectangle in pixels: 10 points at scale 2 give a square 40
      // pixels wide.
      const float half = shared_state->protected_radius() * camera->render_scale();
      params.protected_rectangle =
          model::Rectangle2f(center.x - half, center.y - half, center.x + half, center.y + half);
    }
  }
  if (render_params != nullptr) {
    params.camera_moving = render_params->camera_moving;
    params.camera_following_user = render_params->camera_following_user;
    params.ground_projection_flag = render_params->ground_projection_flag;
    params.global_style_table = render_params->global_style_table;
    params.resource_manager = render_params->resource_manager;
  }
  return params;
}

CalloutStrategy::StrategyResult
CalloutStrategy::FindCalloutPosition(const std::shared_ptr<KVTCallout>& callout,
                                     const CalloutImageLabelState& label_state,
                                     const CalloutRankCalculator& rank_calculator,
                                     const std::shared_ptr<CalloutSharedState>& shared_state,
                                     const RenderCalloutParams* render_params) {
  StrategyParams params = ConfigureParamsAndViewportBehavior(callout, label_state, rank_calculator,
                                                             shared_state, render_params);
  // Forced placement skips the whole hide check, including its tests for a null or invisible
  // callout. A hidden callout gets the default result, which is not valid and has the unplaceable
  // rank.
  if (!options_.force_placement && ShouldHideCallout(params)) return StrategyResult();
  // Options are copied after the hide check, so an override of ShouldHideCallout must read
  // options(), not params.options.
  params.options = options_;
  StrategyResult result = ComputeStrategyResult(params);
  // Set last, replacing whatever the strategy left there, so the result names the size its layouts
  // were requested with.
  result.small_size = params.small_size;
  return result;
}

bool CalloutStrategy::ShouldHideCallout(const StrategyParams& params) {
  if (params.callout == nullptr || !params.callout->isVisible()) return true;
  if (!options_.hide_when_larger_than_routes) return false;
  const Camera* camera =
      params.render_params != nullptr ? params.render_params->camera.get() : nullptr;
  // Without a camera or shared state there is nothing to compare, so the callout stays.
  if (camera == nullptr || params.shared_state == nullptr || *params.shared_state == nullptr) {
    return false;
  }
  const CalloutArrowPosition first =
      options_.arrow_positions.empty() ? 0 : options_.arrow_positions.front();
  // Measured with the small image whatever size will be drawn, so the size chosen for this
  // decision does not affect hiding.
  const CalloutImageLayout layout = params.callout->layoutForArrowPosition(
      first, params.zoom_level, true, params.global_style_table, params.resource_manager);
  // No ground point has been chosen yet, so the picture is projected from the screen's origin
  // corner; only its size on the ground is used.
  const model::WrappedFrustum2D ground = GroundFrustumForScreenRect(
      model::Rectangle2f(0, 0, static_cast<float>(layout.width), static_cast<float>(layout.height)),
      *camera, params.ground_projection_flag);
  // Corners in outline order: bottom-left, bottom-right, top-right, top-left.
  const model::Point2D top_left = ground.VertexAtIndex(3);
  const model::Point2D top_right = ground.VertexAtIndex(2);
  const model::Point2D bottom_left = ground.VertexAtIndex(0);
  const double extent =
      std::max(WorldDistance(top_right, top_left), WorldDistance(top_left, bottom_left));
  const model::Rectangle2D bounds = (*params.shared_state)->all_routes_bounds();
  // The subtraction is done in double, so widely spaced integer coordinates cannot overflow it.
  const double width = static_cast<double>(bounds.max_point().x()) - bounds.min_point().x();
  const double height = static_cast<double>(bounds.max_point().y()) - bounds.min_point().y();
  // Invalid or empty bounds: no routes to compare with.
  if (!(width > 0) || !(height > 0)) return false;
  // Compares longest sides, strictly: with routes 4,000 by 1,000 units, an extent of 4,001 hides
  // the callout and 4,000 does not.
  return extent > std::max(width, height);
}

// Starts from where the label already is. On false both outputs are left untouched.
bool CalloutStrategy::FindStartPointAndArrowPosition(const StrategyParams& params,
                                                     model::Point2D* point,
                                                     CalloutArrowPosition* arrow) {
  if (!params.label_state.valid) return false;
  *point = params.label_state.ground_point;
  *arrow = params.label_state.arrow_position;
  return true;
}

// Held at 300, a candidate of 249 wins (299 < 300) and 250 does not. Held at 1000 or more there is
// no margin, and any rank below 1000 wins. The sum is 64-bit so that a candidate near the int32_t
// maximum cannot overflow.
bool CalloutStrategy::AcceptsCandidate(int32_t held, int32_t candidate) {
  const int64_t effective =
      held < kUnplaceableRank ? int64_t{candidate} + kHysteresisRank : int64_t{candidate};
  return effective < std::min(held, kUnplaceableRank);
}

// `best` is both input and output: its rank is what the candidate must beat, so seeding it with
// the current place makes that place sticky. If an input is missing or the candidate loses, it
// stays unchanged.
void CalloutStrategy::EvaluateCalloutPlacement(const StrategyParams& params,
                                               const model::Point2D& point,
                                               CalloutArrowPosition arrow,
                                               StrategyResult* best) const {
  const Camera* camera =
      params.render_params != nullptr ? params.render_params->camera.get() : nullptr;
  if (best == nullptr || camera == nullptr || params.rank_calculator == nullptr) return;
  const CalloutImageLayout layout = params.callout != nullptr
                                        ? params.callout->layoutForArrowPosition(
                                              arrow, params.zoom_level, params.small_size,
                                              params.global_style_table, params.resource_manager)
                                        : CalloutImageLayout();
  const CalloutRankCalculator::RankResult candidate =
      params.rank_calculator->RankForCalloutPosition(
          point, arrow, layout, *camera, params.protected_rectangle, params.options,
          params.label_state.valid, params.ground_projection_flag);
  if (!AcceptsCandidate(best->rank, candidate.rank)) return;
  best->ground_point = point;
  best->arrow_position = arrow;
  best->rank = candidate.rank;
  best->frame = candidate.frame;
  best->secondary_frame = candidate.secondary_frame;
  // Reached only with a rank below kUnplaceableRank, so a default result never becomes valid
  // through an unplaceable candidate.
  best->valid = true;
}

// Order matters, since a later candidate must win by more than the margin: ranks 120, 80, 60 end
// at 60, but 100 then 60 keeps 100. Likelier points and arrows should come first.
void CalloutStrategy::FindOptimalGroundPointAndArrowPosition(
    const StrategyParams& params, std::span<const model::Point2D> points,
    std::span<const CalloutArrowPosition> arrows, StrategyResult* best) const {
  if (best == nullptr) return;
  for (const model::Point2D& point : points) {
    for (CalloutArrowPosition arrow : arrows) {
      EvaluateCalloutPlacement(params, point, arrow, best);
      // No rank from 0 upwards can replace a held 0, so the remaining candidates need no layout or
      // ranking.
      if (best->rank == 0) return;
    }
  }
}

// Keeps the configured order: 0, 1, 2, 3 without 2 gives 0, 1, 3. An arrow that is not configured
// removes nothing.
std::vector<CalloutArrowPosition>
CalloutStrategy::AllArrowPositionsExcept(CalloutArrowPosition arrow) const {
  std::vector<CalloutArrowPosition> others;
  for (CalloutArrowPosition a : options_.arrow_positions) {
    if (a != arrow) others.push_back(a);
  }
  return others;
}

}  // namespace kvtcore::vector
