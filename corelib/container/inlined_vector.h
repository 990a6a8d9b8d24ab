/*
 * Presents a Storage object, which keeps the elements, the size and the allocator, through the
 * standard sequence-container interface. Methods that create or replace several elements hand
 * Storage a value adapter, which stands for the source of the new values (defaults, copies of one
 * value, or an iterator), together with a count. This layer adds what Storage is not told about:
 * asserted preconditions, arguments that are themselves elements of the vector, and ranges whose
 * length cannot be measured in advance. Because growth may move the elements, code here that must
 * find a position again after an insertion keeps an index and calls data() afresh. Comparisons and
 * the free swap are built on the public members.
 */
#pragma once

// InlinedVector<T, N>: a sequence container with the interface of std::vector that keeps its
// first N elements inside the object and moves them to one heap block when it grows past N.
// Small vectors therefore cost no allocation; a vector that has gone to the heap stays there
// until it is cleared or shrunk to fit.
//
// Growth doubles the capacity. Iterators, pointers and references are invalidated by anything
// that reallocates, and also by moving or swapping an inline vector (its elements live inside
// the object). A moved-from vector is valid but its contents are unspecified.

#include "corelib/base/throw_delegate.h"
#include "corelib/container/internal/inlined_vector.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace KVTx_corex {

// N is part of the type, so vectors with different N do not convert, compare or swap with each
// other through the members and operators here.
template <typename T, size_t N, typename A = std::allocator<T>>
class InlinedVector {
  using Storage = inlined_vector_internal::Storage<T, N, A>;

  // The adapters let one Storage routine serve several callers: Initialize, Assign, Insert and
  // Resize take an adapter and a count, and do not need to know whether the values are defaulted,
  // copied from one object or read from a range.
  template <typename Iterator>
  using IteratorValueAdapter = inlined_vector_internal::IteratorValueAdapter<A, Iterator>;
  using CopyValueAdapter = inlined_vector_internal::CopyValueAdapter<A>;
  using DefaultValueAdapter = inlined_vector_internal::DefaultValueAdapter<A>;
  using MoveIterator = inlined_vector_internal::MoveIterator<A>;

  // True when a range can be walked more than once. Such a range can be measured with
  // std::distance before its values are read, so the storage can be sized in one go.
  template <typename Iterator>
  static constexpr bool kIsForwardIterator =
      std::is_convertible_v<typename std::iterator_traits<Iterator>::iterator_category,
                            std::forward_iterator_tag>;
  // This and EnableIfInputOnly are exact opposites, so for a given iterator type just one of each
  // pair of range overloads takes part in overload resolution.
  template <typename Iterator>
  using EnableIfForward = std::enable_if_t<kIsForwardIterator<Iterator>, int>;
  template <typename Iterator>
  using EnableIfInputOnly = std::enable_if_t<!kIsForwardIterator<Iterator>, int>;

 public:
  using allocator_type = A;
  using value_type = T;
  using pointer = T*;
  using const_pointer = const T*;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // ----- construction ----------------------------------------------------------------------

  InlinedVector() noexcept(noexcept(A())) = default;
  // Explicit, so that an allocator does not silently turn into an empty vector.
  explicit InlinedVector(const A& alloc) noexcept : storage_(alloc) {}

  explicit InlinedVector(size_type n, const A& alloc = A()) : storage_(alloc) {
    storage_.Initialize(DefaultValueAdapter(), n);
  }
  // The adapter holds the address of v, not a copy, so v has to stay alive and unchanged until
  // Initialize returns.
  InlinedVector(size_type n, const T& v, const A& alloc = A()) : storage_(alloc) {
    storage_.Initialize(CopyValueAdapter(std::addressof(v)), n);
  }
  InlinedVector(std::initializer_list<T> list, const A& alloc = A())
      : InlinedVector(list.begin(), list.end(), alloc) {}

  // Measuring walks the range once and filling walks it again, which is why a single-pass iterator
  // cannot use this overload.
  template <typename ForwardIterator, EnableIfForward<ForwardIterator> = 0>
  InlinedVector(ForwardIterator first, ForwardIterator last, const A& alloc = A())
      : storage_(alloc) {
    storage_.Initialize(IteratorValueAdapter<ForwardIterator>(first),
                        static_cast<size_t>(std::distance(first, last)));
  }
  // Reading a single-pass range consumes it, so its length is unknown until the end. The elements
  // are appended one by one and the capacity grows on the way, as with repeated push_back.
  template <typename InputIterator, EnableIfInputOnly<InputIterator> = 0>
  InlinedVector(InputIterator first, InputIterator last, const A& alloc = A()) : storage_(alloc) {
    std::copy(first, last, std::back_inserter(*this));
  }

