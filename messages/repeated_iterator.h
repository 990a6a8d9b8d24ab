/*
 * Wraps one element pointer and forwards iterator operations to it, so stepping, distance and
 * comparison follow ordinary pointer arithmetic. It keeps no reference to its container and checks
 * no bounds, so it is usable only while the array it points into stays in place.
 */
#pragma once

// A random-access iterator over a contiguous element array, distinct from a raw pointer so that
// containers can change their representation without breaking callers.

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

// The two tags differ on purpose: the older category has no contiguous tag, while iterator_concept
// tells C++20 code that the elements are adjacent in memory.
template <typename Element>
class RepeatedIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using iterator_concept = std::contiguous_iterator_tag;
  using value_type = std::remove_const_t<Element>;
  using difference_type = std::ptrdiff_t;
  using pointer = Element*;
  using reference = Element&;

  // Holds null, so two default-constructed iterators compare equal, but neither may be
  // dereferenced.
  constexpr RepeatedIterator() noexcept = default;
  constexpr explicit RepeatedIterator(Element* it) noexcept : it_(it) {}
  // A mutable iterator converts to a const one.
  template <typename Other, typename = std::enable_if_t<std::is_convertible_v<Other*, Element*>>>
  constexpr RepeatedIterator(const RepeatedIterator<Other>& other) noexcept : it_(other.it_) {}

  // Constness of the iterator does not carry over to the element; for read-only access Element
  // itself must be const.
  constexpr reference operator*() const noexcept { return *it_; }
  constexpr pointer operator->() const noexcept { return it_; }
  constexpr reference operator[](difference_type n) const noexcept { return it_[n]; }

  constexpr RepeatedIterator& operator++() noexcept {
    ++it_;
    return *this;
  }
  // The pointer's own post-increment yields the old position for the result while this iterator
  // moves on.
  constexpr RepeatedIterator operator++(int) noexcept { return RepeatedIterator(it_++); }
  constexpr RepeatedIterator& operator--() noexcept {
    --it_;
    return *this;
  }
  constexpr RepeatedIterator operator--(int) noexcept { return RepeatedIterator(it_--); }
  constexpr RepeatedIterator& operator+=(difference_type n) noexcept {
    it_ += n;
    return *this;
  }
  constexpr RepeatedIterator& operator-=(difference_type n) noexcept {
    it_ -= n;
    return *this;
  }
  // The iterator is taken by value, so += changes a local copy and the caller's iterator stays
  // put.
  friend constexpr RepeatedIterator operator+(RepeatedIterator it, difference_type n) noexcept {
    return it += n;
  }
  friend constexpr RepeatedIterator operator+(difference_type n, RepeatedIterator it) noexcept {
    return it += n;
  }
  friend constexpr RepeatedIterator operator-(RepeatedIterator it, difference_type n) noexcept {
    return it -= n;
  }
  // Counts elements, not bytes, and both iterators must point into the same array.
  friend constexpr difference_type operator-(RepeatedIterator a, RepeatedIterator b) noexcept {
    return a.it_ - b.it_;
  }
  // As a non-template friend it accepts implicit conversions, so a mutable iterator can be
  // compared with a const one.
  friend constexpr bool operator==(RepeatedIterator a, RepeatedIterator b) noexcept {
    return a.it_ == b.it_;
  }
  friend constexpr auto operator<=>(RepeatedIterator a, RepeatedIterator b) noexcept {
    return a.it_ <=> b.it_;
  }

 private:
  // The converting constructor reads it_ from a different instantiation, which is a separate class
  // and needs this access.
  template <typename Other>
  friend class RepeatedIterator;

  Element* it_ = nullptr;
};

}  // namespace internal
}  // namespace KVTx_proto2
