#pragma once

// Element storage of InlinedVector: one metadata word, (size << 1) | allocated, followed by a
// union of the inline elements and the {pointer, capacity} of a heap block. Everything that
// creates, moves or destroys elements lives here, so that the public class is a thin layer of
// argument checking and iterator arithmetic.
//
// Heap blocks of the standard allocator come from the size-returning allocation, and the
// capacity recorded is what the block really holds, so an allocator that rounds requests up
// gives that room to the vector instead of wasting it.

#include "corelib/base/macros.h"
#include "corelib/base/throw_delegate.h"
#include "corelib/zalloc/sized_new.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace inlined_vector_internal {

template <typename A>
using AllocatorTraits = std::allocator_traits<A>;
template <typename A>
using ValueType = typename AllocatorTraits<A>::value_type;
template <typename A>
using Pointer = ValueType<A>*;

template <typename A>
inline constexpr bool kIsStdAllocator = std::is_same_v<A, std::allocator<ValueType<A>>>;

// Elements that may be copied and moved as bytes: trivially copyable and built by the standard
// allocator, which adds no behaviour of its own to construction.
template <typename A>
inline constexpr bool kIsMemcpyOk =
    kIsStdAllocator<A> && std::is_trivially_copyable_v<ValueType<A>>;

template <typename A>
inline constexpr bool kIsTriviallyDestroyed =
    kIsStdAllocator<A> && std::is_trivially_destructible_v<ValueType<A>>;

// Relocation moves unless moving could throw while copying would not; then it copies, so that a
// failed reallocation leaves the original elements untouched.
template <typename A>
using MoveIterator = std::conditional_t<std::is_nothrow_move_constructible_v<ValueType<A>> ||
                                            !std::is_copy_constructible_v<ValueType<A>>,
                                        std::move_iterator<Pointer<A>>, const ValueType<A>*>;

template <typename A>
MoveIterator<A> MakeMoveIterator(Pointer<A> p) {
  return MoveIterator<A>(p);
}

template <typename A>
struct Allocation {
  Pointer<A> data;
  size_t capacity;
};

template <typename A>
constexpr size_t MaxSize(const A& alloc) {
  return std::min<size_t>(AllocatorTraits<A>::max_size(alloc),
                          static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max()) /
                              sizeof(ValueType<A>));
}

template <typename A>
Allocation<A> Allocate(A& alloc, size_t requested) {
  using T = ValueType<A>;
  if (KVTX_PREDICT_FALSE(requested > MaxSize(alloc))) {
    base_internal::ThrowStdLengthError("InlinedVector size exceeds max_size()");
  }
  if constexpr (kIsStdAllocator<A>) {
    KVTx_sized_ptr_t block;
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      block =
          KVTx___size_returning_new_aligned(requested * sizeof(T), std::align_val_t(alignof(T)));
    } else {
      block = KVTx___size_returning_new(requested * sizeof(T));
    }
    return {static_cast<T*>(block.p), block.n / sizeof(T)};
  } else {
    return {AllocatorTraits<A>::allocate(alloc, requested), requested};
  }
}

template <typename A>
void Deallocate(A& alloc, Pointer<A> data, size_t capacity) noexcept {
  using T = ValueType<A>;
  if constexpr (kIsStdAllocator<A>) {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(data, capacity * sizeof(T), std::align_val_t(alignof(T)));
    } else {
      ::operator delete(data, capacity * sizeof(T));
    }
  } else {
    AllocatorTraits<A>::deallocate(alloc, data, capacity);
  }
}

// Destroys n elements from the last to the first.
template <typename A>
void DestroyElements(A& alloc, Pointer<A> p, size_t n) noexcept {
  if constexpr (!kIsTriviallyDestroyed<A>) {
    for (size_t i = n; i != 0;) {
      --i;
      AllocatorTraits<A>::destroy(alloc, p + i);
    }
  }
}

// Value sources. Each produces the next value of a sequence, either by constructing it in raw
// storage or by assigning it over a live element.
template <typename A, typename Iterator>
class IteratorValueAdapter {
 public:
  explicit IteratorValueAdapter(const Iterator& it) : it_(it) {}

  void ConstructNext(A& alloc, Pointer<A> p) {
    AllocatorTraits<A>::construct(alloc, p, *it_);
    ++it_;
  }
  void AssignNext(Pointer<A> p) {
    *p = *it_;
    ++it_;
  }

 private:
  Iterator it_;
};

