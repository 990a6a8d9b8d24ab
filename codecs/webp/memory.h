#pragma once

// The WebP decoder's checked allocator. Every block the decoder allocates goes through here, so
// that a size computed from a hostile header can never ask for more than 2^34 bytes and a
// count × size product can never wrap.

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

// Largest block the decoder asks for (16 GiB).
inline constexpr uint64_t kMaxAllocationSize = uint64_t{1} << 34;

// count × size bytes, or null when the product would exceed kMaxAllocationSize (nothing is then
// asked of the platform) or the platform allocator fails. A count of 0 reaches the platform.
void* WebPSafeMalloc(uint64_t count, size_t size);
// As WebPSafeMalloc, zero-filled.
void* WebPSafeCalloc(uint64_t count, size_t size);
// Releases a block of either; null is allowed.
void WebPSafeFree(void* block);

// The pair the decoding interface's callers use for blocks it hands out.
void* WebPMalloc(size_t size);
void WebPFree(void* block);

// The platform functions behind the allocator. Tests replace them to count calls or to make an
// allocation fail; Set... returns the previous set. Not for use while a decode runs.
struct PlatformAllocator {
  void* (*allocate)(size_t size);
  void* (*allocate_zeroed)(size_t count, size_t size);
  void (*release)(void* block);
};
PlatformAllocator SetPlatformAllocatorForTesting(PlatformAllocator allocator);

}  // namespace kvt_webp
