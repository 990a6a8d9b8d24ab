#pragma once

// The fixed-size vectors of the map core: TVec2 (x, y), TVec3 (x, y, z) and TVec4 (x, y, z, w)
// over any arithmetic type; TVec2<int> is the integer world point, TVec3<double> the world
// position of the Y-up frame, TVec4 a homogeneous point. Plain values with component access,
// comparison and the few operations the map core uses, each product rounded on its own;
// integer arithmetic is the caller's to keep in range.

#include <cmath>

namespace KVTx_lumen::math {
namespace details {

template <typename T>
struct TVec2 {
  T x{};
  T y{};

  friend bool operator==(const TVec2& a, const TVec2& b) { return a.x == b.x && a.y == b.y; }
};

template <typename T>
struct TVec3 {
  T x{};
  T y{};
  T z{};

  friend bool operator==(const TVec3& a, const TVec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  friend TVec3 operator+(const TVec3& a, const TVec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
  }
  friend TVec3 operator-(const TVec3& a, const TVec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
  }
  friend TVec3 operator-(const TVec3& a) { return {-a.x, -a.y, -a.z}; }
  friend TVec3 operator*(const TVec3& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
  friend TVec3 operator/(const TVec3& a, T s) { return {a.x / s, a.y / s, a.z / s}; }
};

template <typename T>
struct TVec4 {
  T x{};
  T y{};
  T z{};
  T w{};

  friend bool operator==(const TVec4& a, const TVec4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
};

template <typename T>
T Dot(const TVec3<T>& a, const TVec3<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename T>
TVec3<T> Cross(const TVec3<T>& a, const TVec3<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename T>
T Length(const TVec3<T>& a) {
  return std::sqrt(Dot(a, a));
}

// a / |a|; the zero vector gives NaN components.
template <typename T>
TVec3<T> Normalize(const TVec3<T>& a) {
  return a / Length(a);
}

}  // namespace details

using details::Cross;
using details::Dot;
using details::Length;
using details::Normalize;
using details::TVec2;
using details::TVec3;
using details::TVec4;

}  // namespace KVTx_lumen::math
