#pragma once

// kvtcore::math::PackedMatrix3f: a 3 x 3 float matrix as nine consecutive floats, column by
// column (the layout a mat3 uniform is uploaded from). Equal when all nine values compare equal
// as floats, so a matrix holding NaN is never equal, not even to itself.

#include "model/geometry/matrix3f.h"

namespace kvtcore::math {

struct PackedMatrix3f {
  float values[9];

  // The nine values of a padded matrix, without the padding.
  static PackedMatrix3f FromMatrix3f(const Matrix3f& m) {
    PackedMatrix3f packed;
    for (int c = 0; c < 3; ++c) {
      for (int r = 0; r < 3; ++r) packed.values[c * 3 + r] = m.columns[c][r];
    }
    return packed;
  }
  static PackedMatrix3f Identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

  bool operator==(const PackedMatrix3f& other) const {
    for (int i = 0; i < 9; ++i) {
      if (!(values[i] == other.values[i])) return false;
    }
    return true;
  }
};

}  // namespace kvtcore::math
