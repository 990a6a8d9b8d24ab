#include "geo/imagery/viewer/internal/pano/metadata.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace geo_imagery_viewer {

namespace model {

void PhotoPose::ComputeMatrixWorldFromPmc() {
  constexpr double kRad = std::numbers::pi / 180;
  // A level photo (tilt 90) gets the frame of a camera looking straight down, whose axes are the
  // model axes: x right, y forward, z up.
  math::ComputeMatrixEyeFromGlobe({longitude * kRad, latitude * kRad, altitude}, heading * kRad,
                                  (tilt - 90) * kRad, roll * kRad, &matrix_pmc_from_world_);
  math::Invert(matrix_pmc_from_world_, &matrix_world_from_pmc_);
  world_location_ = matrix_world_from_pmc_.TransformAffine({0, 0, 0});
  world_up_point_ = matrix_world_from_pmc_.TransformAffine({0, 0, 1});
}

Camera PhotoPose::SnapToPoseLocation(const Camera& camera) const {
  maps_shared::geom::Camera message;
  camera.ToProto(&message);
  auto* location = message.mutable_location();
  location->set_longitude(longitude);
  location->set_latitude(latitude);
  location->set_altitude(altitude);
  return Camera(message);
}

}  // namespace model

namespace pano {

namespace {

math::Vector2d SizeOf(const maps_shared::geom::Size& size) {
  return {static_cast<double>(size.width()), static_cast<double>(size.height())};
}

}  // namespace

OverlayConfig OverlayConfig::ForProjection(api::ProjectionFormat format) {
  if (format == api::PROJECTION_FORMAT_LINEAR) return {45, 45, 0.1f};
  return {0, 180, 0.4f};
}

Metadata::Metadata(api::Photo photo)
    : photo_(std::move(photo)),
      tile_spec({photo_.original_size().width(), photo_.original_size().height()},
                {photo_.tile_size().width(), photo_.tile_size().height()}),
      pano_map(photo_.click_to_go_map()), depth_map(photo_.depth_map(), DepthMapOptions()),
      projection(std::make_unique<SphericalProjection>()),
      overlay_config(OverlayConfig::ForProjection(photo_.projection_format())) {
  // A photo without a location still gets a valid pose, at the globe's centre.
  pose.ComputeMatrixWorldFromPmc();
  ConstructPose();
  ConstructProjection();
  ground_height = std::min(kMaxGroundHeight, depth_map.GetDepth({0, 1}));
  if (photo_.has_semantic_map()) semantic_map.emplace(photo_.semantic_map());
}

void Metadata::ConstructPose() {
  const auto& location = photo_.location();
  const auto& orientation = photo_.orientation();
  model::PhotoPose p;
  // Without a location the pose stays at the globe's centre rather than on the surface at
  // (0, 0), where it would look like a real place.
  if (photo_.has_location()) {
    p.longitude = location.longitude();
    p.latitude = location.latitude();
    p.altitude = location.altitude();
  }
  p.heading = orientation.heading();
  p.tilt = orientation.has_tilt() ? orientation.tilt() : 90;
  p.roll = orientation.roll();
  p.matrix_world_from_pmc_ = pose.matrix_world_from_pmc_;
  p.ComputeMatrixWorldFromPmc();
  pose = p;
}

void Metadata::ConstructProjection() {
  const math::Vector2d original = SizeOf(photo_.original_size());
  if (photo_.has_projection_format() &&
      photo_.projection_format() == api::PROJECTION_FORMAT_LINEAR) {
    // Flat photos carry no field of view; 40 degrees suits the phone photos they come from.
    projection = std::make_unique<LinearProjection>(original.x / original.y, 40);
    return;
  }
  if (photo_.has_equirectangular_size() || photo_.has_equirectangular_offset()) {
    const math::Vector2d full =
        photo_.has_equirectangular_size() ? SizeOf(photo_.equirectangular_size()) : original;
    const math::Vector2d offset = SizeOf(photo_.equirectangular_offset());
    projection = std::make_unique<SphericalProjection>(original.x / full.x, original.y / full.y,
                                                       offset.x / full.x, offset.y / full.y);
  }
}

api::PhotoId Metadata::IntersectPanoMap(const math::Vector3d& direction_pmc) const {
  math::Vector3d p = projection->ModelToImage(direction_pmc);
  return pano_map.Query({p.x, p.y});
}

api::PhotoId Metadata::IntersectPanoMapNIC(const math::Vector2d& nic) const {
  return pano_map.Query(nic);
}

math::Vector3d Metadata::ComputeLookAtLla(const math::Vector3d& direction_pmc) const {
  math::Vector3d p = projection->ModelToImage(direction_pmc.Normalized());
  PointAndNormal hit = depth_map.GetPointAndNormalPmc({p.x / p.z, p.y / p.z});
  // Ground (a mostly horizontal surface) has no useful geographic target of its own.
  if (std::fabs(hit.normal.z) >= 0.25) return {};
  return math::LngLatAltFromGlobe(pose.matrix_world_from_pmc().TransformAffine(hit.point));
}

double Metadata::fov_y_radians() const {
  math::Vector3d a = projection->ImageToModel({0.5, 0, 1});
  math::Vector3d b = projection->ImageToModel({0.5, 1, 1});
  double norms = a.Norm() * b.Norm();
  if (norms == 0) return 0;
  double c = a.Dot(b) / norms;
  return c <= 1 ? std::acos(std::max(c, -1.0)) : 0;
}

const api::PhotoId& Metadata::tile_photo_id() const {
  if (photo_.has_tile_id() && photo_.tile_id().frontend() != api::PhotoId::FRONTEND_UNKNOWN) {
    return photo_.tile_id();
  }
  return photo_.id();
}

}  // namespace pano
}  // namespace geo_imagery_viewer
