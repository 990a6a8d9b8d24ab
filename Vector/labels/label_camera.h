#pragma once

// kvtcore::vector::LabelCamera: what the feature labeler's render labels ask of the camera of
// a labeling pass: where world points land on screen (pixels, y growing downward), the zoom,
// the render and pixel scales, and the perspective scale at a point. The map view's camera
// answers through an adapter; tests give fixed projections.
//
// Thread safety: read-only during a pass; implementations are immutable or guarded by their
// owner.

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace kvtcore::vector {

// The tile zoom a label's styles are looked up at: the zoom truncated. A zoom that is not a
// number, or too large, from a broken camera must not reach the integer conversion.
inline int32_t StyleZoom(float zoom) {
  return std::isfinite(zoom) ? static_cast<int32_t>(std::clamp(zoom, -1e6f, 1e6f)) : 0;
}

class LabelCamera {
 public:
  virtual ~LabelCamera() = default;
  // Screen pixels of a world point, nothing when the point is behind the eye or unprojectable.
  virtual std::optional<math::Vector2f> ScreenPointPx(const model::Point2D& p) const = 0;
  virtual float zoom() const = 0;
  // The camera's render scale and the render target's pixel scale.
  virtual float render_scale() const = 0;
  virtual float pixel_scale() const = 0;
  // Eye distance over the scene depth at `p`: 1 for a flat, untilted view.
  virtual float PerspectiveScaleAt(const model::Point2D& p) const { return 1; }
  // The world length that `pixels` screen pixels span at the scene depth of `at`.
  virtual float ModelLengthAt(float pixels, const model::Point2D& at) const { return pixels; }
  // Radians the view is tilted from looking straight down.
  virtual double viewing_angle() const { return 0; }
};

}  // namespace kvtcore::vector
