#pragma once

// util_intops::Handle<Tag, T>: an integer id that only compares with ids of its own tag, so
// that a bundle id cannot be passed where a placed-label id is expected. It compares, orders
// and hashes as its integer and prints as its decimal value. A plain value, free to copy
// between threads.
//
//   struct WidgetId_tag_ {};
//   using WidgetId = util_intops::Handle<WidgetId_tag_, uint64_t>;

#include <compare>
#include <cstdint>
#include <ostream>
#include <type_traits>
#include <utility>

namespace util_intops {

template <typename Tag, typename T>
class Handle {
  static_assert(std::is_integral_v<T>, "a handle wraps an integer");

 public:
  using ValueType = T;

  constexpr Handle() = default;
  constexpr explicit Handle(T value) : value_(value) {}

  constexpr T value() const { return value_; }

  friend constexpr bool operator==(Handle a, Handle b) = default;
  friend constexpr auto operator<=>(Handle a, Handle b) = default;

  // Corelib's hash: one integer word, exactly as the bare value would enter.
  template <typename H>
  friend H CorexHashValue(H state, Handle h) {
    return H::combine(std::move(state), h.value_);
  }

  friend std::ostream& operator<<(std::ostream& os, Handle h) {
    // Widened so that 8-bit handles print as numbers, not characters.
    if constexpr (std::is_signed_v<T>)
      return os << static_cast<int64_t>(h.value_);
    else
      return os << static_cast<uint64_t>(h.value_);
  }

 private:
  T value_ = 0;
};

}  // namespace util_intops
