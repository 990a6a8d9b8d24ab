#pragma once

// Vectors, 4 x 4 double matrices and the globe geometry of the panorama engine.
//
// Globe coordinates are metres from the earth's centre on a sphere of radius kEarthRadius: x
// towards latitude 0 / longitude 0, y towards longitude 90 E, z towards the north pole.
// Matrices are column-major and act on column vectors; in a product M * R, R applies first.
// Eye frames follow the usual graphics convention: x right, y up in the image, looking along -z.
// Everything here is plain value computation: no allocation, safe from any thread.

#include <array>
#include <cmath>

namespace geo_imagery_viewer::math {

inline constexpr double kEarthRadius = 6371010.0;

struct Vector2d {
  double x = 0;
  double y = 0;
};

struct Vector3d {
  double x = 0;
  double y = 0;
  double z = 0;

  Vector3d operator+(const Vector3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3d operator-(const Vector3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3d operator-() const { return {-x, -y, -z}; }
  Vector3d operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const Vector3d& o) const { return x * o.x + y * o.y + z * o.z; }
  double Norm() const { return std::sqrt(Dot(*this)); }
  // A zero vector stays zero.
  Vector3d Normalized() const {
    double n = Norm();
    return n == 0 ? *this : *this * (1.0 / n);
  }
};

// An axis-aligned box.
template <typename T>
struct BBox {
  std::array<T, 2> min{};
  std::array<T, 2> max{};
};

template <typename T>
struct Ray3 {
  Vector3d origin;
  Vector3d direction;  // unit length, or zero
};

struct Matrix4d {
  std::array<double, 16> m{};  // column-major: element (row, col) at m[col * 4 + row]

  static Matrix4d Identity();
  double& operator()(int row, int col) { return m[col * 4 + row]; }
  double operator()(int row, int col) const { return m[col * 4 + row]; }
  Matrix4d operator*(const Matrix4d& o) const;
  // M * (p, 1) without a perspective divide.
  Vector3d TransformAffine(const Vector3d& p) const;
  // The first three rows of a column.
  Vector3d Column3(int col) const { return {m[col * 4], m[col * 4 + 1], m[col * 4 + 2]}; }
};

using Matrix4f = std::array<float, 16>;

// Gaussian elimination with partial pivoting. False, with `out` untouched, when a pivot's
// magnitude falls below `threshold`.
bool Invert(const Matrix4d& in, Matrix4d* out, double threshold = 1e-15);

// In-place post-multiplication (M = M * T); a null matrix is left alone.
void Translate(Matrix4d* m, double x, double y, double z);
void RotateX(Matrix4d* m, double angle);
void RotateY(Matrix4d* m, double angle);
void RotateZ(Matrix4d* m, double angle);

Matrix4f MakeMatrix4fFrom4d(const Matrix4d& m);

// (longitude degrees, latitude degrees, altitude metres) to a globe point, and back.
Vector3d GlobeFromLngLatAlt(const Vector3d& lng_lat_alt);
Vector3d LngLatAltFromGlobe(const Vector3d& globe);

// Degrees clockwise from north, in [0, 360), from point 1 to point 2. The same point gives NaN,
// which callers take as no heading. From a pole every other point lies due south (180) of the
// north pole and due north (0) of the south pole.
double HeadingFromLatLng(double latitude1, double longitude1, double latitude2, double longitude2);

// The eye frame of a camera at (longitude rad, latitude rad, altitude m) with heading, tilt and
// roll in radians: heading 0 and tilt 0 look straight down with the image's up towards north;
// tilt pi/2 looks at the horizon.
void ComputeMatrixEyeFromGlobe(const Vector3d& lng_lat_alt_radians, double heading, double tilt,
                               double roll, Matrix4d* out);

}  // namespace geo_imagery_viewer::math
