#pragma once

// Stand-ins for tests and benchmarks: a flat projection whose every answer can be made to fail,
// and layout content of a fixed size. Not part of the library.

#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {

// A camera looking straight down: view pixel (x, y) sees world (x, y_sign * y).
class FakeProjection final : public camera::ProjectionCallbacks {
 public:
  float y_sign = 1;
  bool project = true;                                      // false: no world point projects
  bool ground = true;                                       // false: no pixel sees the ground
  bool nan = false;                                         // true: projected points have a NaN x
  double min_x = -std::numeric_limits<double>::infinity();  // world points left of it fail
  float perspective_scale = 1;

  Ray WorldRayFromViewPixel(const Vec2f& p) const override {
    return Ray{Vec3d(p.x, y_sign * p.y, 100), Vec3d(0, 0, -2)};
  }
  std::optional<Vec2f> ViewPixelFromWorldPoint(const Vec3d& p) const override {
    if (!project || p.x < min_x) return std::nullopt;
    if (nan) return Vec2f(std::numeric_limits<float>::quiet_NaN(), 0);
    return Vec2f(static_cast<float>(p.x), static_cast<float>(y_sign * p.y));
  }
  std::optional<float> ClipDepthFromWorldPoint(const Vec3d&) const override { return 0.5f; }
  std::optional<Vec2f> ViewPixelFromLatLng(const LatLngDegrees&,
                                           std::optional<double>) const override {
    return std::nullopt;
  }
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixel(const Vec2f& p) const override {
    if (!ground) return std::nullopt;
    return Vec2i(static_cast<int>(p.x), static_cast<int>(y_sign * p.y));
  }
  float GetPerspectiveScale(const Vec3d&) const override { return perspective_scale; }
  bool WorldPointInCullingFrustum(const Vec3d&, float) const override { return true; }
  std::optional<Vec3d> WorldPointFromLatLng(const LatLngDegrees&,
                                            std::optional<double>) const override {
    return std::nullopt;
  }
  LatLngDegrees LatLngFromWorldPoint(const Vec3d&) const override { return {}; }
  float GetMetersFromCameraTarget(const Vec3d&) const override { return -1; }
  std::unique_ptr<ProjectionCallbacks> Snapshot() const override {
    return std::make_unique<FakeProjection>(*this);
  }
  camera::ProjectionSnapshot Serialize() const override { return {}; }
};

// Content of a fixed size that emits one element where it was put.
class FixedSizeNode final : public LabelNode {
 public:
  explicit FixedSizeNode(Vec2f size) : size_(size) {}
  Vec2f GetLayoutSize() const override { return size_; }
  void SetTopLeft(Vec2f p) override { top_left_ = p; }
  void EmitPlacedElements(const PlacedLabelContext&, PlacedLabel& label) const override {
    SetBoundingBoxFromTopLeftAndSize(top_left_, size_, *label.add_elements()->mutable_bounds());
  }
  void CollectPerElementBounds(BoundingBoxes&) const override {}
  std::vector<std::string> GetDebugStringLines() const override { return {}; }
  std::optional<int32_t> GetAnimationClass() const override { return std::nullopt; }
  const dive_raved_client::Animation* GetAnimation() const override { return nullptr; }

 private:
  Vec2f size_;
  Vec2f top_left_;
};

}  // namespace vuvizar::labeler
