/*
 * Drops label candidates that a view cannot show, in two passes over lists of borrowed pointers.
 * The first pass turns the viewport into a ground footprint, or asks the projection for its own
 * frustum, then tests each candidate's centre, world box and the caller's filters. The second
 * tests flags, zoom and styles, after letting the selected label through. The horizon-limited
 * screen rectangle feeds both the footprint's top corners and the box test. Erasing an entry never
 * deletes a candidate.
 */
#include "maps/shared/vuvizar/labeler/internal/candidate_culling.h"

#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "maps/shared/vuvizar/core/wrapped_frustum2d.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/model_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vuvizar::labeler {
namespace {

using Vec2f = KVTx_lumen::math::TVec2<float>;
using Vec2i = KVTx_lumen::math::TVec2<int>;
using Vec3d = KVTx_lumen::math::TVec3<double>;

constexpr double kDegreesToRadians = std::numbers::pi / 180.0;
// Labels flagged 0x04 stay hidden in views tilted past 20 degrees.
constexpr double kTiltCullLimit = 0.3490658503988659;
// Half the world's width in the integer ground units, so the whole world runs from -2^29 to 2^29
// on both axes.
constexpr int32_t kWorldHalf = 1 << 29;

bool Inside(const Rectangle<Vec2f>& r, const Vec2f& p) {
  return r.min().x <= p.x && p.x <= r.max().x && r.min().y <= p.y && p.y <= r.max().y;
}

// The view's ground footprint, or none when a corner cannot be un-projected.
std::optional<WrappedFrustum2D> ViewFrustum(const ViewportUpdate& viewport,
                                            const camera::ProjectionCallbacks& projection) {
  const float width = static_cast<float>(viewport.camera().screen_size().width());
  const float height = static_cast<float>(viewport.camera().screen_size().height());
  // Rounding the zoom up makes the world count as wider, so the whole-world shortcut below is
  // taken only if the world still fits at the next whole zoom. The floor of -64 keeps the cast to
  // int in range.
  const double zoom_ceiling = std::ceil(static_cast<double>(viewport.zoom()));
  // The world's width in pixels at this zoom; wider than 2^62 pixels counts as very wide.
  const double world_pixels =
      zoom_ceiling > 54 ? HUGE_VAL
                        : std::ldexp(256.0, static_cast<int>(std::max(zoom_ceiling, -64.0)));
  // 256 is the 128-pixel margin on both sides. At zoom 0.5 and a width of 400 the world is 256 * 2
  // = 512 pixels against 656, so the footprint is the whole world and no corner has to be
  // un-projected.
  if (world_pixels <= std::trunc(static_cast<double>(width) + 256.0)) {
    return WrappedFrustum2D({-kWorldHalf, -kWorldHalf}, {kWorldHalf, -kWorldHalf},
                            {-kWorldHalf, kWorldHalf}, {kWorldHalf, kWorldHalf});
  }
  const float top = EffectiveViewport(viewport).min().y;
  auto unproject = [&](float x, float y) {
    return projection.RouteVoMercatorPixelFromViewPixel({x, y});
  };
  const std::optional<Vec2i> bottom_left = unproject(-128, height + 128);
  const std::optional<Vec2i> bottom_right = unproject(width + 128, height + 128);
  std::optional<Vec2i> top_left = unproject(-128, top - 128);
  // The margin can push a top corner over the horizon, where there is no ground point, so the
  // corner is tried again on the top edge itself. The bottom corners get one try.
  if (!top_left) top_left = unproject(-128, top);
  std::optional<Vec2i> top_right = unproject(width + 128, top - 128);
  if (!top_right) top_right = unproject(width + 128, top);
  if (!bottom_left || !bottom_right || !top_left || !top_right) return std::nullopt;
  return WrappedFrustum2D(*bottom_left, *bottom_right, *top_left, *top_right);
}

bool IsTooFarFromCameraTarget(const LabelCandidate& candidate, const StyleTracker& tracker,
                              int32_t table, float zoom,
                              const camera::ProjectionCallbacks& projection) {
  const RenderOpInfo& info = candidate.GetRenderOpInfo();
  const EpochResourcesIdentifier epoch =
      info.epoch_resources_identifier().value_or(tracker.GetCurrentEpoch());
  const LabelStyle* style =
      GetOverallLabelStyle(tracker, std::nullopt, info.label_candidate_bundle_id(), table, epoch,
                           zoom, info.feature_id().second, false, info);
  // The negated test makes a limit of zero, a negative one or NaN mean no limit, as a missing
  // style does.
  if (style == nullptr || !(style->max_distance_from_camera_target_meters() > 0)) return false;
  const auto* seed = std::get_if<RenderOpInfo::SeedPoint>(&info.position());
  const Vec3d point = seed != nullptr ? seed->world_position : candidate.GetCenterWorldPoint();
  const float distance = projection.GetMetersFromCameraTarget(point);
  return distance > style->max_distance_from_camera_target_meters() && distance >= 0;
}

}  // namespace