template <typename A>
class CopyValueAdapter {
 public:
  explicit CopyValueAdapter(const ValueType<A>* p) : ptr_(p) {}

  void ConstructNext(A& alloc, Pointer<A> p) { AllocatorTraits<A>::construct(alloc, p, *ptr_); }
  void AssignNext(Pointer<A> p) { *p = *ptr_; }

 private:
  const ValueType<A>* ptr_;
};

template <typename A>
class DefaultValueAdapter {
 public:
  void ConstructNext(A& alloc, Pointer<A> p) { AllocatorTraits<A>::construct(alloc, p); }
  void AssignNext(Pointer<A> p) { *p = ValueType<A>(); }
};

// Constructs n elements in order. When one throws, the ones already built are destroyed from
// last to first before the exception continues, so the range is either full or empty.
template <typename A, typename ValueAdapter>
void ConstructElements(A& alloc, Pointer<A> dst, ValueAdapter& values, size_t n) {
  size_t i = 0;
  try {
    for (; i != n; ++i) values.ConstructNext(alloc, dst + i);
  } catch (...) {
    DestroyElements<A>(alloc, dst, i);
    throw;
  }
}

template <typename A, typename ValueAdapter>
void AssignElements(Pointer<A> dst, ValueAdapter& values, size_t n) {
  for (size_t i = 0; i != n; ++i) values.AssignNext(dst + i);
}

// Copies n elements into raw storage.
template <typename A>
void CopyConstruct(A& alloc, Pointer<A> dst, const ValueType<A>* src, size_t n) {
  if constexpr (kIsMemcpyOk<A>) {
    if (n != 0) std::memcpy(static_cast<void*>(dst), src, n * sizeof(ValueType<A>));
  } else {
    IteratorValueAdapter<A, const ValueType<A>*> values(src);
    ConstructElements<A>(alloc, dst, values, n);
  }
}

// Moves (or, see MoveIterator, copies) n elements into raw storage; the sources stay alive.
template <typename A>
void MoveConstruct(A& alloc, Pointer<A> dst, Pointer<A> src, size_t n) {
  if constexpr (kIsMemcpyOk<A>) {
    if (n != 0) std::memcpy(static_cast<void*>(dst), src, n * sizeof(ValueType<A>));
  } else {
    IteratorValueAdapter<A, MoveIterator<A>> values(MakeMoveIterator<A>(src));
    ConstructElements<A>(alloc, dst, values, n);
  }
}

template <typename T, size_t N, typename A>
class Storage {
 public:
  using pointer = T*;
  using const_pointer = const T*;
  using size_type = size_t;

  static_assert(N > 0, "InlinedVector needs room for at least one inline element");
  static_assert(std::is_same_v<ValueType<A>, T>, "allocator value type must be the element type");

  Storage() noexcept(std::is_nothrow_default_constructible_v<A>) : metadata_(0), alloc_() {}
  explicit Storage(const A& alloc) noexcept : metadata_(0), alloc_(alloc) {}

  ~Storage() {
    if (metadata_ != 0) DestroyContents();
  }

  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  // ----- state -----------------------------------------------------------------------------

  size_t GetSize() const { return metadata_ >> 1; }
  bool GetIsAllocated() const { return (metadata_ & 1) != 0; }
  size_t GetCapacity() const { return GetIsAllocated() ? data_.allocated.capacity : N; }

  T* GetAllocatedData() { return data_.allocated.data; }
  const T* GetAllocatedData() const { return data_.allocated.data; }
  T* GetInlinedData() { return std::launder(reinterpret_cast<T*>(data_.inlined)); }
  const T* GetInlinedData() const {
    return std::launder(reinterpret_cast<const T*>(data_.inlined));
  }
  T* GetData() { return GetIsAllocated() ? GetAllocatedData() : GetInlinedData(); }
  const T* GetData() const { return GetIsAllocated() ? GetAllocatedData() : GetInlinedData(); }

  A& GetAllocator() { return alloc_; }
  const A& GetAllocator() const { return alloc_; }

  // ----- operations ------------------------------------------------------------------------

