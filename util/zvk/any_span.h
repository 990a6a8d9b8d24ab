#pragma once

// zvk::AnySpan<const T>: a read-only view of the elements of any indexable container: an
// array or vector (viewed in place), a repeated message field (its elements live apart, so the
// view indexes the field), or a single object. Copying a span copies the view, not the
// elements; the viewed container must outlive every span over it and must not change size
// while viewed.

#include <concepts>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace zvk {

template <typename T>
class AnySpan {
  static_assert(std::is_const_v<T>, "AnySpan is a read-only view");

 public:
  using value_type = std::remove_const_t<T>;
  using reference = T&;

  class iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = AnySpan::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    iterator() = default;
    reference operator*() const { return (*span_)[index_]; }
    pointer operator->() const { return &(*span_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++index_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.index_ == b.index_; }

   private:
    friend class AnySpan;
    iterator(const AnySpan* span, size_t index) : span_(span), index_(index) {}
    const AnySpan* span_ = nullptr;
    size_t index_ = 0;
  };

  AnySpan() = default;
  AnySpan(T* data, size_t size) : base_(data), size_(size), get_(&GetContiguous) {}
  // One object, viewed as a span of one.
  static AnySpan Single(T& value) { return AnySpan(&value, 1); }

  // Any container with size() and operator[]; contiguous ones are viewed in place.
  template <typename C, typename = std::enable_if_t<!std::is_same_v<std::decay_t<C>, AnySpan>>>
  AnySpan(const C& container) : size_(static_cast<size_t>(container.size())) {
    if constexpr (requires {
                    { std::data(container) } -> std::convertible_to<T*>;
                  }) {
      base_ = std::data(container);
      get_ = &GetContiguous;
    } else {
      base_ = &container;
      get_ = &GetIndexed<C>;
    }
  }
  // A span over a temporary container would dangle.
  template <typename C, typename = std::enable_if_t<!std::is_lvalue_reference_v<C> &&
                                                    !std::is_same_v<std::decay_t<C>, AnySpan>>>
  AnySpan(C&& container) = delete;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Only for i < size().
  reference operator[](size_t i) const { return get_(base_, i); }
  reference front() const { return (*this)[0]; }
  reference back() const { return (*this)[size_ - 1]; }
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size_); }

 private:
  using Getter = T& (*)(const void* base, size_t i);

  static T& GetContiguous(const void* base, size_t i) { return static_cast<T*>(base)[i]; }
  template <typename C>
  static T& GetIndexed(const void* base, size_t i) {
    return (*static_cast<const C*>(base))[static_cast<int>(i)];
  }

  const void* base_ = nullptr;
  size_t size_ = 0;
  Getter get_ = nullptr;
};

}  // namespace zvk
