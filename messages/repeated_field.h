#pragma once

// RepeatedField<T>: the repeated fields whose elements are stored by value (integers, enums,
// booleans, floating point, and bytes held as Cord). A 16-byte object that keeps up to
// min(8 / sizeof(T), 3) elements inline (the short form) and moves to one heap or arena block
// beyond that (the long form). The owning arena is recorded in the first word while short and
// in the block's header once long, so the field needs no arena member:
//
//   short: word 0 = arena pointer | element count (bits 0-1); bytes 8-15 = the elements
//   long:  word 0 = address of element 0 | 4;                bytes 8-15 = size, capacity
//
// Storage on an arena is never freed by the field; a block that growth replaces is offered
// back to the arena's free lists for later array allocations. Element access is unchecked
// except at().

#include "corelib/base/macros.h"
#include "corelib/zalloc/sized_new.h"
#include "messages/arena.h"
#include "messages/internal_visibility.h"
#include "messages/repeated_iterator.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

// The index-hardening hook: when the process-wide flag protobuf_enable_hardening is set, a
// fatal "index: <i>, size: <n>"; otherwise it returns. No accessor calls it.
void LogIndexOutOfBoundsAndAbort(int index, int size);
// Does nothing.
void LogIndexOutOfBounds(int index, int size);

// The fatal check failure of a bounds-checked accessor: "Check failed: <expr> (<a> vs. <b>)".
[[noreturn]] void RepeatedIndexCheckFailed(const char* file, int line, const char* expr,
                                           long long a, long long b);

}  // namespace internal

template <typename Element>
class RepeatedField final {
  static_assert(alignof(Element) <= 8 && sizeof(Element) <= 16,
                "elements must fit the block layout");
  static constexpr bool kPlain =
      std::is_trivially_copyable_v<Element> && std::is_trivially_destructible_v<Element>;

 public:
  using value_type = Element;
  using size_type = int;
  using difference_type = std::ptrdiff_t;
  using reference = Element&;
  using const_reference = const Element&;
  using pointer = Element*;
  using const_pointer = const Element*;
  using iterator = internal::RepeatedIterator<Element>;
  using const_iterator = internal::RepeatedIterator<const Element>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  // The layout constants of this element type.
  static constexpr size_t kHeapRepHeaderSize = std::max<size_t>(8, sizeof(Element));
  static constexpr int kSooCapacityElements = std::min<int>(8 / sizeof(Element), 3);
  static constexpr int kMinHeapCapacity = static_cast<int>(kHeapRepHeaderSize / sizeof(Element));
  static constexpr int kGrowthAddend = kMinHeapCapacity;
  static constexpr int kClampThreshold = static_cast<int>((INT_MAX - kHeapRepHeaderSize) / 2);

  constexpr RepeatedField() : first_(0), second_{} {}
  explicit RepeatedField(Arena* arena) : first_(reinterpret_cast<uintptr_t>(arena)), second_{} {}
  RepeatedField(internal::InternalVisibility, Arena* arena) : RepeatedField(arena) {}

  RepeatedField(const RepeatedField& rhs) : RepeatedField(nullptr, rhs) {}
  RepeatedField(Arena* arena, const RepeatedField& rhs);
  RepeatedField(internal::InternalVisibility, Arena* arena, const RepeatedField& rhs)
      : RepeatedField(arena, rhs) {}

  RepeatedField(RepeatedField&& other) noexcept;
  RepeatedField(Arena* arena, RepeatedField&& other);

