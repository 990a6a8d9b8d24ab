#include "Vector/base/large_array_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace kvtcore::vector {
namespace {

// The large page of the machines we run on; where pages are of another size, the advice below
// is only a hint, and the alignment costs at most this much a large array.
constexpr size_t kLargePage = size_t{2} << 20;
// Below two large pages, rounding up to whole ones would waste more than it saves.
constexpr size_t kFewestLargeBytes = 2 * kLargePage;

bool IsLarge(size_t bytes) {
  return bytes >= kFewestLargeBytes;
}

}  // namespace

void* AllocateLargeArray(size_t bytes, size_t alignment) {
  if (!IsLarge(bytes) || alignment > kLargePage) {
    return ::operator new(bytes, std::align_val_t{alignment});
  }
  if (bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
  const size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* p = std::aligned_alloc(kLargePage, size);
  if (p == nullptr) throw std::bad_alloc();
  // Advice, not a demand: refused (large pages off, or none free), the array is in small pages.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeLargeArray(void* p, size_t bytes, size_t alignment) {
  if (!IsLarge(bytes) || alignment > kLargePage) {
    ::operator delete(p, std::align_val_t{alignment});
    return;
  }
  std::free(p);
}

}  // namespace kvtcore::vector
