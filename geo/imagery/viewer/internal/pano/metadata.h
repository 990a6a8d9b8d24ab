#pragma once

// The engine's working model of one panorama photo, built once from its `api::Photo` and then
// only read (shared between the renderer's photo objects, never copied): the photo's pose in the
// globe, its projection between image and model space, tile pyramid, click-to-go, depth and
// semantic maps, the navigation-arrow limits of its kind of projection and the camera's height
// above the ground. Missing photo fields fall back to their defaults; nothing here fails.

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/internal/pano/maps.h"
#include "geo/imagery/viewer/internal/pano/projection.h"
#include "geo/imagery/viewer/internal/pano/tile_spec.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <memory>
#include <optional>

namespace geo_imagery_viewer {

namespace model {

// Where a photo sits in the globe and how it is turned. The defaults place it at the globe's
// centre, level (tilt 90).
struct PhotoPose {
  double longitude = 0;
  double latitude = 0;
  double altitude = -math::kEarthRadius;
  double heading = 0;
  double tilt = 0;
  double roll = 0;
  math::Matrix4d matrix_world_from_pmc_ = math::Matrix4d::Identity();
  math::Matrix4d matrix_pmc_from_world_ = math::Matrix4d::Identity();
  math::Vector3d world_location_;
  math::Vector3d world_up_point_;

  // Recomputes both matrices, the world location and the world up point. A singular matrix
  // leaves `matrix_world_from_pmc_` as it was.
  void ComputeMatrixWorldFromPmc();
  const math::Matrix4d& matrix_world_from_pmc() const { return matrix_world_from_pmc_; }
  const math::Matrix4d& matrix_pmc_from_world() const { return matrix_pmc_from_world_; }
  const math::Vector3d& GetWorldLocation() const { return world_location_; }
  // The globe position of the model point (0, 0, 1).
  const math::Vector3d& GetWorldUpVector() const { return world_up_point_; }
  // `camera` moved to this pose's position, with default clip planes.
  Camera SnapToPoseLocation(const Camera& camera) const;
};

}  // namespace model

namespace pano {

// Navigation-arrow limits that depend on the kind of projection.
struct OverlayConfig {
  float min_tilt_degrees = 0;
  float max_tilt_degrees = 180;
  // How far along an arrow's heading the chevron model moves.
  float chevron_offset = 0.4f;

  static OverlayConfig ForProjection(api::ProjectionFormat format);
};

class Metadata {
 public:
  explicit Metadata(api::Photo photo);
  Metadata(const Metadata&) = delete;
  Metadata& operator=(const Metadata&) = delete;

  // The neighbouring photo in a model direction, or an empty id.
  api::PhotoId IntersectPanoMap(const math::Vector3d& direction_pmc) const;
  api::PhotoId IntersectPanoMapNIC(const math::Vector2d& nic) const;
  // (longitude, latitude, altitude) that a model direction looks at when it meets something
  // upright or nothing; (0, 0, 0) when it meets the ground.
  math::Vector3d ComputeLookAtLla(const math::Vector3d& direction_pmc) const;
  double fov_y_radians() const;
  // `tile_id` when set with a frontend, else `id`.
  const api::PhotoId& tile_photo_id() const;

  const api::Photo& photo() const { return photo_; }

  // At most this high above the ground: beyond it the depth straight down is taken as noise.
  static constexpr double kMaxGroundHeight = 4.0;

 private:
  void ConstructPose();
  void ConstructProjection();

  api::Photo photo_;

 public:
  // Read directly by the renderer; fixed once the constructor returns.
  model::PhotoPose pose;
  TileSpec tile_spec;
  PanoMap pano_map;
  DepthMap depth_map;
  std::optional<SemanticMap> semantic_map;
  std::unique_ptr<Projection> projection;  // never null
  OverlayConfig overlay_config;
  double ground_height = kMaxGroundHeight;
};

}  // namespace pano
}  // namespace geo_imagery_viewer
