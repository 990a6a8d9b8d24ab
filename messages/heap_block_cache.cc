#include "messages/heap_block_cache.h"

namespace KVTx_proto2 {
namespace internal {

constinit thread_local HeapBlockCache heap_block_cache = {};

namespace {

void EmptyLists(HeapBlockCache& cache) {
  for (size_t list = 0; list < HeapBlockCache::kLists; ++list) {
    void* p = cache.lists[list];
    cache.lists[list] = nullptr;
    while (p != nullptr) {
      void* const next = *static_cast<void**>(p);
      ::operator delete(p, 8 * (list + 1));
      p = next;
    }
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
  } else {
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
  FreeHeapBlock(p, n);
}

void ReleaseHeapBlockCache() {
  EmptyLists(heap_block_cache);
}

size_t HeapBlockCacheBytes() {
  return heap_block_cache.bytes;
}

}  // namespace internal
}  // namespace KVTx_proto2
