#pragma once

// The overlays drawn over a photo: navigation and route chevrons on the ground, and the
// tap-feedback ring. Everything is built in photo model space (metres, x right, y forward, z up
// at the photo's pose), so it is drawn with the photo's own matrix. Plain computation; any
// thread.

#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/internal/pano/metadata.h"
#include "geo/imagery/viewer/render/api/platform.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <vector>

namespace geo_imagery_viewer::core {

// One chevron on the ground: its target photo (empty for the route arrow), where that photo is,
// its frame on the ground (centre; unit right, ahead and up axes) and its triangles.
struct Chevron {
  api::PhotoId id;
  maps_shared::geom::Location location;
  math::Vector3d centre;
  math::Vector3d right;
  math::Vector3d ahead;
  math::Vector3d up;
  std::vector<api::MeshVertex> mesh;
};

class UiManager {
 public:
  // A copy of `camera` whose tilt lies within the configuration's limits (the rotation is
  // created when absent).
  static maps_shared::geom::Camera ClampCameraForNavArrows(const maps_shared::geom::Camera& camera,
                                                           const pano::OverlayConfig& config);

  // A chevron per navigation arrow whose heading (its own, else the heading from the photo to
  // the arrow's location) is a number.
  static std::vector<Chevron> NavArrows(const pano::Metadata& metadata);
  // The route arrow: a chevron at the incoming and one at the outgoing heading.
  static std::vector<Chevron> RouteArrow(const pano::Metadata& metadata, double incoming,
                                         double outgoing);
  // The index of the chevron under pixel (x, y) of `camera`, or -1.
  static int PickChevron(const std::vector<Chevron>& chevrons, const pano::Metadata& metadata,
                         const model::Camera& camera, float x, float y);
  // A road label's image laid flat on the ground, reading along `heading`, `aspect` (width over
  // height) as wide as it is tall.
  static std::vector<api::MeshVertex> RoadLabel(const pano::Metadata& metadata, double heading,
                                                double aspect);
  // The direction through pixel (x, y) of `camera` in photo model space.
  static math::Vector3d PixelDirectionPmc(const pano::Metadata& metadata,
                                          const model::Camera& camera, float x, float y);
  // A ring facing the camera around the depth-map point under the pixel, of `radius_px`
  // pixels as the camera sees it there.
  static std::vector<api::MeshVertex> TapRing(const pano::Metadata& metadata,
                                              const model::Camera& camera, float x, float y,
                                              double radius_px);
};

}  // namespace geo_imagery_viewer::core
