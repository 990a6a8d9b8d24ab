#include "Vector/labeling/feature_labeler/candidate_outcome.h"

#include "Vector/render_tiles/labelable_feature.h"
#include "model/geometry/zoom_range.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

namespace {

// 20 degrees: past this tilt, features that hide when tilted are culled.
constexpr double kMaxViewingAngleForTiltHidden = 0.3490658503988659;

// A zoom from the camera as a tile zoom; a broken camera's NaN or huge value must not reach
// the integer conversion.
int32_t IntegerZoom(float zoom) {
  if (!std::isfinite(zoom)) return 0;
  return static_cast<int32_t>(std::clamp(zoom, -1.0f, 64.0f));
}

}  // namespace

int32_t KVTGetCandidateOutcomeForInitialCull(const LabelableFeature* feature,
                                             const model::Rectangle2D& viewport_box,
                                             const CandidateCullParams& params, float zoom,
                                             float margin_factor) {
  if (feature == nullptr) return 0;
  const model::Point2D center = feature->center_point();
  if (center == kUnsetLabelPoint) return 0;
  const double factor = margin_factor > 0 ? margin_factor : 1;
  const double half = factor * KVTTileEdgeLength(IntegerZoom(zoom)) / 2;
  // Past the world's size the square covers everything anyway.
  const int32_t r = static_cast<int32_t>(std::min(half, 1073741823.0));
  const model::Rectangle2D surroundings(center, r);
  return surroundings.IntersectsRectangle2D(viewport_box) ? 0 : 2;
}

int32_t KVTGetCandidateOutcomeForFinalCull(const LabelableFeature* feature,
                                           const model::Rectangle2D& viewport_box,
                                           const CandidateCullParams& params, float zoom,
                                           float margin_factor) {
  if (feature == nullptr) return 0;
  if (feature->hide_when_tilted() && params.viewing_angle > kMaxViewingAngleForTiltHidden) {
    return 3;
  }
  if (KVTShouldZoomRestrictLabel(zoom, feature->min_zoom, feature->max_zoom) ||
      (feature->tile_max_zoom >= 0 && feature->min_zoom >= feature->tile_max_zoom)) {
    return 4;
  }
  if (!feature->has_valid_style()) return 0;
  const int32_t z = IntegerZoom(zoom);
  bool styled_off = feature->IsStyledOffAtZoom(z);
  // Three quarters into a level, a style that starts at the next level already counts, so the
  // label is ready when the zoom gets there.
  if (styled_off && zoom - std::floor(zoom) >= 0.75f)
    styled_off = feature->IsStyledOffAtZoom(z + 1);
  if (styled_off) return 15;
  if (params.rejected_by_feature_filters && params.rejected_by_feature_filters(*feature)) {
    return 12;
  }
  return 0;
}

}  // namespace kvtcore::vector