float HorizonAngle(double camera_distance) {
  const float distance = static_cast<float>(camera_distance);
  // The angle's cosine is the distance over 2^18: 65536 gives acos(0.25), about 75.5 degrees. At
  // the threshold the ratio is about 0.2588, the cosine of 75 degrees, so the two branches meet
  // without a jump.
  if (distance < 67847.859375f) return std::acos(distance * 0x1p-18f);
  return 1.3089969389957472f;
}

Rectangle<Vec2f> EffectiveViewport(const ViewportUpdate& viewport) {
  const auto& camera = viewport.camera();
  const float width = static_cast<float>(camera.screen_size().width());
  const float height = static_cast<float>(camera.screen_size().height());
  const double fov = camera.field_of_view_y();
  const double horizon = HorizonAngle(camera.location().altitude());
  const double tilt = camera.rotation().tilt() * kDegreesToRadians;
  const double lower_edge = tilt + fov * kDegreesToRadians * 0.5;
  // The smaller angle less the tilt, turned into pixels by the focal length, gives the rows shown
  // above the screen's middle. With 60 degrees of tilt and of view and a height of 300, min(75,
  // 90) - 60 = 15 degrees, and 150 - 0.268 * 259.8 is about 80.4. If the horizon is out of view,
  // the terms cancel to a top of 0.
  const double top = height / 2.0 - std::tan(std::min(horizon, lower_edge) - tilt) *
                                        (0.5 / std::tan(fov * 0.5 * kDegreesToRadians)) * height;
  return Rectangle<Vec2f>(Vec2f(0, static_cast<float>(top)), Vec2f(width, height));
}

bool AreBoundsOutsideOfViewport(const Bounds<Vec3d>& bounds, const Rectangle<Vec2f>& viewport,
                                const camera::ProjectionCallbacks& projection) {
  const Vec3d& lo = bounds.min;
  const Vec3d& hi = bounds.max;
  // The four corners with y = lo.y come first, so that a count of 4 covers a box flat in y;
  // another order would break that.
  const Vec3d corners[8] = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, lo.z},
                            {hi.x, lo.y, hi.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z},
                            {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}};
  // A box flat in y has four distinct corners.
  const int count = lo.y != hi.y ? 8 : 4;
  Vec2f pixels[8];
  for (int i = 0; i < count; ++i) {
    const std::optional<Vec2f> pixel = projection.ViewPixelFromWorldPoint(corners[i]);
    if (!pixel) return true;
    if (Inside(viewport, *pixel)) return false;
    pixels[i] = *pixel;
  }
  // No corner landed inside, yet the box may still cover the view, as one from (-10, -10) to (500,
  // 500) does. The pixel box can be larger than the projected shape, so doubtful cases are kept.
  const Bounds<Vec2f> box = Bounds<Vec2f>::FromPoints(pixels, pixels + count);
  return !box.Overlaps(viewport.BoundingBox());
}

