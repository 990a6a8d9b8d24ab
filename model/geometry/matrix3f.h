#pragma once

// kvtcore::math::Matrix3f: a 3 x 3 float matrix stored by columns, each column padded to four
// floats (the layout of a uniform block); the padding word is carried along unchanged.

namespace kvtcore::math {

struct Matrix3f {
  float columns[3][4];

  // The entry in `row` and `column`, both 0..2.
  float operator()(int row, int column) const { return columns[column][row]; }
};

}  // namespace kvtcore::math