  RepeatedField& operator=(const RepeatedField& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  RepeatedField& operator=(RepeatedField&& other) noexcept;

  ~RepeatedField();

  bool empty() const { return size() == 0; }
  int size() const { return size(is_soo()); }
  int Capacity() const { return Capacity(is_soo()); }
  Arena* GetArena() const { return GetArena(is_soo()); }

  const Element& Get(int index) const { return elements(is_soo())[index]; }
  Element* Mutable(int index) { return &elements(is_soo())[index]; }
  const Element& operator[](int index) const { return Get(index); }
  Element& operator[](int index) { return *Mutable(index); }
  void Set(int index, const Element& value) { elements(is_soo())[index] = value; }

  const Element& at(int index) const { return elements(is_soo())[CheckedIndex(index)]; }
  Element& at(int index) { return elements(is_soo())[CheckedIndex(index)]; }

  Element* mutable_data() { return elements(is_soo()); }
  const Element* data() const { return elements(is_soo()); }

  void Add(Element value) {
    // The long form with room is the loop case; test it first, on one load of each word.
    const uintptr_t first = first_;
    if (KVTX_PREDICT_TRUE((first & kHeapBit) != 0)) {
      const int old_size = second_.long_rep.size;
      if (KVTX_PREDICT_TRUE(old_size < second_.long_rep.capacity)) {
        ::new (static_cast<void*>(reinterpret_cast<Element*>(first - kHeapBit) + old_size))
            Element(std::move(value));
        second_.long_rep.size = old_size + 1;
        return;
      }
    }
    bool soo = is_soo();
    const int old_size = size(soo);
    if (old_size == Capacity(soo)) {
      Grow(soo, old_size, old_size + 1);
      soo = false;
    }
    ::new (static_cast<void*>(elements(soo) + old_size)) Element(std::move(value));
    set_size(soo, old_size + 1);
  }
  // A new last element: uninitialised for scalars, an empty Cord for cords.
  Element* Add() {
    bool soo = is_soo();
    const int old_size = size(soo);
    if (KVTX_PREDICT_FALSE(old_size == Capacity(soo))) {
      Grow(soo, old_size, old_size + 1);
      soo = false;
    }
    Element* e = elements(soo) + old_size;
    if constexpr (!kPlain) ::new (static_cast<void*>(e)) Element();
    set_size(soo, old_size + 1);
    return e;
  }
  // The caller guarantees size() < Capacity().
  void AddAlreadyReserved(Element value) {
    const bool soo = is_soo();
    const int old_size = size(soo);
    ::new (static_cast<void*>(elements(soo) + old_size)) Element(std::move(value));
    set_size(soo, old_size + 1);
  }
  Element* AddAlreadyReserved() {
    const bool soo = is_soo();
    const int old_size = size(soo);
    Element* e = elements(soo) + old_size;
    if constexpr (!kPlain) ::new (static_cast<void*>(e)) Element();
    set_size(soo, old_size + 1);
    return e;
  }
  // Raises the size by n without a capacity check; returns the first new slot.
  Element* AddNAlreadyReserved(int n) {
    const bool soo = is_soo();
    const int old_size = size(soo);
    Element* first = elements(soo) + old_size;
    if constexpr (!kPlain) {
      for (int i = 0; i < n; ++i) ::new (static_cast<void*>(first + i)) Element();
    }
    set_size(soo, old_size + n);
    return first;
  }

  // Grows to hold at least n elements; never shrinks.
  void Reserve(int n) {
    const bool soo = is_soo();
    if (n > Capacity(soo)) Grow(soo, size(soo), n);
  }
  // Truncates, or appends copies of value (which must not be an element of this field).
  void Resize(int new_size, const Element& value);

  void MergeFrom(const RepeatedField& other);
  void CopyFrom(const RepeatedField& other) {
    if (&other == this) return;
    Clear();
    MergeFrom(other);
  }

  void RemoveLast() {
    const bool soo = is_soo();
    const int new_size = size(soo) - 1;
    if constexpr (!kPlain) elements(soo)[new_size].~Element();
    set_size(soo, new_size);
  }
  void Truncate(int new_size) {
    const bool soo = is_soo();
    const int old_size = size(soo);
    if (new_size >= old_size) return;
    Destroy(elements(soo) + new_size, elements(soo) + old_size);
    set_size(soo, new_size);
  }
  // Empties the field; the storage stays.
  void Clear() {
    const bool soo = is_soo();
    Destroy(elements(soo), elements(soo) + size(soo));
    set_size(soo, 0);
  }

  // Copies (cords: moves) elements [start, start + num) into out when given, then removes
  // them.
  void ExtractSubrange(int start, int num, Element* elements_out);

  iterator erase(const_iterator position) { return erase(position, position + 1); }
  iterator erase(const_iterator first, const_iterator last);

  // Exchanges contents; fields on different arenas copy, so each keeps its own storage.
  void Swap(RepeatedField* other);
  // Exchanges the objects; the caller guarantees both have the same arena.
  void UnsafeArenaSwap(RepeatedField* other) {
    if (this == other) return;
    InternalSwap(other);
  }
  void InternalSwap(RepeatedField* other) {
    std::swap(first_, other->first_);
    std::swap(second_, other->second_);
  }
  void SwapElements(int index1, int index2) {
    if constexpr (!kPlain) {
      if (index1 == index2) return;
    }
    Element* e = elements(is_soo());
    using std::swap;
    swap(e[index1], e[index2]);
  }

  iterator begin() { return iterator(elements(is_soo())); }
  const_iterator begin() const { return const_iterator(elements(is_soo())); }
  const_iterator cbegin() const { return begin(); }
  iterator end() {
    const bool soo = is_soo();
    return iterator(elements(soo) + size(soo));
  }
  const_iterator end() const {
    const bool soo = is_soo();
    return const_iterator(elements(soo) + size(soo));
  }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // Heap bytes of the block (scalars), or the elements and their contents (cords).
  size_t SpaceUsedExcludingSelfLong() const;
  int SpaceUsedExcludingSelf() const { return static_cast<int>(SpaceUsedExcludingSelfLong()); }

  // Building blocks for generated code and the parser, which test the form once and then
  // read and write the array directly.
  bool is_soo() const { return (first_ & kHeapBit) == 0; }
  int size(bool is_soo) const {
    return is_soo ? static_cast<int>(first_ & kSizeMask) : second_.long_rep.size;
  }
  int Capacity(bool is_soo) const {
    return is_soo ? kSooCapacityElements : second_.long_rep.capacity;
  }
  Element* elements(bool is_soo) {
    return is_soo ? reinterpret_cast<Element*>(second_.inline_bytes)
                  : reinterpret_cast<Element*>(first_ & ~kTagMask);
  }
  const Element* elements(bool is_soo) const {
    return const_cast<RepeatedField*>(this)->elements(is_soo);
  }
  Element* unsafe_elements(bool is_soo) { return elements(is_soo); }
  const Element* unsafe_elements(bool is_soo) const { return elements(is_soo); }
  void set_size(bool is_soo, int new_size) {
    if (is_soo) {
      first_ = (first_ & ~kSizeMask) | static_cast<uintptr_t>(new_size);
    } else {
      second_.long_rep.size = new_size;
    }
  }
  int ExchangeCurrentSize(bool is_soo, int new_size) {
    const int old_size = size(is_soo);
    set_size(is_soo, new_size);
    return old_size;
  }
  // For the parser: moves an empty field in its short form to a new block with room for
  // `capacity` elements (at least kMinHeapCapacity) and returns the first. The size stays 0.
  KVTX_ATTRIBUTE_ALWAYS_INLINE Element* StartBlockForParse(int capacity) {
    Arena* const arena = GetArena(true);
    if (KVTX_PREDICT_FALSE(arena == nullptr)) return StartHeapBlockForParse(capacity);
    // Straight from the arena's current block: the block is cut back to what the run filled
    // when the run is done, which only the newest allocation can be.
    HeapRep* const rep = static_cast<HeapRep*>(arena->AllocateInline(BlockBytes(capacity)));
    rep->arena = arena;
    first_ = reinterpret_cast<uintptr_t>(rep->elements()) | kHeapBit;
    second_.long_rep.size = 0;
    second_.long_rep.capacity = capacity;
    return rep->elements();
  }
  // For the parser writing a run straight into free arena memory (see Arena::OpenAllocation):
  // the arena of an empty field in its short form (null when it has elements, is long or has
  // no arena); the bytes of a block of `capacity` elements; a block's header written at `mem`,
  // which returns where its elements begin.
  Arena* ArenaOfEmptyShortForParse() const {
    if (static_cast<uint8_t>(first_) & kTagMask) return nullptr;
    return reinterpret_cast<Arena*>(first_);
  }
  static size_t ArenaBlockBytes(int capacity) { return BlockBytes(capacity); }
  static Element* StartArenaBlockForParse(void* mem, Arena* arena) {
    HeapRep* const rep = static_cast<HeapRep*>(mem);
    rep->arena = arena;
    return rep->elements();
  }
  // Moves an empty field in its short form onto the block whose elements begin at `elements`
  // (made by StartArenaBlockForParse on the field's arena) and are written up to `end`, at
  // least one; returns the end of the block to commit, the last element's 8-byte word. The
  // capacity is what that block holds, at least kMinHeapCapacity since one element fills a
  // word's worth.
  KVTX_ATTRIBUTE_ALWAYS_INLINE char* AdoptArenaBlockForParse(Element* elements, Element* end)
    requires(kPlain && kHeapRepHeaderSize == 8 && 8 % sizeof(Element) == 0)
  {
    // The elements are 8-aligned: the tag is an addition.
    first_ = reinterpret_cast<uintptr_t>(elements) + kHeapBit;
    char* const block_end =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(end) + 7) & ~uintptr_t{7});
    second_.long_rep.size = static_cast<int>(end - elements);
    second_.long_rep.capacity =
        static_cast<int>((block_end - reinterpret_cast<char*>(elements)) / sizeof(Element));
    return block_end;
  }
  // Gives the room past the size back to the arena when the long form's block is the arena's
  // last allocation, as the block made for one packed run is: runs reserve for their longest
  // reading, and most of the tail would otherwise stay unused. Long form only.
  KVTX_ATTRIBUTE_ALWAYS_INLINE void ShrinkLastArenaBlock() {
    HeapRep* const rep = heap_rep();
    if (rep->arena == nullptr) return;
    const int kept = std::max(second_.long_rep.size, kMinHeapCapacity);
    const size_t bytes = BlockBytes(second_.long_rep.capacity);
    const size_t new_bytes = BlockBytes(kept);
    if (new_bytes >= bytes || !rep->arena->TryShrinkLastAllocation(rep, bytes, new_bytes)) return;
    second_.long_rep.capacity =
        static_cast<int>((new_bytes - kHeapRepHeaderSize) / sizeof(Element));
  }
  // Makes room for new_size elements; the first old_size survive. The field is long after.
  void Grow(bool is_soo, int old_size, int new_size) { GrowNoAnnotate(is_soo, old_size, new_size); }
  Arena* GetArena(bool is_soo) const {
    return is_soo ? reinterpret_cast<Arena*>(first_ & ~kTagMask) : heap_rep()->arena;
  }

  struct HeapRep {
    Arena* arena;
    Element* elements() {
      return reinterpret_cast<Element*>(reinterpret_cast<char*>(this) + kHeapRepHeaderSize);
    }
  };
  HeapRep* heap_rep() const {
    return reinterpret_cast<HeapRep*>((first_ & ~kTagMask) - kHeapRepHeaderSize);
  }

  // Where a message created on an arena writes the arena pointer into an empty field.
  static constexpr size_t InternalGetArenaOffset(internal::InternalVisibility) { return 0; }

  static void UninitializedCopyN(const Element* src, int n, Element* dst) {
    if constexpr (kPlain) {
      if (n > 0)
        std::memcpy(static_cast<void*>(dst), src, static_cast<size_t>(n) * sizeof(Element));
    } else {
      for (int i = 0; i < n; ++i) ::new (static_cast<void*>(dst + i)) Element(src[i]);
    }
  }
  static void Destroy(Element* first, Element* last) {
    if constexpr (!kPlain) {
      for (; first != last; ++first) first->~Element();
    }
  }

  // Hooks for memory-checking tools; nothing in this build.
  void AnnotateSize(int, int) {}
  void UnpoisonBuffer() {}
  static constexpr void StaticValidityCheck() {}

 private:
  static constexpr uintptr_t kHeapBit = 4;
  static constexpr uintptr_t kSizeMask = 3;
  static constexpr uintptr_t kTagMask = 7;

  int CheckedIndex(int index) const {
    if (KVTX_PREDICT_FALSE(index < 0)) {
      internal::RepeatedIndexCheckFailed(__FILE_NAME__, __LINE__, "index >= 0", index, 0);
    }
    if (KVTX_PREDICT_FALSE(index >= size())) {
      internal::RepeatedIndexCheckFailed(__FILE_NAME__, __LINE__, "index < size()", index, size());
    }
    return index;
  }

  // The arena bytes of a block for `capacity` elements.
  static size_t BlockBytes(int capacity) {
    return (static_cast<size_t>(capacity) * sizeof(Element) + kHeapRepHeaderSize + 7) & ~size_t{7};
  }

  Element* StartHeapBlockForParse(int capacity);
  void GrowNoAnnotate(bool is_soo, int old_size, int new_size);
  // Releases the long form's block: freed when it came from the heap, offered back to its
  // arena otherwise.
  void InternalDeallocate();

  uintptr_t first_;
  union Second {
    alignas(8) unsigned char inline_bytes[8];
    struct {
      int32_t size;
      int32_t capacity;
    } long_rep;
  } second_;
};