std::vector<LabelCandidate*> DoInitialLabelCandidateCulling(
    std::vector<LabelCandidate*> candidates, const LabelerOptions& options,
    const ViewportUpdate& viewport, const camera::ProjectionCallbacks& projection,
    zvk::optional_ref<const SelectedLabel>, std::optional<LabelCandidateBundleId>,
    std::span<const CandidateFilter> filters) {
  std::optional<WrappedFrustum2D> frustum;
  const bool wrapped = static_cast<int>(viewport.culling_frustum()) == 2;
  if (wrapped) {
    frustum = ViewFrustum(viewport, projection);
    if (!frustum) return {};
  }
  const Rectangle<Vec2f> effective = EffectiveViewport(viewport);
  const bool y_up = static_cast<int>(options.unpacker_coordinate_frame()) == 2;
  std::erase_if(candidates, [&](const LabelCandidate* c) {
    Vec3d centre = c->GetCenterWorldPoint();
    if (wrapped) {
      // The footprint is in Z-up ground coordinates, so a Y-up centre is turned before its x and y
      // are read. The other branch hands the centre over as it is.
      if (y_up) centre = maps_util::coordinates::three_dim::KVTx_lumen::YUpToZUp(centre);
      const Vec2i point(internal::TruncateToInt32(centre.x), internal::TruncateToInt32(centre.y));
      if (!frustum->ContainsPoint(point)) return true;
    } else if (!projection.WorldPointInCullingFrustum(centre, 128.0f)) {
      return true;
    }
    if (const auto bounds = c->GetWorldBounds();
        bounds && AreBoundsOutsideOfViewport(*bounds, effective, projection)) {
      return true;
    }
    // One refusing filter is enough to drop the candidate; with no filters all_of is true and it
    // stays.
    return !std::all_of(filters.begin(), filters.end(),
                        [&](const CandidateFilter& keep) { return keep(*c); });
  });
  return candidates;
}

std::vector<LabelCandidate*> DoFinalLabelCandidateCulling(
    std::vector<LabelCandidate*> candidates, const ViewportUpdate& viewport,
    const camera::ProjectionCallbacks& projection,
    zvk::optional_ref<const SelectedLabel> selected_label,
    std::optional<LabelCandidateBundleId> selected_bundle, const StyleTracker& style_tracker,
    int32_t config_set_id, const LabelerOptions& options) {
  const float zoom = viewport.zoom();
  const double tilt = std::abs(viewport.camera().rotation().tilt() * kDegreesToRadians);
  std::erase_if(candidates, [&](const LabelCandidate* c) {
    const RenderOpInfo& info = c->GetRenderOpInfo();
    // Must stay the first test, since each later one could hide the selected label.
    if (IsLabelSelected(selected_label, selected_bundle, info)) return false;
    if ((info.label_flags() & 0x04) != 0 && tilt > kTiltCullLimit) return true;
    const RenderOpInfo::ZoomRange range = info.GetZoomRange();
    if (model_util::ShouldZoomRestrictLabel(zoom, range.min_zoom, range.max_zoom)) return true;
    // A negative cutoff means none. Otherwise the start of the label's window is compared, not the
    // current zoom: a cutoff of 12 drops a label starting at 12 and keeps one starting at 11.
    if (const auto cutoff = info.zoom_cutoff();
        cutoff && *cutoff >= 0 && range.min_zoom >= static_cast<float>(*cutoff)) {
      return true;
    }
    if (!IsShownByStyle(info, style_tracker, config_set_id, zoom)) return true;
    return options.placement_lookup() &&
           IsTooFarFromCameraTarget(*c, style_tracker, config_set_id, zoom, projection);
  });
  return candidates;
}

}  // namespace vuvizar::labeler
