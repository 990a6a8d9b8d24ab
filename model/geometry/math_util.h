#pragma once

// kvtcore::math::MathUtil: integer helpers of the float geometry.

#include <type_traits>

namespace kvtcore::math {

class MathUtil {
 public:
  // base^exponent by repeated squaring in wrapping arithmetic of T's width (the result is
  // modulo 2^bits); the exponent is read as unsigned, and exponent 0 gives 1.
  template <typename T>
  static T IPow(T base, int exponent) {
    static_assert(std::is_integral_v<T> && sizeof(T) >= sizeof(int));
    using U = std::make_unsigned_t<T>;
    U result = 1;
    U square = static_cast<U>(base);
    for (unsigned e = static_cast<unsigned>(exponent); e != 0; e >>= 1) {
      if (e & 1) result *= square;
      square *= square;
    }
    return static_cast<T>(result);
  }
};

}  // namespace kvtcore::math