  // Builds n values into an empty storage.
  template <typename ValueAdapter>
  void Initialize(ValueAdapter values, size_t n) {
    if (n == 0) return;
    if (n > N) {
      Allocation<A> a = Allocate(alloc_, std::max(2 * N, n));
      try {
        ConstructElements<A>(alloc_, a.data, values, n);
      } catch (...) {
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      SetAllocation(a);
      metadata_ = (n << 1) | 1;
      return;
    }
    ConstructElements<A>(alloc_, GetInlinedData(), values, n);
    metadata_ = n << 1;
  }

  // Copy construction into an empty storage.
  void InitFrom(const Storage& other) {
    const size_t n = other.GetSize();
    if (n == 0) return;
    if (!other.GetIsAllocated()) {
      CopyConstruct<A>(alloc_, GetInlinedData(), other.GetInlinedData(), n);
    } else {
      Allocation<A> a = Allocate(alloc_, std::max(2 * N, n));
      try {
        CopyConstruct<A>(alloc_, a.data, other.GetAllocatedData(), n);
      } catch (...) {
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      SetAllocation(a);
    }
    metadata_ = other.metadata_;
  }

  // Move construction into an empty storage: a heap block changes owner; inline elements are
  // moved one by one and the source keeps its (moved-from) elements.
  void InitFromMoved(Storage& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (other.GetIsAllocated()) {
      data_.allocated = other.data_.allocated;
      metadata_ = other.metadata_;
      other.metadata_ = 0;
      return;
    }
    const size_t n = other.GetSize();
    if constexpr (kIsMemcpyOk<A>) {
      std::memcpy(static_cast<void*>(&data_), &other.data_, sizeof(data_));
    } else {
      IteratorValueAdapter<A, std::move_iterator<T*>> values(
          std::move_iterator<T*>(other.GetInlinedData()));
      ConstructElements<A>(alloc_, GetInlinedData(), values, n);
    }
    metadata_ = other.metadata_;
  }

  // Takes over the heap block of `other`, releasing what this storage held.
  void AcquireAllocation(Storage& other) noexcept {
    DestroyContents();
    data_.allocated = other.data_.allocated;
    metadata_ = other.metadata_;
    other.metadata_ = 0;
  }

  template <typename... Args>
  KVTX_ATTRIBUTE_ALWAYS_INLINE T& EmplaceBack(Args&&... args) {
    const size_t n = GetSize();
    T* data;
    size_t capacity;
    if (GetIsAllocated()) {
      data = GetAllocatedData();
      capacity = data_.allocated.capacity;
    } else {
      data = GetInlinedData();
      capacity = N;
    }
    if (KVTX_PREDICT_FALSE(n == capacity)) return EmplaceBackSlow(std::forward<Args>(args)...);
    T* last = data + n;
    AllocatorTraits<A>::construct(alloc_, last, std::forward<Args>(args)...);
    metadata_ += 2;
    return *last;
  }

  // Grows, then constructs the new element before the old ones move: an argument that refers
  // to an element of this vector is still intact when it is read.
  template <typename... Args>
  KVTX_ATTRIBUTE_NOINLINE T& EmplaceBackSlow(Args&&... args) {
    const size_t n = GetSize();
    T* old_data = GetData();
    Allocation<A> a = Allocate(alloc_, NextCapacity(GetCapacity()));
    T* last = a.data + n;
    try {
      AllocatorTraits<A>::construct(alloc_, last, std::forward<Args>(args)...);
    } catch (...) {
      Deallocate(alloc_, a.data, a.capacity);
      throw;
    }
    try {
      MoveConstruct<A>(alloc_, a.data, old_data, n);
    } catch (...) {
      AllocatorTraits<A>::destroy(alloc_, last);
      Deallocate(alloc_, a.data, a.capacity);
      throw;
    }
    DestroyElements<A>(alloc_, old_data, n);
    DeallocateIfAllocated();
    SetAllocation(a);
    metadata_ = (metadata_ | 1) + 2;
    return *last;
  }

  // Replaces the contents with n values.
  template <typename ValueAdapter>
  void Assign(ValueAdapter values, size_t n) {
    T* data = GetData();
    const size_t size = GetSize();
    const size_t capacity = GetCapacity();
    if (n > capacity) {
      Allocation<A> a = Allocate(alloc_, std::max(NextCapacity(capacity), n));
      try {
        ConstructElements<A>(alloc_, a.data, values, n);
      } catch (...) {
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      DestroyElements<A>(alloc_, data, size);
      DeallocateIfAllocated();
      SetAllocation(a);
      metadata_ = (n << 1) | 1;
      return;
    }
    const size_t common = std::min(size, n);
    AssignElements<A>(data, values, common);
    if (n > size) {
      ConstructElements<A>(alloc_, data + size, values, n - size);
    } else {
      DestroyElements<A>(alloc_, data + n, size - n);
    }
    SetSize(n);
  }

  // Inserts n values before `pos` and returns the first of them.
  template <typename ValueAdapter>
  T* Insert(const T* pos, ValueAdapter values, size_t n) {
    T* data = GetData();
    const size_t size = GetSize();
    const size_t index = static_cast<size_t>(pos - data);
    const size_t capacity = GetCapacity();
    if (size + n > capacity) {
      Allocation<A> a = Allocate(alloc_, std::max(NextCapacity(capacity), size + n));
      size_t built = 0;  // how far the three ranges below got, for the unwinding
      try {
        ConstructElements<A>(alloc_, a.data + index, values, n);
        built = 1;
        MoveConstruct<A>(alloc_, a.data, data, index);
        built = 2;
        MoveConstruct<A>(alloc_, a.data + index + n, data + index, size - index);
      } catch (...) {
        if (built >= 2) DestroyElements<A>(alloc_, a.data, index);
        if (built >= 1) DestroyElements<A>(alloc_, a.data + index, n);
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      DestroyElements<A>(alloc_, data, size);
      DeallocateIfAllocated();
      SetAllocation(a);
      metadata_ = ((size + n) << 1) | 1;
      return a.data + index;
    }

    const size_t tail = size - index;
    if constexpr (kIsMemcpyOk<A>) {
      if (tail != 0) {
        std::memmove(static_cast<void*>(data + index + n), data + index, tail * sizeof(T));
      }
      ConstructElements<A>(alloc_, data + index, values, n);
      AddSize(n);
    } else if (n <= tail) {
      // The last n elements move into raw storage; the rest of the tail shifts by assignment,
      // and the hole takes the new values by assignment.
      MoveConstruct<A>(alloc_, data + size, data + size - n, n);
      AddSize(n);
      std::move_backward(data + index, data + size - n, data + size);
      AssignElements<A>(data + index, values, n);
    } else {
      // The whole tail moves into raw storage past the new values; the first `tail` values are
      // assigned over the moved-from tail and the rest are built in the gap between.
      MoveConstruct<A>(alloc_, data + index + n, data + index, tail);
      try {
        AssignElements<A>(data + index, values, tail);
        ConstructElements<A>(alloc_, data + size, values, n - tail);
      } catch (...) {
        DestroyElements<A>(alloc_, data + index + n, tail);
        throw;
      }
      AddSize(n);
    }
    return data + index;
  }

  // Removes [from, to) and returns the position of the first element after them.
  T* Erase(const T* from, const T* to) {
    T* data = GetData();
    const size_t size = GetSize();
    const size_t index = static_cast<size_t>(from - data);
    const size_t count = static_cast<size_t>(to - from);
    if (count == 0) return data + index;
    if constexpr (kIsMemcpyOk<A>) {
      std::memmove(static_cast<void*>(data + index), data + index + count,
                   (size - index - count) * sizeof(T));
    } else {
      std::move(data + index + count, data + size, data + index);
      DestroyElements<A>(alloc_, data + size - count, count);
    }
    SubtractSize(count);
    return data + index;
  }

  // Changes the size to n, building new elements from `values`.
  template <typename ValueAdapter>
  void Resize(ValueAdapter values, size_t n) {
    T* data = GetData();
    const size_t size = GetSize();
    const size_t capacity = GetCapacity();
    if (n <= size) {
      DestroyElements<A>(alloc_, data + n, size - n);
    } else if (n <= capacity) {
      ConstructElements<A>(alloc_, data + size, values, n - size);
    } else {
      Allocation<A> a = Allocate(alloc_, std::max(NextCapacity(capacity), n));
      try {
        ConstructElements<A>(alloc_, a.data + size, values, n - size);
      } catch (...) {
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      try {
        MoveConstruct<A>(alloc_, a.data, data, size);
      } catch (...) {
        DestroyElements<A>(alloc_, a.data + size, n - size);
        Deallocate(alloc_, a.data, a.capacity);
        throw;
      }
      DestroyElements<A>(alloc_, data, size);
      DeallocateIfAllocated();
      SetAllocation(a);
      SetIsAllocated();
    }
    SetSize(n);
  }

  void Reserve(size_t requested) {
    const size_t capacity = GetCapacity();
    if (requested <= capacity) return;
    Reallocate(std::max(NextCapacity(capacity), requested));
  }

  // Gives back unused heap room: back to the inline elements when they fit, else to a block of
  // the exact size.
  void ShrinkToFit() {
    if (!GetIsAllocated()) return;
    const size_t size = GetSize();
    const Allocation<A> old{GetAllocatedData(), data_.allocated.capacity};
    if (size == old.capacity) return;
    if (size > N) {
      Reallocate(size);
      return;
    }
    // The inline elements share their bytes with the block's pointer and capacity, which are
    // kept in `old` while the elements move.
    try {
      MoveConstruct<A>(alloc_, GetInlinedData(), old.data, size);
    } catch (...) {
      SetAllocation(old);
      throw;
    }
    DestroyElements<A>(alloc_, old.data, size);
    Deallocate(alloc_, old.data, old.capacity);
    metadata_ = size << 1;
  }

  void Swap(Storage& other) {
    if (this == &other) return;
    if (GetIsAllocated() && other.GetIsAllocated()) {
      std::swap(data_.allocated, other.data_.allocated);
    } else if (!GetIsAllocated() && !other.GetIsAllocated()) {
      if constexpr (kIsMemcpyOk<A>) {
        std::swap(data_, other.data_);
      } else {
        Storage* small = GetSize() <= other.GetSize() ? this : &other;
        Storage* large = small == this ? &other : this;
        const size_t small_size = small->GetSize();
        const size_t large_size = large->GetSize();
        T* small_data = small->GetInlinedData();
        T* large_data = large->GetInlinedData();
        std::swap_ranges(small_data, small_data + small_size, large_data);
        MoveConstruct<A>(alloc_, small_data + small_size, large_data + small_size,
                         large_size - small_size);
        DestroyElements<A>(alloc_, large_data + small_size, large_size - small_size);
      }
    } else {
      Storage* allocated = GetIsAllocated() ? this : &other;
      Storage* inlined = allocated == this ? &other : this;
      const Allocation<A> block{allocated->GetAllocatedData(), allocated->data_.allocated.capacity};
      const size_t n = inlined->GetSize();
      try {
        MoveConstruct<A>(alloc_, allocated->GetInlinedData(), inlined->GetInlinedData(), n);
      } catch (...) {
        allocated->SetAllocation(block);
        throw;
      }
      DestroyElements<A>(alloc_, inlined->GetInlinedData(), n);
      inlined->SetAllocation(block);
    }
    std::swap(metadata_, other.metadata_);
    if constexpr (AllocatorTraits<A>::propagate_on_container_swap::value) {
      using std::swap;
      swap(alloc_, other.alloc_);
    }
  }

  // Destroys every element and frees the block; the storage is then empty and inline.
  void DestroyContents() noexcept {
    DestroyElements<A>(alloc_, GetData(), GetSize());
    DeallocateIfAllocated();
    metadata_ = 0;
  }

  void SetSize(size_t n) { metadata_ = (n << 1) | (metadata_ & 1); }
  void AddSize(size_t n) { metadata_ += n << 1; }
  void SubtractSize(size_t n) { metadata_ -= n << 1; }

 private:
  struct Allocated {
    T* data;
    size_t capacity;
  };

  size_t NextCapacity(size_t capacity) const {
    if (KVTX_PREDICT_FALSE(capacity > MaxSize(alloc_) / 2)) {
      if (capacity < MaxSize(alloc_)) return MaxSize(alloc_);
      base_internal::ThrowStdLengthError("InlinedVector size exceeds max_size()");
    }
    return 2 * capacity;
  }

  void SetAllocation(const Allocation<A>& a) { data_.allocated = {a.data, a.capacity}; }
  void SetIsAllocated() { metadata_ |= 1; }

  void DeallocateIfAllocated() noexcept {
    if (GetIsAllocated()) Deallocate(alloc_, GetAllocatedData(), data_.allocated.capacity);
  }

  void Reallocate(size_t capacity) {
    T* data = GetData();
    const size_t size = GetSize();
    Allocation<A> a = Allocate(alloc_, capacity);
    try {
      MoveConstruct<A>(alloc_, a.data, data, size);
    } catch (...) {
      Deallocate(alloc_, a.data, a.capacity);
      throw;
    }
    DestroyElements<A>(alloc_, data, size);
    DeallocateIfAllocated();
    SetAllocation(a);
    SetIsAllocated();
  }

  union Data {
    Allocated allocated;
    alignas(T) unsigned char inlined[sizeof(T) * N];
  };

  size_t metadata_;
  Data data_;
  [[no_unique_address]] A alloc_;
};

}  // namespace inlined_vector_internal
}  // namespace KVTx_corex
