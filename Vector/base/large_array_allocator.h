#pragma once

// kvtcore::vector::LargeArrayAllocator: an allocator for arrays of many megabytes that are read
// all over (a million-point line's vertices). Such an array is asked for in the system's large
// pages where it offers them: faulting it in then costs one fault for each 2 MB instead of one
// for each 4 KB, and reads far apart miss the address translation cache far less. Below a few
// megabytes, or where large pages are not offered, it is plain memory from the global heap.
//
// Thread safety: stateless; allocates and frees from any thread.

#include <cstddef>
#include <cstdint>
#include <new>

namespace kvtcore::vector {

// Memory for `bytes` at a multiple of `alignment` (a power of two); throws std::bad_alloc when
// there is none. Freed by FreeLargeArray with the same `bytes` and `alignment`.
void* AllocateLargeArray(size_t bytes, size_t alignment);
void FreeLargeArray(void* p, size_t bytes, size_t alignment);

template <typename T>
struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <typename U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLargeArray(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) { FreeLargeArray(p, n * sizeof(T), alignof(T)); }

  template <typename U>
  bool operator==(const LargeArrayAllocator<U>&) const {
    return true;
  }
};

}  // namespace kvtcore::vector
