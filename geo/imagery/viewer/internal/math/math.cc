/*
 * Builds and inverts the matrices that place a camera on the globe, and converts between
 * geographic and globe coordinates. The in-place helpers multiply on the right, so in a chain of
 * calls the last one acts first on a point; the three axis rotations share one routine, and the
 * eye frame is composed from them. Nothing is kept between calls.
 */
#include "geo/imagery/viewer/internal/math/math.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace geo_imagery_viewer::math {

Matrix4d Matrix4d::Identity() {
  Matrix4d r;
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

Matrix4d Matrix4d::operator*(const Matrix4d& o) const {
  Matrix4d r;
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += (*this)(row, k) * o(k, col);
      r(row, col) = sum;
    }
  }
  return r;
}

Vector3d Matrix4d::TransformAffine(const Vector3d& p) const {
  const Matrix4d& a = *this;
  return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
          a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
          a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
}

// Reduces a copy of the input to the identity one column at a time and applies the same row steps
// to `inv`, which ends as the inverse. Since `out` is written last, it may point to the input.
bool Invert(const Matrix4d& in, Matrix4d* out, double threshold) {
  Matrix4d a = in;
  Matrix4d inv = Matrix4d::Identity();
  for (int col = 0; col < 4; ++col) {
    // Taking the largest remaining entry of the column avoids dividing by a small one and copes
    // with a zero on the diagonal.
    int pivot = col;
    for (int row = col + 1; row < 4; ++row) {
      if (std::fabs(a(row, col)) > std::fabs(a(pivot, col))) pivot = row;
    }
    // Also catches NaN: a matrix built from non-numbers never inverts.
    if (!(std::fabs(a(pivot, col)) >= threshold)) return false;
    if (pivot != col) {
      for (int k = 0; k < 4; ++k) {
        std::swap(a(pivot, k), a(col, k));
        std::swap(inv(pivot, k), inv(col, k));
      }
    }
    double scale = 1.0 / a(col, col);
    for (int k = 0; k < 4; ++k) {
      a(col, k) *= scale;
      inv(col, k) *= scale;
    }
    for (int row = 0; row < 4; ++row) {
      if (row == col) continue;
      // Saved first, because the loop below overwrites a(row, col) when k reaches col.
      double f = a(row, col);
      if (f == 0) continue;
      for (int k = 0; k < 4; ++k) {
        a(row, k) -= f * a(col, k);
        inv(row, k) -= f * inv(col, k);
      }
    }
  }
  *out = inv;
  return true;
}

void Translate(Matrix4d* m, double x, double y, double z) {
  if (m == nullptr) return;
  Matrix4d& a = *m;
  // Only the last column changes, as a translation differs from the identity nowhere else.
  for (int row = 0; row < 4; ++row) a(row, 3) += a(row, 0) * x + a(row, 1) * y + a(row, 2) * z;
}

namespace {

// M = M * R, where R rotates within the plane of axes i and j (i to j for a positive angle).
void PostRotate(Matrix4d* m, int i, int j, double angle) {
  if (m == nullptr) return;
  double c = std::cos(angle);
  double s = std::sin(angle);
  Matrix4d& a = *m;
  for (int row = 0; row < 4; ++row) {
    // Both old values are read before either column is written, since each result needs both.
    double ci = a(row, i);
    double cj = a(row, j);
    a(row, i) = ci * c + cj * s;
    a(row, j) = -ci * s + cj * c;
  }
}

}  // namespace

void RotateX(Matrix4d* m, double angle) {
  PostRotate(m, 1, 2, angle);
}
void RotateY(Matrix4d* m, double angle) {
  // The axes go from z to x, not x to z, which keeps the same handedness as the other two
  // rotations.
  PostRotate(m, 2, 0, angle);
}
void RotateZ(Matrix4d* m, double angle) {
  PostRotate(m, 0, 1, angle);
}

// Near 6.37 million, floats are half a metre apart, so globe-sized translations should be combined
// in double before this conversion.
Matrix4f MakeMatrix4fFrom4d(const Matrix4d& m) {
  Matrix4f r;
  for (int i = 0; i < 16; ++i) r[i] = static_cast<float>(m.m[i]);
  return r;
}

Vector3d GlobeFromLngLatAlt(const Vector3d& lla) {
  constexpr double kRad = std::numbers::pi / 180;
  double lng = lla.x * kRad;
  double lat = lla.y * kRad;
  double r = lla.z + kEarthRadius;
  return {r * std::cos(lat) * std::cos(lng), r * std::cos(lat) * std::sin(lng), r * std::sin(lat)};
}

// On the polar axis atan2 still gives a latitude of 90 or -90 without a division by zero.
Vector3d LngLatAltFromGlobe(const Vector3d& p) {
  constexpr double kDeg = 180 / std::numbers::pi;
  return {std::atan2(p.y, p.x) * kDeg, std::atan2(p.z, std::sqrt(p.x * p.x + p.y * p.y)) * kDeg,
          p.Norm() - kEarthRadius};
}

double HeadingFromLatLng(double latitude1, double longitude1, double latitude2, double longitude2) {
  constexpr double kRad = std::numbers::pi / 180;
  // Closer to a pole than this, east and west lose their meaning.
  static const double kPoleLatitude = std::acos(2.498111650929685e-7);
  double dn = (latitude2 - latitude1) * kRad * kEarthRadius;
  // The negated comparison also sends a NaN latitude this way, where `dn` is NaN too and the
  // result is NaN.
  if (!(std::fabs(latitude1 * kRad) < kPoleLatitude)) {
    if (dn == 0 || std::isnan(dn)) return std::numeric_limits<double>::quiet_NaN();
    return latitude1 > 0 ? 180.0 : 0.0;
  }
  double de = std::cos(latitude1 * kRad) * (longitude2 - longitude1) * kRad * kEarthRadius;
  // acos covers only 0 to 180 degrees, so the western half is mirrored afterwards: due west gives
  // 90, then 270. Identical points divide 0 by 0 and yield NaN.
  double theta = std::acos(dn / std::sqrt(dn * dn + de * de));
  if (de < 0) theta = 2 * std::numbers::pi - theta;
  return theta / kRad;
}

void ComputeMatrixEyeFromGlobe(const Vector3d& lla, double heading, double tilt, double roll,
                               Matrix4d* out) {
  // Read from the last call upwards, as a point meets it. The longitude and latitude turns bring
  // the camera to (0, -r, 0), heading spins around that axis, and the quarter turn moves the
  // camera to (0, 0, r). The translation then puts it at the origin, so roll and tilt turn about
  // the eye; moving either below the translation would swing the eye around the globe.
  Matrix4d m = Matrix4d::Identity();
  RotateX(&m, -tilt);
  RotateY(&m, -roll);
  Translate(&m, 0, 0, -(lla.z + kEarthRadius));
  RotateX(&m, -std::numbers::pi / 2);
  RotateY(&m, -heading);
  RotateX(&m, lla.y);
  RotateZ(&m, -std::numbers::pi / 2 - lla.x);
  *out = m;
}

}  // namespace geo_imagery_viewer::math
