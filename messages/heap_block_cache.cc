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
    // Full: keep what serves the thread's requests, give back what does not.
    const bool stale = cache.misses_when_full > cache.hits;
    cache.hits = 0;
    cache.misses_when_full = 0;
    if (!stale) {
      ::operator delete(p, n);
      return;
    }
    EmptyLists(cache);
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