// ---------------------------------------------------------------------------------------------

template <typename Element>
RepeatedField<Element>::RepeatedField(Arena* arena, const RepeatedField& rhs)
    : RepeatedField(arena) {
  const int n = rhs.size();
  if (n == 0) return;
  bool soo = true;
  if (n > kSooCapacityElements) {
    Grow(true, 0, n);
    soo = false;
  }
  UninitializedCopyN(rhs.elements(rhs.is_soo()), n, elements(soo));
  set_size(soo, n);
}

template <typename Element>
RepeatedField<Element>::RepeatedField(RepeatedField&& other) noexcept : RepeatedField() {
  // Arena storage cannot change owners: copy it, leaving the source as it was.
  if (other.GetArena() != nullptr) {
    CopyFrom(other);
  } else {
    InternalSwap(&other);
  }
}

template <typename Element>
RepeatedField<Element>::RepeatedField(Arena* arena, RepeatedField&& other) : RepeatedField(arena) {
  if (arena == other.GetArena()) {
    InternalSwap(&other);
  } else {
    CopyFrom(other);
  }
}

template <typename Element>
RepeatedField<Element>& RepeatedField<Element>::operator=(RepeatedField&& other) noexcept {
  if (this != &other) {
    if (GetArena() == other.GetArena()) {
      InternalSwap(&other);
    } else {
      CopyFrom(other);
    }
  }
  return *this;
}

