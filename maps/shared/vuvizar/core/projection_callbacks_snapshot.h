#pragma once

// vuvizar::camera::ProjectionCallbacksSnapshot: a camera frozen for one labeling job, built on
// the camera's thread from its matrices and positions (or from a ProjectionSnapshot message)
// and then only read, so the labeling thread uses it without locks.
//
// The projection type selects one of five camera models:
//   0  only the perspective scale, measured from the target;
//   1  the shared camera whose public world frame is Z-up (points are swapped to Y-up before
//      the matrices, rays swapped back);
//   2  the shared camera in the Y-up frame (x east, y up, z = -(world y));
//   3  the 2D camera on world x, y: `eye` is the eye's offset from the ground target, `anchor`
//      the target's ground position, and the matrices work in view pixels times the pixel
//      ratio;
//   4  the spherical globe of radius 6,371,010 m (world x, y are Mercator points on it).
// World points are made relative to `eye` before the view-projection matrix; the camera
// sits at eye + anchor. The coordinate space (1 Mercator in the Y-up frame, 2 and 3
// Earth-centred Y-up and Z-up) decides how latitudes and longitudes become world points.
// Unknown types and spaces are kept as they are and answered with the models' defaults. The
// perspective scales of models 0 to 2 measure from `anchor` as it is: those cameras keep their
// `eye` at zero. A message's negative viewport side counts as 0.
//
// Bad input never traps: NaN and infinite matrices or points give no pixel, or NaN numbers
// where an answer is always given; integer results saturate.

#include "geometry/lumen/tmat.h"
#include "maps/shared/vuvizar/core/projection_callbacks.h"

#include <cstdint>

namespace vuvizar::camera {

class ProjectionCallbacksSnapshot final : public ProjectionCallbacks {
 public:
  using Mat44 = KVTx_lumen::math::TMat44<double>;

  // The view-centre pixel (the world point under the middle of the view) is computed here.
  ProjectionCallbacksSnapshot(const KVTx_lumen::math::TVec2<unsigned>& viewport, const Vec3d& eye,
                              const Vec3d& anchor, const std::optional<Vec3d>& target,
                              const std::optional<Vec3d>& target_offset,
                              const Mat44& inverse_view_projection, const Mat44& view_projection,
                              float pixel_ratio,
                              ProjectionSnapshot_MercatorProjectionType projection_type,
                              ProjectionSnapshot_CoordinateSpace coordinate_space);
  // The two matrices are taken only when both fields hold exactly 16 values; otherwise they
  // stay the identity and there is no view-centre pixel.
  explicit ProjectionCallbacksSnapshot(const ProjectionSnapshot& message);

  Ray WorldRayFromViewPixel(const Vec2f& pixel) const override;
  std::optional<Vec2f> ViewPixelFromWorldPoint(const Vec3d& point) const override;
  std::optional<float> ClipDepthFromWorldPoint(const Vec3d& point) const override;
  std::optional<Vec2f> ViewPixelFromLatLng(const LatLngDegrees& lat_lng,
                                           std::optional<double> altitude) const override;
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixel(const Vec2f& pixel) const override;
  float GetPerspectiveScale(const Vec3d& point) const override;
  bool WorldPointInCullingFrustum(const Vec3d& point, float margin_pixels) const override;
  std::optional<Vec3d> WorldPointFromLatLng(const LatLngDegrees& lat_lng,
                                            std::optional<double> altitude) const override;
  LatLngDegrees LatLngFromWorldPoint(const Vec3d& point) const override;
  float GetMetersFromCameraTarget(const Vec3d& point) const override;
  std::unique_ptr<ProjectionCallbacks> Snapshot() const override;
  ProjectionSnapshot Serialize() const override;

  // The ray through a pixel in the matrices' own frame.
  Ray WorldRayFromViewPixelImpl(const Vec2f& pixel) const;
  std::optional<Vec2f> ViewPixelFromRouteVoMercatorPixelIRnv(const Vec2i& point) const;
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixelIRnv(const Vec2f& pixel) const;
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixelSharedVuvIzar(const Vec2f& pixel) const;
  std::optional<Vec2i> RouteVoMercatorPixelFromViewPixelSpherical(const Vec2f& pixel) const;
  float GetPerspectiveScaleForRouteVoMercatorPixelIRnv(const Vec2i& point) const;
  float GetPerspectiveScaleForRouteVoMercatorPixelSharedVuvIzar(const Vec3d& point) const;
  float GetPerspectiveScaleForRouteVoMercatorPixelSpherical(const Vec3d& point) const {
    return 1.0f;
  }
  float GetPerspectiveScaleVuvizar(const Vec3d& point) const;

  const std::optional<Vec2i>& view_center_pixel() const { return view_center_pixel_; }

 private:
  // The clip-space position of a world point (after the model's projection).
  KVTx_lumen::math::TVec4<double> ClipFromProjectedPoint(const Vec3d& projected) const;
  // The ray through the middle of the view.
  Vec2f ViewCenter() const;

  int32_t projection_type_;
  KVTx_lumen::math::TVec2<unsigned> viewport_;
  Vec3d eye_;
  Vec3d anchor_;
  std::optional<Vec3d> target_;
  std::optional<Vec3d> target_offset_;
  Mat44 inverse_view_projection_;
  Mat44 view_projection_;
  float pixel_ratio_;
  std::optional<Vec2i> view_center_pixel_;
  int32_t coordinate_space_;
};

// The point the matrices see for world point `point`: swapped to Y-up for type 1, moved onto
// the globe for type 4, and for types 1 and 2 moved by whole worlds in x to within half a world
// of the view-centre pixel, so that points across the antimeridian project beside the view.
KVTx_lumen::math::TVec3<double>
GetMercatorProjectedPoint(const KVTx_lumen::math::TVec3<double>& point, int32_t projection_type,
                          const std::optional<KVTx_lumen::math::TVec2<int>>& view_center_pixel);

}  // namespace vuvizar::camera
