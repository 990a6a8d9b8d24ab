/*
 * Checks each requested size against kMaxAllocationSize, then forwards to one process-wide set of
 * platform functions, which releases go through as well.
 */
#include "codecs/webp/memory.h"

#include <cstdlib>

namespace kvt_webp {
namespace {

PlatformAllocator g_allocator = {
    [](size_t size) { return std::malloc(size); },
    [](size_t count, size_t size) { return std::calloc(count, size); },
    [](void* block) { std::free(block); },
};

// The division form cannot overflow, unlike count × size.
bool SizeAllowed(uint64_t count, size_t size) {
  // A count of 0 is accepted first, which also avoids dividing by zero. For count 2^33 and size 3
  // the quotient is 2, so the request is refused.
  return count == 0 || kMaxAllocationSize / count >= size;
}

}  // namespace

void* WebPSafeMalloc(uint64_t count, size_t size) {
  if (!SizeAllowed(count, size)) return nullptr;
  return g_allocator.allocate(static_cast<size_t>(count * size));
}

void* WebPSafeCalloc(uint64_t count, size_t size) {
  if (!SizeAllowed(count, size)) return nullptr;
  return g_allocator.allocate_zeroed(static_cast<size_t>(count), size);
}

void WebPSafeFree(void* block) {
  g_allocator.release(block);
}

void* WebPMalloc(size_t size) {
  if (size > kMaxAllocationSize) return nullptr;
  return g_allocator.allocate(size);
}

void WebPFree(void* block) {
  g_allocator.release(block);
}

PlatformAllocator SetPlatformAllocatorForTesting(PlatformAllocator allocator) {
  PlatformAllocator previous = g_allocator;
  // Blocks still held are released through the new set from here on.
  g_allocator = allocator;
  return previous;
}

}  // namespace kvt_webp
