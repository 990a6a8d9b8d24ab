#pragma once

// Why a candidate feature is dropped before placement, as labeling results: the initial cull
// (rendering thread, cheap: is the feature anywhere near the viewport?) and the final cull
// (labeling thread: tilt, zoom range, style and the params' feature filters). 0 keeps the
// feature.

#include "model/geometry/rectangle2d.h"

#include <cstdint>
#include <functional>

namespace kvtcore::vector {

class LabelableFeature;

// What the culls read of the labeling params.
struct CandidateCullParams {
  // Radians the camera is tilted from looking straight down.
  double viewing_angle = 0;
  // True when the params' feature filters reject the feature; empty: no filters.
  std::function<bool(const LabelableFeature&)> rejected_by_feature_filters;
};

// 2 when the square around the feature's center, half a tile at the integer zoom times the
// margin factor (1 when not positive) on each side, misses the viewport box; 0 for a null
// feature or one without a center.
int32_t KVTGetCandidateOutcomeForInitialCull(const LabelableFeature* feature,
                                             const model::Rectangle2D& viewport_box,
                                             const CandidateCullParams& params, float zoom,
                                             float margin_factor);

// 3: hidden when tilted past 20 degrees; 4: outside its zoom range, or its minimum zoom is at
// or above its tile's maximum zoom; 15: styled off at the integer zoom (and, from three
// quarters into a level, at the next one as well); 12: filtered out; else 0.
int32_t KVTGetCandidateOutcomeForFinalCull(const LabelableFeature* feature,
                                           const model::Rectangle2D& viewport_box,
                                           const CandidateCullParams& params, float zoom,
                                           float margin_factor);

}  // namespace kvtcore::vector
