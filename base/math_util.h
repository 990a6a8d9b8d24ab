#pragma once

// Small numeric helpers.

#include <type_traits>

class MathUtil {
 public:
  // `base` raised to `exponent` by repeated squaring; exponent 0 gives 1, also for base 0.
  // Integer powers wrap around like unsigned arithmetic of the type's width (the exponent is
  // then read as unsigned); a floating-point base with a negative exponent gives the
  // reciprocal of the positive power.
  template <typename T>
  static T IPow(T base, int exponent) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "IPow needs a number type");
    if constexpr (std::is_floating_point_v<T>) {
      if (exponent < 0) {
        return T(1) / Power<T>(base, 0u - static_cast<unsigned>(exponent));
      }
      return Power<T>(base, static_cast<unsigned>(exponent));
    } else {
      // Narrow types are multiplied as unsigned int, which would otherwise promote to int and
      // overflow; the final truncation gives the same wrapped result.
      using U =
          std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;
      return static_cast<T>(Power<U>(static_cast<U>(base), static_cast<unsigned>(exponent)));
    }
  }

 private:
  template <typename T>
  static T Power(T base, unsigned exponent) {
    if (exponent <= 15) {
      // Small exponents, unrolled: at most three squarings.
      T result = (exponent & 1) != 0 ? base : T(1);
      if (exponent > 1) {
        base = static_cast<T>(base * base);
        if ((exponent & 2) != 0) result = static_cast<T>(result * base);
        if (exponent > 3) {
          base = static_cast<T>(base * base);
          if ((exponent & 4) != 0) result = static_cast<T>(result * base);
          if (exponent > 7) {
            base = static_cast<T>(base * base);
            result = static_cast<T>(result * base);
          }
        }
      }
      return result;
    }
    // From the highest set bit down: square, and multiply in the base where a bit is set.
    int bit = 31 - __builtin_clz(exponent);
    T result = base;
    for (--bit; bit >= 0; --bit) {
      result = static_cast<T>(result * result);
      if (((exponent >> bit) & 1) != 0) result = static_cast<T>(result * base);
    }
    return result;
  }
};
