/*
 * Prints a vector with three decimals: (1, 2.5) gives "[1.000, 2.500]".
 */
#include "model/geometry/vector2f.h"

#include "model/geometry/string_printf.h"

namespace kvtcore::math {

std::string Vector2f::StringValue() const {
  return utils::kvtutils::StringPrintf("[%0.3f, %0.3f]", x, y);
}

}  // namespace kvtcore::math
