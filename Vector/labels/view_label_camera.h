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

 private:
  const Camera& camera_;
};

}  // namespace kvtcore::vector
