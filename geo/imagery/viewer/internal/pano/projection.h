#pragma once

// Projections between a photo's image and its model space. Image points are (x, y, depth) with
// x and y in normalised image coordinates (x right, y down, 0 to 1) and the depth along the ray
// (spherical) or along the forward axis (linear); model points are metres in photo model
// coordinates (x right, y forward, z up). Immutable after construction; any thread may query.

#include "geo/imagery/viewer/internal/math/math.h"
#include "geo/imagery/viewer/internal/math/range.h"

#include <array>

namespace geo_imagery_viewer::pano {

class Projection {
 public:
  virtual ~Projection() = default;
  virtual math::Vector3d ImageToModel(const math::Vector3d& image) const = 0;
  virtual math::Vector3d ModelToImage(const math::Vector3d& model) const = 0;
  // The derivative of ImageToModel by image x (axis 0), y (axis 1) or depth (axis 2).
  virtual math::Vector3d GetDModelDImage(int axis, const math::Vector3d& image) const = 0;
  virtual std::array<double, 4> GetTransformParameters() const = 0;
  // True when the image covers less than the whole sphere.
  virtual bool IsPartial() const = 0;
  // 0 linear, 1 spherical.
  virtual int Mode() const = 0;
  // Whether two ranges given in full-sphere image coordinates overlap; touching edges do.
  virtual bool Intersects(const math::Range2d& a, const math::Range2d& b) const = 0;
};

// An equirectangular image covering the part of the sphere given by scale and offset (photo size
// and position over the full equirectangular image).
class SphericalProjection final : public Projection {
 public:
  SphericalProjection() = default;
  SphericalProjection(double scale_x, double scale_y, double offset_x, double offset_y)
      : scale_x_(scale_x), scale_y_(scale_y), offset_x_(offset_x), offset_y_(offset_y) {}

  math::Vector3d ImageToModel(const math::Vector3d& image) const override;
  math::Vector3d ModelToImage(const math::Vector3d& model) const override;
  math::Vector3d GetDModelDImage(int axis, const math::Vector3d& image) const override;
  std::array<double, 4> GetTransformParameters() const override {
    return {scale_x_, scale_y_, offset_x_, offset_y_};
  }
  bool IsPartial() const override;
  int Mode() const override { return 1; }
  bool Intersects(const math::Range2d& a, const math::Range2d& b) const override;

 private:
  double scale_x_ = 1;
  double scale_y_ = 1;
  double offset_x_ = 0;
  double offset_y_ = 0;
};

// A pinhole camera looking along +y, built from the image aspect (width / height) and the
// vertical field of view in degrees.
class LinearProjection final : public Projection {
 public:
  LinearProjection(double aspect, double fov_y_degrees);

  math::Vector3d ImageToModel(const math::Vector3d& image) const override;
  // The third component is the depth along the forward axis; points behind the camera mirror.
  math::Vector3d ModelToImage(const math::Vector3d& model) const override;
  math::Vector3d GetDModelDImage(int axis, const math::Vector3d& image) const override;
  std::array<double, 4> GetTransformParameters() const override { return {fx_, fy_, 0, 0}; }
  bool IsPartial() const override { return true; }
  int Mode() const override { return 0; }
  bool Intersects(const math::Range2d& a, const math::Range2d& b) const override;

 private:
  double fx_;
  double fy_;
};

}  // namespace geo_imagery_viewer::pano
