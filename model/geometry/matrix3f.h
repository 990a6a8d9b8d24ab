#pragma once

// kvtcore::math::Matrix3f: a 3 x 3 float matrix stored by columns, each column padded to four
// floats (the layout of a uniform block); the padding word is carried along unchanged.

#include <cmath>

namespace kvtcore::math {

struct Matrix3f {
  float columns[3][4];

  // The entry in `row` and `column`, both 0..2.
  float operator()(int row, int column) const { return columns[column][row]; }

  // This matrix times the rotation by `angle` radians about the x axis, whose columns are
  // (1, 0, 0), (0, cos, sin), (0, -sin, cos); the padding words stay as they are.
  Matrix3f RotatedX(float angle) const {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix3f result = *this;
    for (int row = 0; row < 3; ++row) {
      result.columns[1][row] = columns[1][row] * c + columns[2][row] * s;
      result.columns[2][row] = columns[2][row] * c - columns[1][row] * s;
    }
    return result;
  }
};

}  // namespace kvtcore::math