template <typename Element>
RepeatedField<Element>::~RepeatedField() {
  const bool soo = is_soo();
  Destroy(elements(soo), elements(soo) + size(soo));
  if (!soo) {
    HeapRep* rep = heap_rep();
    // A block on an arena stays with the arena; nothing is offered back from a destructor.
    if (rep->arena == nullptr) {
      ::operator delete(static_cast<void*>(rep),
                        static_cast<size_t>(Capacity(false)) * sizeof(Element) +
                            kHeapRepHeaderSize);
    }
  }
}

template <typename Element>
void RepeatedField<Element>::GrowNoAnnotate(bool is_soo, int old_size, int new_size) {
  int capacity = Capacity(is_soo);
  // A bool block of fewer than 8 elements would not reach the next power-of-two size.
  if (std::is_same_v<Element, bool> && capacity < 8) capacity = 0;
  int new_capacity;
  if (new_size < kMinHeapCapacity) {
    new_capacity = kMinHeapCapacity;
  } else if (capacity > kClampThreshold) {
    new_capacity = INT_MAX;
  } else {
    new_capacity = std::max(2 * capacity + kGrowthAddend, new_size);
  }

  Arena* arena = GetArena(is_soo);
  const size_t bytes = static_cast<size_t>(new_capacity) * sizeof(Element) + kHeapRepHeaderSize;
  HeapRep* rep;
  if (arena != nullptr) {
    rep = static_cast<HeapRep*>(arena->AllocateForArray((bytes + 7) & ~size_t{7}));
  } else {
    const KVTx_sized_ptr_t granted = KVTx___size_returning_new(bytes);
    rep = static_cast<HeapRep*>(granted.p);
    // Use all that was granted.
    new_capacity = static_cast<int>(std::min<size_t>(
        (granted.n - kHeapRepHeaderSize) / sizeof(Element), static_cast<size_t>(INT_MAX)));
  }
  rep->arena = arena;

  Element* old_elements = elements(is_soo);
  if (old_size > 0) {
    if constexpr (kPlain) {
      std::memcpy(static_cast<void*>(rep->elements()), old_elements,
                  static_cast<size_t>(old_size) * sizeof(Element));
    } else {
      for (int i = 0; i < old_size; ++i) {
        ::new (static_cast<void*>(rep->elements() + i)) Element(std::move(old_elements[i]));
        old_elements[i].~Element();
      }
    }
  }
  const int current_size = size(is_soo);
  if (!is_soo) InternalDeallocate();
  first_ = reinterpret_cast<uintptr_t>(rep->elements()) | kHeapBit;
  second_.long_rep.size = current_size;
  second_.long_rep.capacity = new_capacity;
}

