#pragma once

// Plane points, sizes and rectangles in points, as the platform layer's geometry functions
// take them. The null rectangle (the result of operations that find no rectangle) has an
// infinite origin and a zero size.

#include <limits>

struct KVTPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const KVTPoint&, const KVTPoint&) = default;
};

struct KVTSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const KVTSize&, const KVTSize&) = default;
};

struct KVTRect {
  KVTPoint origin;
  KVTSize size;
  friend bool operator==(const KVTRect&, const KVTRect&) = default;
};

inline constexpr KVTRect KVTRectNull{
    {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()}, {0, 0}};

inline bool KVTRectIsNull(const KVTRect& rect) {
  return rect.origin.x == std::numeric_limits<double>::infinity() ||
         rect.origin.y == std::numeric_limits<double>::infinity();
}
