#include "messages/heap_block_cache.h"

#include <cstring>

namespace KVTx_proto2 {
namespace internal {

constinit thread_local HeapBlockCache heap_block_cache = {};

namespace {

// Gives every block and every list's slots back.
void EmptyLists(HeapBlockCache& cache) {
  for (size_t list = 0; list < HeapBlockCache::kLists; ++list) {
    HeapBlockCache::List& l = cache.lists[list];
    for (uint32_t i = 0; i < l.count; ++i) ::operator delete(l.slots[i], 8 * (list + 1));
    if (l.slots != nullptr) ::operator delete(l.slots, sizeof(void*) * l.capacity);
    l = {};
  }
  cache.bytes = 0;
}

// Empties the thread's cache when the thread ends and closes it, so that blocks freed by the
// thread-exit destructors that run later go straight back.
struct ThreadExitRelease {
  ~ThreadExitRelease() {
    HeapBlockCache& cache = heap_block_cache;
    cache.state = HeapBlockCache::kClosed;
    EmptyLists(cache);
  }
};

// Gives back, from every list, the blocks below the lowest its count reached since the last
// time (the oldest, at the bottom of the stack), and starts the next period.
void GiveBackUnused(HeapBlockCache& cache) {
  for (size_t list = 0; list < HeapBlockCache::kLists; ++list) {
    HeapBlockCache::List& l = cache.lists[list];
    const uint32_t unused = l.low < l.count ? l.low : l.count;
    if (unused != 0) {
      for (uint32_t i = 0; i < unused; ++i) ::operator delete(l.slots[i], 8 * (list + 1));
      std::memmove(l.slots, l.slots + unused, sizeof(void*) * (l.count - unused));
      l.count -= unused;
      cache.bytes -= (8 * (list + 1) + kHeapBlockCacheSlotBytes) * unused;
    }
    l.low = l.count;
  }
  cache.requests = 0;
}

// Room for more slots in a list: twice as many, at least 64.
void GrowSlots(HeapBlockCache::List& l) {
  const uint32_t capacity = l.capacity == 0 ? 64 : 2 * l.capacity;
  void** const slots = static_cast<void**>(::operator new(sizeof(void*) * capacity));
  if (l.count != 0) std::memcpy(slots, l.slots, sizeof(void*) * l.count);
  if (l.slots != nullptr) ::operator delete(l.slots, sizeof(void*) * l.capacity);
  l.slots = slots;
  l.capacity = capacity;
}

}  // namespace

void FreeHeapBlockSlow(void* p, size_t n) {
  HeapBlockCache& cache = heap_block_cache;
  const bool kept_size = n % 8 == 0 && n > 0 && n <= kMaxCachedBlockBytes;
  if (!kept_size || cache.state == HeapBlockCache::kClosed) {
    ::operator delete(p, n);
    return;
  }
  if (cache.state == HeapBlockCache::kUnused) {
    // Constructed here once per thread: that registers its destructor for the thread's end.
    static thread_local ThreadExitRelease release;
    (void)release;
    cache.state = HeapBlockCache::kOpen;
  }
  if (cache.bytes + n + kHeapBlockCacheSlotBytes > kHeapBlockCacheCapBytes) {
    // Full. Unless this is one more block of a run of frees that nothing was asked between,
    // give back what no request reached since the cache was last full.
    if (cache.requests != 0) GiveBackUnused(cache);
    if (cache.bytes + n + kHeapBlockCacheSlotBytes > kHeapBlockCacheCapBytes) {
      ::operator delete(p, n);
      return;
    }
  }
  HeapBlockCache::List& l = cache.lists[(n - 1) / 8];
  if (l.count == l.capacity) GrowSlots(l);
  l.slots[l.count++] = p;
  cache.bytes += n + kHeapBlockCacheSlotBytes;
}

void ReleaseHeapBlockCache() {
  EmptyLists(heap_block_cache);
}

size_t HeapBlockCacheBytes() {
  return heap_block_cache.bytes;
}

}  // namespace internal
}  // namespace KVTx_proto2
