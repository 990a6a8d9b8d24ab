#pragma once

// The fixed-size vectors of the map core: TVec2 (x, y) and TVec3 (x, y, z) over any arithmetic
// type; TVec2<int> is the integer world point, TVec3<double> the world position of the Y-up
// frame. Plain values with component access, comparison and the few operations the map core
// uses; integer arithmetic is the caller's to keep in range.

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
  friend TVec3 operator*(const TVec3& a, T s) { return {a.x * s, a.y * s, a.z * s}; }
};

template <typename T>
T Dot(const TVec3<T>& a, const TVec3<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace details

using details::TVec2;
using details::TVec3;

}  // namespace KVTx_lumen::math
