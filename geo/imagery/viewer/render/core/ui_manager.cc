/*
 * Builds ground chevrons, flat road labels and a tap ring as triangle lists in photo model space,
 * and turns a screen pixel back into a chevron index. FrameFor gives chevrons and labels their
 * ground axes by rotating east, north and up at the photo's position with the pose matrix.
 * PickChevron tests the same triangle table that MakeChevron places, so the drawn and the tappable
 * shape change together. Nothing is kept between calls, so a chevron list must be picked with the
 * metadata it was built from.
 */
#include "geo/imagery/viewer/render/core/ui_manager.h"

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/render/core/tile_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace geo_imagery_viewer::core {

namespace {

constexpr double kDeg = std::numbers::pi / 180;
// How far ahead of the photo's camera a chevron's centre lies before the configuration's
// offset moves it, in metres: near enough to read as "this way", outside the camera's footprint.
constexpr double kChevronDistance = 2;
// Each segment becomes two triangles, so a full ring has 32 * 6 = 192 vertices.
constexpr int kRingSegments = 32;
// Road labels lie this far along their road and are this tall, in metres: beside the arrows,
// and large enough to read from the camera's height.
constexpr double kRoadLabelDistance = 4;
constexpr double kRoadLabelHeight = 0.6;

// The chevron in its own ground frame (x right, y along its heading), metres: two arms of a V
// pointing ahead, each a quad of two triangles.
constexpr std::array<std::array<double, 2>, 12> kChevronTriangles = {{
    {-0.5, -0.25},
    {0, 0.25},
    {0, 0.05},  // left arm
    {-0.5, -0.25},
    {0, 0.05},
    {-0.5, -0.45},
    {0.5, -0.25},
    {0, 0.05},
    {0, 0.25},  // right arm
    {0.5, -0.25},
    {0.5, -0.45},
    {0, 0.05},
}};

math::Vector3d Cross(const math::Vector3d& a, const math::Vector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The ground frame of a chevron along `heading` (degrees from north) in the photo's model space.
Chevron FrameFor(const pano::Metadata& metadata, double heading) {
  const double lat = metadata.pose.latitude * kDeg;
  const double lng = metadata.pose.longitude * kDeg;
  // Earth-centred axes, with z through the north pole: at latitude 0, longitude 0 they come out as
  // east (0, 1, 0), north (0, 0, 1) and up (1, 0, 0).
  const math::Vector3d east{-std::sin(lng), std::cos(lng), 0};
  const math::Vector3d north{-std::sin(lat) * std::cos(lng), -std::sin(lat) * std::sin(lng),
                             std::cos(lat)};
  const math::Vector3d up{std::cos(lat) * std::cos(lng), std::cos(lat) * std::sin(lng),
                          std::sin(lat)};
  const math::Matrix4d& pmc_from_world = metadata.pose.matrix_pmc_from_world();
  Chevron f;
  f.up = RotateDirection(pmc_from_world, up).Normalized();
  f.ahead = RotateDirection(pmc_from_world,
                            east * std::sin(heading * kDeg) + north * std::cos(heading * kDeg))
                .Normalized();
  // The operand order matters: north x up is east, so a chevron heading north has east on its
  // right. Swapping them would mirror the chevron and turn label text over.
  f.right = Cross(f.ahead, f.up).Normalized();
  // The photo's camera is the origin of model space, so the ground lies ground_height below it.
  // With an offset of 0 and a ground height of 2.5, the centre is 2 m ahead and 2.5 m down.
  f.centre = f.ahead * (kChevronDistance + metadata.overlay_config.chevron_offset) -
             f.up * metadata.ground_height;
  return f;
}

Chevron MakeChevron(const pano::Metadata& metadata, double heading) {
  Chevron chevron = FrameFor(metadata, heading);
  for (const auto& [x, y] : kChevronTriangles) {
    const math::Vector3d p = chevron.centre + chevron.right * x + chevron.ahead * y;
    chevron.mesh.push_back(
        {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), 0.5f, 0.5f});
  }
  return chevron;
}

bool InTriangle(double px, double py, const std::array<double, 2>& a,
                const std::array<double, 2>& b, const std::array<double, 2>& c) {
  // Positive when the point lies left of the line from u to v. The test accepts three signs of
  // either kind, so the winding of the table does not matter, and zero counts as inside, which
  // leaves no gap along the edge two triangles share.
  auto side = [&](const std::array<double, 2>& u, const std::array<double, 2>& v) {
    return (v[0] - u[0]) * (py - u[1]) - (v[1] - u[1]) * (px - u[0]);
  };
  const double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}

// NaN stands for "no heading", which NavArrows uses to skip the arrow. An arrow's own heading wins
// even when it also has a location.
double ArrowHeading(const pano::Metadata& metadata, const api::NavArrow& arrow) {
  if (arrow.has_heading()) return arrow.heading();
  if (!arrow.has_location()) return NAN;
  return math::HeadingFromLatLng(metadata.pose.latitude, metadata.pose.longitude,
                                 arrow.location().latitude(), arrow.location().longitude());
}

}  // namespace

maps_shared::geom::Camera
UiManager::ClampCameraForNavArrows(const maps_shared::geom::Camera& camera,
                                   const pano::OverlayConfig& config) {
  maps_shared::geom::Camera out = camera;
  auto* rotation = out.mutable_rotation();
  // std::clamp needs the minimum to be no greater than the maximum; otherwise its behaviour is
  // undefined.
  rotation->set_tilt(
      std::clamp(rotation->tilt(), config.min_tilt_degrees, config.max_tilt_degrees));
  return out;
}

std::vector<Chevron> UiManager::NavArrows(const pano::Metadata& metadata) {
  std::vector<Chevron> out;
  for (const api::NavArrow& arrow : metadata.photo().nav_arrows()) {
    const double heading = ArrowHeading(metadata, arrow);
    // Skipped arrows leave no slot, so an index from PickChevron refers to the returned list and
    // not to the photo's nav_arrows; use the chevron's id to get back to the target.
    if (std::isnan(heading)) continue;
    Chevron chevron = MakeChevron(metadata, heading);
    chevron.id = arrow.id();
    chevron.location = arrow.location();
    out.push_back(std::move(chevron));
  }
  return out;
}

std::vector<Chevron> UiManager::RouteArrow(const pano::Metadata& metadata, double incoming,
                                           double outgoing) {
  std::vector<Chevron> out;
  for (double heading : {incoming, outgoing}) {
    // Each heading is judged on its own, so the result holds none, one or two chevrons, incoming
    // first.
    if (std::isfinite(heading)) out.push_back(MakeChevron(metadata, heading));
  }
  return out;
}

std::vector<api::MeshVertex> UiManager::RoadLabel(const pano::Metadata& metadata, double heading,
                                                  double aspect) {
  // Written as a negation so that a NaN aspect is refused as well as zero and negative ones.
  if (!std::isfinite(heading) || !(aspect > 0)) return {};
  const Chevron f = FrameFor(metadata, heading);
  const math::Vector3d centre = f.ahead * kRoadLabelDistance - f.up * metadata.ground_height;
  // An aspect of 4 gives a half width of 0.6 * 4 / 2 = 1.2, so the label covers 2.8 m to 5.2 m
  // along the road.
  const double half_w = kRoadLabelHeight * aspect / 2;
  const double half_h = kRoadLabelHeight / 2;
  // The text's x runs along the heading and its top towards the left of the road.
  auto at = [&](double x, double y, float u, float v) {
    const math::Vector3d p = centre + f.ahead * x - f.right * y;
    return api::MeshVertex{static_cast<float>(p.x), static_cast<float>(p.y),
                           static_cast<float>(p.z), u, v};
  };
  const api::MeshVertex tl = at(-half_w, half_h, 0, 0), tr = at(half_w, half_h, 1, 0),
                        br = at(half_w, -half_h, 1, 1), bl = at(-half_w, -half_h, 0, 1);
  return {tl, tr, br, tl, br, bl};
}

math::Vector3d UiManager::PixelDirectionPmc(const pano::Metadata& metadata,
                                            const model::Camera& camera, float x, float y) {
  const math::Ray3<double> ray = camera.GetWorldRayThroughNdc(camera.GetTouchNdc(x, y));
  // Only the direction is carried over. A caller that also needs the ray's start has to transform
  // the eye itself, as PickChevron does.
  return RotateDirection(metadata.pose.matrix_pmc_from_world(), ray.direction).Normalized();
}

int UiManager::PickChevron(const std::vector<Chevron>& chevrons, const pano::Metadata& metadata,
                           const model::Camera& camera, float x, float y) {
  const math::Vector3d origin =
      metadata.pose.matrix_pmc_from_world().TransformAffine(camera.eye_world());
  const math::Vector3d direction = PixelDirectionPmc(metadata, camera, x, y);
  for (size_t k = 0; k < chevrons.size(); ++k) {
    const Chevron& chevron = chevrons[k];
    const double facing = direction.Dot(chevron.up);
    if (facing == 0) continue;
    // Distance along the ray to the chevron's ground plane: with the eye 2.5 m above it and facing
    // = -0.5, t = -2.5 / -0.5 = 5. A zero or negative t means the plane is not ahead, as for a
    // pixel above the horizon.
    const double t = (chevron.centre - origin).Dot(chevron.up) / facing;
    if (t <= 0) continue;
    const math::Vector3d rel = origin + direction * t - chevron.centre;
    // Projecting on the right and ahead axes undoes the placement in MakeChevron, so the hit can
    // be compared with the table in metres.
    const double lx = rel.Dot(chevron.right);
    const double ly = rel.Dot(chevron.ahead);
    for (size_t v = 0; v < kChevronTriangles.size(); v += 3) {
      if (InTriangle(lx, ly, kChevronTriangles[v], kChevronTriangles[v + 1],
                     kChevronTriangles[v + 2])) {
        // The first match wins, so where chevrons overlap the one earlier in the list is picked.
        return static_cast<int>(k);
      }
    }
  }
  return -1;
}

std::vector<api::MeshVertex> UiManager::TapRing(const pano::Metadata& metadata,
                                                const model::Camera& camera, float x, float y,
                                                double radius_px) {
  const math::Vector3d direction = PixelDirectionPmc(metadata, camera, x, y);
  const math::Vector3d image = metadata.projection->ModelToImage(direction);
  double depth = metadata.depth_map.GetDepth({image.x, image.y});
  if (!std::isfinite(depth) || depth <= 0) return {};
  const math::Vector3d centre = direction * depth;
  // The view is 2 * depth * tan(fovy / 2) metres tall at this depth. At depth 10, 90 degrees and
  // 1000 pixels that is 0.02 m per pixel, so a 30-pixel radius becomes 0.6 m.
  const double metres_per_px =
      depth * 2 * std::tan(camera.fovy() * kDeg / 2) / std::max(1, camera.height());
  const double outer = radius_px * metres_per_px;
  const double inner = outer * 0.85;
  math::Vector3d a = Cross(direction, {0, 0, 1});
  // Looking straight up or down makes the cross product with z vanish, and normalizing it would
  // give no usable axis; x is then far from parallel to the view.
  if (a.Norm() < 1e-6) a = Cross(direction, {1, 0, 0});
  a = a.Normalized();
  const math::Vector3d b = Cross(a, direction).Normalized();
  auto at = [&](int k, double r) {
    const double angle = 2 * std::numbers::pi * k / kRingSegments;
    const math::Vector3d p = centre + a * (r * std::cos(angle)) + b * (r * std::sin(angle));
    return api::MeshVertex{static_cast<float>(p.x), static_cast<float>(p.y),
                           static_cast<float>(p.z), 0.5f, 0.5f};
  };
  std::vector<api::MeshVertex> mesh;
  for (int k = 0; k < kRingSegments; ++k) {
    // Two triangles fill the band between neighbouring angles; the last segment's k + 1 is a full
    // turn, which closes the ring.
    for (auto v : {at(k, inner), at(k, outer), at(k + 1, outer), at(k, inner), at(k + 1, outer),
                   at(k + 1, inner)}) {
      mesh.push_back(v);
    }
  }
  return mesh;
}

}  // namespace geo_imagery_viewer::core