template <typename Element>
Element* RepeatedField<Element>::StartHeapBlockForParse(int capacity) {
  const KVTx_sized_ptr_t granted = KVTx___size_returning_new(
      static_cast<size_t>(capacity) * sizeof(Element) + kHeapRepHeaderSize);
  HeapRep* const rep = static_cast<HeapRep*>(granted.p);
  rep->arena = nullptr;
  first_ = reinterpret_cast<uintptr_t>(rep->elements()) | kHeapBit;
  second_.long_rep.size = 0;
  // Use all that was granted.
  second_.long_rep.capacity = static_cast<int>(std::min<size_t>(
      (granted.n - kHeapRepHeaderSize) / sizeof(Element), static_cast<size_t>(INT_MAX)));
  return rep->elements();
}

template <typename Element>
void RepeatedField<Element>::InternalDeallocate() {
  HeapRep* rep = heap_rep();
  const size_t bytes = static_cast<size_t>(Capacity(false)) * sizeof(Element) + kHeapRepHeaderSize;
  if (rep->arena == nullptr) {
    ::operator delete(static_cast<void*>(rep), bytes);
  } else {
    rep->arena->ReturnArrayMemory(rep, bytes);
  }
}

template <typename Element>
void RepeatedField<Element>::Resize(int new_size, const Element& value) {
  bool soo = is_soo();
  const int old_size = size(soo);
  if (new_size <= old_size) {
    Truncate(new_size);
    return;
  }
  if (new_size > Capacity(soo)) {
    Grow(soo, old_size, new_size);
    soo = false;
  }
  Element* e = elements(soo);
  for (int i = old_size; i < new_size; ++i) ::new (static_cast<void*>(e + i)) Element(value);
  set_size(soo, new_size);
}

