#pragma once

// kvtcore::vector::ViewLabelCamera: the map view's camera as the render labels' LabelCamera,
// for the frames the label renderer draws. It only borrows the camera.
//
// Thread safety: as the camera it wraps (rendering thread).

#include "Vector/labels/label_camera.h"
#include "renderer/vector/camera.h"

#include <cmath>
#include <optional>

namespace kvtcore::vector {

class ViewLabelCamera final : public LabelCamera {
 public:
  explicit ViewLabelCamera(const Camera& camera) : camera_(camera) {}
  std::optional<math::Vector2f> ScreenPointPx(const model::Point2D& p) const override {
    bool visible = false;
    const math::Vector2f screen = camera_.GetScreenCoordinatesPx(p, &visible);
    if (!visible || !std::isfinite(screen.x) || !std::isfinite(screen.y)) return std::nullopt;
    return screen;
  }
  float zoom() const override { return camera_.GetCameraPosition().zoom; }
  float render_scale() const override { return camera_.render_scale(); }
  float pixel_scale() const override { return camera_.render_target()->secondary_scale(); }
  // A point behind the eye has no size there: 0.
  float PerspectiveScaleAt(const model::Point2D& p) const override {
    const float depth = camera_.GetSceneDepth(p, true);
    return depth > 0 ? camera_.target_distance() / depth : 0;
  }
  float ModelLengthAt(float pixels, const model::Point2D& at) const override {
    return camera_.GetModelSize(pixels, camera_.GetSceneDepth(at, true));
  }

 private:
  const Camera& camera_;
};

}  // namespace kvtcore::vector
