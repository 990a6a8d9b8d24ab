#pragma once

// Points, sizes and rectangles of drawing, in doubles. Plain values.

namespace platform::coregraphics {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
};

inline constexpr Size kSizeZero{0, 0};

}  // namespace platform::coregraphics
