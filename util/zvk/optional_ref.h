#pragma once

// zvk::optional_ref<const T>: an optional reference to a const object, passed by value where a
// function takes "a T, or nothing" without copying the T. It never owns what it refers to: the
// object must outlive the reference.

#include <cstddef>
#include <optional>
#include <type_traits>

namespace zvk {

template <typename T>
class optional_ref {
  static_assert(std::is_const_v<T>, "optional_ref refers to const objects only");

 public:
  constexpr optional_ref() = default;
  constexpr optional_ref(std::nullopt_t) {}
  constexpr optional_ref(T& value) : ptr_(&value) {}
  // Refers to the optional's value, or to nothing when it is empty.
  constexpr optional_ref(const std::optional<std::remove_const_t<T>>& value)
      : ptr_(value ? &*value : nullptr) {}
  // A pointer refers to its object, or to nothing when null.
  constexpr optional_ref(T* ptr) : ptr_(ptr) {}
  // Temporaries would dangle.
  optional_ref(std::optional<std::remove_const_t<T>>&&) = delete;

  constexpr bool has_value() const { return ptr_ != nullptr; }
  constexpr explicit operator bool() const { return has_value(); }
  // Only when has_value().
  constexpr T& operator*() const { return *ptr_; }
  constexpr T* operator->() const { return ptr_; }
  constexpr T& value() const { return *ptr_; }
  constexpr T* as_pointer() const { return ptr_; }
  constexpr std::remove_const_t<T> value_or(const std::remove_const_t<T>& fallback) const {
    return ptr_ != nullptr ? *ptr_ : fallback;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace zvk
