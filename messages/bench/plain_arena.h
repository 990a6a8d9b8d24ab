#pragma once

// The plain readers' memory: a bump arena in a caller's block, the arrays they grow on it by
// doubling, and the packed runs of varints they decode onto it with the parser's own run
// decoder. Nothing is ever freed on its own: a reader starts the arena again for every input.

#include "messages/packed_varint_run.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace kvt::bench {

class PlainArena {
 public:
  // Takes from [block, block + size).
  PlainArena(char* block, size_t size) : begin_(block), end_(block + size), next_(block) {}

  // Everything taken is free again.
  void Reset() { next_ = begin_; }

  // Room for `bytes`, in steps of 8 so that every taking is aligned for any field; null when
  // the block is full.
  void* Take(size_t bytes) {
    bytes = (bytes + 7) & ~size_t{7};
    if (bytes > static_cast<size_t>(end_ - next_)) return nullptr;
    void* const p = next_;
    next_ += bytes;
    return p;
  }

  template <typename T>
  T* New() {
    void* const p = Take(sizeof(T));
    return p == nullptr ? nullptr : new (p) T();
  }

  // Keeps only the first `bytes` of the last taking, which began at `last`.
  void KeepOfLast(void* last, size_t bytes) {
    next_ = static_cast<char*>(last) + ((bytes + 7) & ~size_t{7});
  }

 private:
  char* const begin_;
  char* const end_;
  char* next_;
};

// An array on a plain arena, grown by doubling.
template <typename T>
struct PlainArray {
  T* data = nullptr;
  int size = 0;
  int capacity = 0;
};

// A new last element of `array`, which takes room for `first_capacity` elements when it has none,
// or null when the arena is full. The array's old room stays taken: the arena frees nothing on
// its own.
template <typename T>
T* PlainAppend(PlainArena& arena, PlainArray<T>& array, int first_capacity) {
  if (array.size == array.capacity) {
    const int capacity = array.capacity == 0 ? first_capacity : 2 * array.capacity;
    auto* const data = static_cast<T*>(arena.Take(sizeof(T) * static_cast<size_t>(capacity)));
    if (data == nullptr) return nullptr;
    if (array.size != 0) std::memcpy(data, array.data, sizeof(T) * static_cast<size_t>(array.size));
    array.data = data;
    array.capacity = capacity;
  }
  return &array.data[array.size++];
}

// The values of the non-empty packed run of varints [p, end), decoded onto `arena` with the
// parser's run decoder, each as T keeps it (truncated to 32 bits, or whole in 64); their count
// in *count. Null when a varint is longer than ten bytes or the run's last byte ends none, or
// when the arena is full. As the decoder's contract asks, the byte before p and 48 bytes past
// `end` must be readable: its steps read past a short run at its end.
template <typename T>
__attribute__((target("avx2"))) T* PlainRun(PlainArena& arena, const char* p, const char* end,
                                            size_t* count) {
  namespace runs = KVTx_proto2::internal::packed_varint_internal;
  if (static_cast<int8_t>(end[-1]) < 0) return nullptr;
  // Room for a value a byte and the decoder's spare values, of which only the values stay taken.
  auto* const first = static_cast<T*>(
      arena.Take(sizeof(T) * static_cast<size_t>(end - p + runs::kShortRunSpareValues)));
  if (first == nullptr) return nullptr;
  const KVTx_proto2::internal::DecodedRun<T> run =
      end - p <= runs::kStraightRunBytes ? runs::DecodeShortRunAvx2<T, false>(p, end, first)
                                         : runs::DecodeRunInlineAvx2<T, false>(p, end, first);
  if (run.p == nullptr) return nullptr;
  *count = static_cast<size_t>(run.out - first);
  arena.KeepOfLast(first, sizeof(T) * *count);
  return first;
}

}  // namespace kvt::bench
