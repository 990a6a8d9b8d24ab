#pragma once

// kvtcore::math::Vector2f: two floats, x then y: a point or vector in screen pixels or another
// local float frame.

#include <string>

namespace kvtcore::math {

struct Vector2f {
  float x = 0;
  float y = 0;

  friend bool operator==(const Vector2f& a, const Vector2f& b) { return a.x == b.x && a.y == b.y; }

  // "[%0.3f, %0.3f]".
  std::string StringValue() const;
};

}  // namespace kvtcore::math