template <typename Element>
void RepeatedField<Element>::MergeFrom(const RepeatedField& other) {
  const int n = other.size();
  if (n == 0) return;
  const int old_size = size();
  Reserve(old_size + n);
  const bool soo = is_soo();
  UninitializedCopyN(other.elements(other.is_soo()), n, elements(soo) + old_size);
  set_size(soo, old_size + n);
}

template <typename Element>
void RepeatedField<Element>::ExtractSubrange(int start, int num, Element* elements_out) {
  Element* e = elements(is_soo());
  if (elements_out != nullptr) {
    for (int i = 0; i < num; ++i) {
      if constexpr (kPlain) {
        elements_out[i] = e[start + i];
      } else {
        elements_out[i] = std::move(e[start + i]);
      }
    }
  }
  if (num > 0) {
    const int old_size = size();
    std::move(e + start + num, e + old_size, e + start);
    Truncate(old_size - num);
  }
}

template <typename Element>
typename RepeatedField<Element>::iterator RepeatedField<Element>::erase(const_iterator first,
                                                                        const_iterator last) {
  const difference_type index = first - cbegin();
  if (first < last) {
    Element* e = elements(is_soo());
    const int old_size = size();
    const difference_type removed = last - first;
    std::move(e + index + removed, e + old_size, e + index);
    Truncate(static_cast<int>(old_size - removed));
  }
  return begin() + index;
}

template <typename Element>
void RepeatedField<Element>::Swap(RepeatedField* other) {
  if (this == other) return;
  if (GetArena() == other->GetArena()) {
    InternalSwap(other);
    return;
  }
  // Each field keeps storage on its own arena: the contents cross by copying.
  RepeatedField temp(other->GetArena());
  temp.MergeFrom(*this);
  CopyFrom(*other);
  other->InternalSwap(&temp);
}

template <typename Element>
size_t RepeatedField<Element>::SpaceUsedExcludingSelfLong() const {
  if constexpr (kPlain) {
    if (is_soo()) return 0;
    const int capacity = Capacity(false);
    return capacity > kSooCapacityElements
               ? static_cast<size_t>(capacity) * sizeof(Element) + kHeapRepHeaderSize
               : 0;
  } else {
    size_t total = static_cast<size_t>(size()) * sizeof(Element);
    for (const Element& e : *this) total += e.size();
    return total;
  }
}

extern template class RepeatedField<bool>;
extern template class RepeatedField<int32_t>;
extern template class RepeatedField<uint32_t>;
extern template class RepeatedField<int64_t>;
extern template class RepeatedField<uint64_t>;
extern template class RepeatedField<float>;
extern template class RepeatedField<double>;

}  // namespace KVTx_proto2