  // The allocator is not simply copied: the allocator type decides, through its traits, which
  // allocator a copied container gets. The overload below lets the caller choose instead.
  InlinedVector(const InlinedVector& other)
      : storage_(std::allocator_traits<A>::select_on_container_copy_construction(
            other.storage_.GetAllocator())) {
    storage_.InitFrom(other.storage_);
  }
  InlinedVector(const InlinedVector& other, const A& alloc) : storage_(alloc) {
    storage_.InitFrom(other.storage_);
  }

  // Elements held inline have to be moved one at a time, so this can promise not to throw only
  // when moving a T cannot throw. Standard containers consult that promise when they decide
  // between moving and copying their elements.
  InlinedVector(InlinedVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : storage_(other.storage_.GetAllocator()) {
    storage_.InitFromMoved(other.storage_);
  }

  // The destructor of storage_ does the cleanup. This also covers a constructor whose body throws,
  // since storage_ is fully constructed by then and is destroyed during unwinding.
  ~InlinedVector() = default;

  InlinedVector& operator=(const InlinedVector& other) {
    // Without this test, self-assignment would make the vector both the source and the target of
    // Assign.
    if (this != &other) {
      storage_.Assign(IteratorValueAdapter<const_pointer>(other.data()), other.size());
    }
    return *this;
  }

  InlinedVector&
  operator=(InlinedVector&& other) noexcept(std::is_nothrow_move_assignable_v<T> &&
                                            std::is_nothrow_move_constructible_v<T>) {
    if (this == &other) return *this;
    // A heap block can change owner as a whole, without touching its elements. Inline elements are
    // part of the other object, so they are moved across one by one and the other vector keeps its
    // moved-from elements.
    if (other.storage_.GetIsAllocated()) {
      storage_.AcquireAllocation(other.storage_);
    } else {
      storage_.Assign(IteratorValueAdapter<MoveIterator>(MoveIterator(other.data())), other.size());
    }
    return *this;
  }

  InlinedVector& operator=(std::initializer_list<T> list) {
    assign(list.begin(), list.end());
    return *this;
  }

  void assign(size_type n, const T& v) {
    // Assign overwrites or destroys the old elements while it still reads from v. If v is one of
    // them, as in v.assign(5, v[0]), its value has to be saved first.
    if (IsOwnElement(v)) {
      T copy(v);
      storage_.Assign(CopyValueAdapter(std::addressof(copy)), n);
    } else {
      storage_.Assign(CopyValueAdapter(std::addressof(v)), n);
    }
  }
  void assign(std::initializer_list<T> list) { assign(list.begin(), list.end()); }

  template <typename ForwardIterator, EnableIfForward<ForwardIterator> = 0>
  void assign(ForwardIterator first, ForwardIterator last) {
    storage_.Assign(IteratorValueAdapter<ForwardIterator>(first),
                    static_cast<size_t>(std::distance(first, last)));
  }
  template <typename InputIterator, EnableIfInputOnly<InputIterator> = 0>
  void assign(InputIterator first, InputIterator last) {
    // Works in three steps: overwrite existing elements while both sides last, erase what is left
    // over, append what is still to come. At most one of the last two has work to do. With 3
    // elements and a range of 5, i stops at 3, nothing is erased and 2 are appended; with a range
    // of 1, i stops at 1 and 2 are erased.
    size_type i = 0;
    for (; i < size() && first != last; ++i, ++first) data()[i] = *first;
    erase(data() + i, data() + size());
    std::copy(first, last, std::back_inserter(*this));
  }

  // ----- capacity --------------------------------------------------------------------------

  bool empty() const noexcept { return size() == 0; }
  size_type size() const noexcept { return storage_.GetSize(); }
  size_type max_size() const noexcept {
    return inlined_vector_internal::MaxSize(storage_.GetAllocator());
  }
  size_type capacity() const noexcept { return storage_.GetCapacity(); }

  void reserve(size_type n) { storage_.Reserve(n); }
  void shrink_to_fit() { storage_.ShrinkToFit(); }

  // ----- element access --------------------------------------------------------------------

  pointer data() noexcept { return storage_.GetData(); }
  const_pointer data() const noexcept { return storage_.GetData(); }

  // The bound is only asserted, so a build with NDEBUG does no check and an index past the end is
  // undefined behaviour. Use at() for a check that stays in all builds.
  reference operator[](size_type i) {
    assert(i < size());
    return data()[i];
  }
  const_reference operator[](size_type i) const {
    assert(i < size());
    return data()[i];
  }

  reference at(size_type i) {
    // Since size_type is unsigned, a negative index converted to it becomes huge and fails this
    // one comparison too.
    if (KVTX_PREDICT_FALSE(i >= size())) {
      base_internal::ThrowStdOutOfRange("InlinedVector::at(size_type) failed bounds check");
    }
    return data()[i];
  }
  const_reference at(size_type i) const {
    if (KVTX_PREDICT_FALSE(i >= size())) {
      base_internal::ThrowStdOutOfRange("InlinedVector::at(size_type) const failed bounds check");
    }
    return data()[i];
  }

  reference front() {
    assert(!empty());
    return data()[0];
  }
  const_reference front() const {
    assert(!empty());
    return data()[0];
  }
  // On an empty vector size() - 1 wraps around to the largest size_t, so the precondition matters
  // here even more than it does for front().
  reference back() {
    assert(!empty());
    return data()[size() - 1];
  }
  const_reference back() const {
    assert(!empty());
    return data()[size() - 1];
  }

  // ----- iterators -------------------------------------------------------------------------

  iterator begin() noexcept { return data(); }
  const_iterator begin() const noexcept { return data(); }
  const_iterator cbegin() const noexcept { return begin(); }
  iterator end() noexcept { return data() + size(); }
  const_iterator end() const noexcept { return data() + size(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator crbegin() const noexcept { return rbegin(); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const_reverse_iterator crend() const noexcept { return rend(); }

  allocator_type get_allocator() const { return storage_.GetAllocator(); }

  // ----- modifiers -------------------------------------------------------------------------

  template <typename... Args>
  reference emplace_back(Args&&... args) {
    return storage_.EmplaceBack(std::forward<Args>(args)...);
  }
  void push_back(const T& v) { storage_.EmplaceBack(v); }
  void push_back(T&& v) { storage_.EmplaceBack(std::move(v)); }

  void pop_back() noexcept {
    assert(!empty());
    // The last element is located through size(), so it must be destroyed before the size goes
    // down. The capacity does not change, and a heap vector stays on the heap even when the rest
    // would fit inline.
    std::allocator_traits<A>::destroy(storage_.GetAllocator(), data() + size() - 1);
    storage_.SubtractSize(1);
  }

  template <typename... Args>
  iterator emplace(const_iterator pos, Args&&... args) {
    assert(pos >= begin() && pos <= end());
    // Appending shifts no elements, so the value is built straight in its place without a
    // temporary. The index is taken beforehand because emplace_back may reallocate and leave pos
    // dangling.
    if (pos == end()) {
      const size_type index = size();
      emplace_back(std::forward<Args>(args)...);
      return data() + index;
    }
    // The arguments may refer to elements that the insertion shifts.
    T value(std::forward<Args>(args)...);
    // The finished value is passed on as a range of one that is moved from, so inserting in the
    // middle costs one more move than appending.
    return storage_.Insert(pos, IteratorValueAdapter<MoveIterator>(MoveIterator(&value)), 1);
  }

  // Needs no check for an own element: in the middle emplace copies v into a local before anything
  // shifts, and at the end the value goes through emplace_back as push_back does.
  iterator insert(const_iterator pos, const T& v) { return emplace(pos, v); }
  iterator insert(const_iterator pos, T&& v) { return emplace(pos, std::move(v)); }

  iterator insert(const_iterator pos, size_type n, const T& v) {
    assert(pos >= begin() && pos <= end());
    // With nothing to insert, pos itself is the answer. The const_cast only restores the access
    // that a non-const member function already has to its own elements.
    if (n == 0) return const_cast<iterator>(pos);
    // Opening the gap moves the elements from pos onwards and may change the block, so a reference
    // to one of them would no longer name the same value.
    if (IsOwnElement(v)) {
      T copy(v);
      return storage_.Insert(pos, CopyValueAdapter(std::addressof(copy)), n);
    }
    return storage_.Insert(pos, CopyValueAdapter(std::addressof(v)), n);
  }
  iterator insert(const_iterator pos, std::initializer_list<T> list) {
    return insert(pos, list.begin(), list.end());
  }

  // The range must not come from this vector.
  template <typename ForwardIterator, EnableIfForward<ForwardIterator> = 0>
  iterator insert(const_iterator pos, ForwardIterator first, ForwardIterator last) {
    assert(pos >= begin() && pos <= end());
    const size_type n = static_cast<size_type>(std::distance(first, last));
    // The length is measured before any element moves, and an empty range leaves the vector and
    // its iterators untouched.
    if (n == 0) return const_cast<iterator>(pos);
    return storage_.Insert(pos, IteratorValueAdapter<ForwardIterator>(first), n);
  }
  template <typename InputIterator, EnableIfInputOnly<InputIterator> = 0>
  iterator insert(const_iterator pos, InputIterator first, InputIterator last) {
    assert(pos >= begin() && pos <= end());
    // Each emplace may reallocate, so the position is kept as an index and data() is called again
    // for each element. Later elements shift once per inserted value, which makes this much slower
    // than the forward overload for long ranges.
    const size_type index = static_cast<size_type>(pos - begin());
    for (size_type i = index; first != last; ++i, ++first) emplace(data() + i, *first);
    return data() + index;
  }

  // pos must refer to an element; unlike the range overload, which accepts an empty range at
  // end(), this one does not accept end().
  iterator erase(const_iterator pos) {
    assert(pos >= begin() && pos < end());
    return storage_.Erase(pos, pos + 1);
  }
  iterator erase(const_iterator first, const_iterator last) {
    assert(first >= begin() && first <= last && last <= end());
    return storage_.Erase(first, last);
  }

  // Destroys the elements and gives back any heap block.
  void clear() noexcept { storage_.DestroyContents(); }

  void resize(size_type n) { storage_.Resize(DefaultValueAdapter(), n); }
  void resize(size_type n, const T& v) {
    // Only growth reads v, so the extra copy is skipped when the size shrinks or stays the same.
    // When growing, a reallocation could move v away before the new elements are copied from it.
    if (n > size() && IsOwnElement(v)) {
      T copy(v);
      storage_.Resize(CopyValueAdapter(std::addressof(copy)), n);
    } else {
      storage_.Resize(CopyValueAdapter(std::addressof(v)), n);
    }
  }

  void swap(InlinedVector& other) { storage_.Swap(other.storage_); }

 private:
  // Tells whether v lies in the half-open range of current elements; for an empty vector it is
  // false. The built-in < on pointers into unrelated objects has an unspecified result, while
  // std::less and std::less_equal are guaranteed a total order, and v may well be an unrelated
  // object.
  bool IsOwnElement(const T& v) const {
    const T* p = std::addressof(v);
    return std::less_equal<const T*>()(data(), p) && std::less<const T*>()(p, data() + size());
  }

  // The only data member, so the size of a vector is the size of its Storage.
  Storage storage_;
};

template <typename T, size_t N, typename A>
bool operator==(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  // The form of std::equal with both ends treats different lengths as unequal and does not read
  // past the shorter vector.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <typename T, size_t N, typename A>
bool operator!=(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  return !(a == b);
}
template <typename T, size_t N, typename A>
bool operator<(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  // Dictionary order: the first differing element decides, and a proper prefix comes first. So {1,
  // 2} is before {1, 2, 0}, and {1, 2, 9} is before {1, 3}. The other three orderings are derived
  // from this one, so T needs only operator<.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}
template <typename T, size_t N, typename A>
bool operator>(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  return b < a;
}
template <typename T, size_t N, typename A>
bool operator<=(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  return !(b < a);
}
template <typename T, size_t N, typename A>
bool operator>=(const InlinedVector<T, N, A>& a, const InlinedVector<T, N, A>& b) {
  return !(a < b);
}

// Found by argument-dependent lookup when swap is called unqualified. The member swap carries no
// noexcept, so the condition here is false, and it follows along if the member's specification
// changes.
template <typename T, size_t N, typename A>
void swap(InlinedVector<T, N, A>& a, InlinedVector<T, N, A>& b) noexcept(noexcept(a.swap(b))) {
  a.swap(b);
}

}  // namespace KVTx_corex
