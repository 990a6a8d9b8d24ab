#pragma once

// kvtcore::math::Vector3f and Vector4f: three and four floats, the points, directions and
// homogeneous coordinates of the renderer's cameras. Plain values; the operations round every
// product on its own (the folder builds without fused multiply-add).

#include <cmath>

namespace kvtcore::math {

struct Vector3f {
  float x = 0;
  float y = 0;
  float z = 0;

  friend bool operator==(const Vector3f& a, const Vector3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  friend Vector3f operator+(const Vector3f& a, const Vector3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend Vector3f operator-(const Vector3f& a, const Vector3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend Vector3f operator*(const Vector3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend Vector3f operator/(const Vector3f& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
  Vector3f operator-() const { return {-x, -y, -z}; }

  float Dot(const Vector3f& o) const { return x * o.x + y * o.y + z * o.z; }
  Vector3f Cross(const Vector3f& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float Length() const { return std::sqrt(Dot(*this)); }
  // The unit vector of the same direction; a zero vector stays zero, NaN stays NaN.
  Vector3f Normalized() const {
    const float length = Length();
    return length == 0 ? *this : *this / length;
  }
};

struct Vector4f {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;

  friend bool operator==(const Vector4f& a, const Vector4f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
};

}  // namespace kvtcore::math
