/*
 * Converts between normalised image points carrying a depth and model coordinates (x right, y
 * forward, z up), for spherical and pinhole photos. In both classes ModelToImage undoes
 * ImageToModel and GetDModelDImage holds the partial derivatives of ImageToModel, so a change to
 * one formula must be carried into the others. The third image component is the distance from the
 * camera on a sphere, but the distance along y in a flat photo.
 */
#include "geo/imagery/viewer/internal/pano/projection.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace geo_imagery_viewer::pano {

namespace {

constexpr double kPi = std::numbers::pi;

// Shared edges count: [0, 0.5] and [0.5, 1] overlap.
bool Overlap(const math::Range2d& a, const math::Range2d& b) {
  for (int k = 0; k < 2; ++k) {
    if (a.min[k] > b.max[k] || b.min[k] > a.max[k]) return false;
  }
  return true;
}

}  // namespace

math::Vector3d SphericalProjection::ImageToModel(const math::Vector3d& p) const {
  double lambda = ((p.x * scale_x_ + offset_x_) - 0.5) * 2 * kPi;
  // Negated because image y runs down and model z up. On a full sphere (0.75, 0.5, 2) gives lambda
  // = pi / 2 and phi = 0, so (2, 0, 0).
  double phi = ((p.y * scale_y_ + offset_y_) - 0.5) * -kPi;
  return math::Vector3d{std::sin(lambda) * std::cos(phi), std::cos(lambda) * std::cos(phi),
                        std::sin(phi)} *
         p.z;
}

math::Vector3d SphericalProjection::ModelToImage(const math::Vector3d& v) const {
  // `v` must not be zero: 0 / 0 would make both image coordinates NaN.
  double d = v.Norm();
  double lambda = std::atan2(v.x / d, v.y / d);
  double theta = std::acos(v.z / d);
  return {((lambda / (2 * kPi) + 0.5) - offset_x_) / scale_x_, (theta / kPi - offset_y_) / scale_y_,
          d};
}

math::Vector3d SphericalProjection::GetDModelDImage(int axis, const math::Vector3d& p) const {
  double lambda = ((p.x * scale_x_ + offset_x_) - 0.5) * 2 * kPi;
  double phi = ((p.y * scale_y_ + offset_y_) - 0.5) * -kPi;
  double d = p.z;
  switch (axis) {
  case 0:
    return math::Vector3d{std::cos(lambda) * std::cos(phi), -std::sin(lambda) * std::cos(phi), 0} *
           (d * 2 * kPi * scale_x_);
  case 1: {
    // The derivative of phi by image y, the same over the whole image.
    double k = -kPi * scale_y_;
    return math::Vector3d{-std::sin(phi) * k * std::sin(lambda),
                          -std::sin(phi) * k * std::cos(lambda), k * std::cos(phi)} *
           d;
  }
  case 2:
    return {std::sin(lambda) * std::cos(phi), std::cos(lambda) * std::cos(phi), std::sin(phi)};
  default:
    return {};
  }
}

bool SphericalProjection::IsPartial() const {
  return !(scale_x_ == 1 && scale_y_ == 1 && offset_x_ == 0 && offset_y_ == 0);
}

bool SphericalProjection::Intersects(const math::Range2d& a, const math::Range2d& b) const {
  if (a.IsEmpty() || b.IsEmpty()) return false;
  const math::Range2d unit{{0, 0}, {1, 1}};
  auto to_photo = [&](const math::Range2d& r) {
    const double scale[2] = {scale_x_, scale_y_};
    const double offset[2] = {offset_x_, offset_y_};
    std::array<double, 2> extent = r.Extent();
    math::Range2d out;
    for (int k = 0; k < 2; ++k) {
      // With offset 0.25 and scale 0.5, 0.75 of the full sphere becomes (0.75 - 0.25) / 0.5 = 1,
      // the photo's far edge.
      out.min[k] = (r.min[k] - offset[k]) / scale[k];
      out.max[k] = out.min[k] + extent[k] / scale[k];
    }
    return out.Wrap(unit);
  };
  std::vector<math::Range2d> pieces_a = to_photo(a);
  std::vector<math::Range2d> pieces_b = to_photo(b);
  for (const auto& pa : pieces_a) {
    for (const auto& pb : pieces_b) {
      if (Overlap(pa, pb)) return true;
    }
  }
  return false;
}

LinearProjection::LinearProjection(double aspect, double fov_y_degrees) {
  // The focal length in image heights. Dividing by the aspect restates it in image widths, as x is
  // a fraction of the width.
  double f = 0.5 / std::tan(fov_y_degrees * kPi / 180 / 2);
  fx_ = f / aspect;
  fy_ = f;
}

math::Vector3d LinearProjection::ImageToModel(const math::Vector3d& p) const {
  return math::Vector3d{(p.x - 0.5) / fx_, 1, (0.5 - p.y) / fy_} * p.z;
}

math::Vector3d LinearProjection::ModelToImage(const math::Vector3d& v) const {
  // `v.y` must not be 0. A point behind the camera comes out mirrored, with a negative depth as
  // the sign of it.
  return {v.x * fx_ / v.y + 0.5, -v.z * fy_ / v.y + 0.5, v.y};
}

math::Vector3d LinearProjection::GetDModelDImage(int axis, const math::Vector3d& p) const {
  switch (axis) {
  case 0:
    return {p.z / fx_, 0, 0};
  case 1:
    return {0, 0, -p.z / fy_};
  case 2:
    return {(p.x - 0.5) / fx_, 1, (0.5 - p.y) / fy_};
  default:
    return {};
  }
}

bool LinearProjection::Intersects(const math::Range2d& a, const math::Range2d& b) const {
  return !a.IsEmpty() && !b.IsEmpty() && Overlap(a, b);
}

}  // namespace geo_imagery_viewer::pano
