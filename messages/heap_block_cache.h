#pragma once

// A per-thread cache of freed small heap blocks for the runtime's own heap objects: messages
// made without an arena and the arrays of their repeated fields. Parsing into fresh heap
// messages makes a few blocks per message by the ten thousand and destroying the tree frees
// them all again; served from here, the next parse takes them back without a trip through the
// general allocator, whose own per-thread cache holds only a handful per size.
//
// Contract:
// - Every block handed out or taken in is a block of the global operator new: a block freed
//   here with n bytes must be one that ::operator delete(p, n) accepts (from ::operator new(n),
//   or from the size-returning allocation granting at least n for a request of at most n), and
//   a block handed out for n bytes may be given to ::operator delete(p, n) by its owner. So the
//   cache can be bypassed on either side at any time.
// - Blocks are kept by exact size, multiples of 8 up to kMaxCachedBlockBytes; other sizes go
//   straight to the global operator new and delete.
// - Bounded: a thread keeps at most kHeapBlockCacheCapBytes; a block freed into a full cache
//   goes back to the global allocator, so that a working set larger than the cap costs what
//   it would without the cache for the part beyond the cap. When, since the cache last filled
//   up, more requests missed while it held at least half the cap than requests were served,
//   what it holds is not what the thread asks for: the whole cache goes back instead, and
//   fills again with what is freed next. A thread's cache
//   is emptied when the thread ends; blocks freed on a thread after that (by later thread-exit
//   destructors) go back at once.
// - Threads: each thread has its own cache, without locks or atomics. A block may be freed on
//   any thread, whichever made it: it joins the freeing thread's cache.
// - Sanitizer builds keep no cache: every block is a plain operator new and delete, so that
//   the address sanitizer sees each one.

#include "zalloc/sized_new.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace KVTx_proto2 {
namespace internal {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define KVTX_HEAP_BLOCK_CACHE_OFF 1
#endif
#endif

#ifdef KVTX_HEAP_BLOCK_CACHE_OFF
inline constexpr bool kHeapBlockCacheEnabled = false;
#else
inline constexpr bool kHeapBlockCacheEnabled = true;
#endif

inline constexpr size_t kMaxCachedBlockBytes = 1024;
inline constexpr size_t kHeapBlockCacheCapBytes = size_t{8} << 20;

// One thread's cache. `lists[i]` chains free blocks of 8 * (i + 1) bytes through their first
// word. Trivially destructible, so that it stays usable (empty and closed) during the
// thread-exit destructors that run after it is emptied.
struct HeapBlockCache {
  enum State : uint8_t { kUnused = 0, kOpen = 1, kClosed = 2 };
  static constexpr size_t kLists = kMaxCachedBlockBytes / 8;
  void* lists[kLists];
  size_t bytes;  // held in all lists
  // Since the cache last filled up: requests served, and requests that went to the global
  // allocator while the cache held at least half the cap.
  size_t hits;
  size_t misses_when_full;
  State state;
};

extern constinit thread_local HeapBlockCache heap_block_cache;

inline void CountHeapBlockMiss() {
  HeapBlockCache& cache = heap_block_cache;
  if (cache.bytes >= kHeapBlockCacheCapBytes / 2) ++cache.misses_when_full;
}

// Slow paths: a thread's first block kept (registers its emptying at thread exit), the cap
// reached, the thread ending, a size not kept.
void FreeHeapBlockSlow(void* p, size_t n);
// Empties this thread's cache now (tests, and threads that stop parsing for good).
void ReleaseHeapBlockCache();
// Bytes this thread's cache holds.
size_t HeapBlockCacheBytes();

// A block of n bytes (n > 0), valid for ::operator delete(p, n). Throws as operator new does.
inline void* AllocateHeapBlock(size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    const size_t list = (n - 1) / 8;
    if (n % 8 == 0 && list < HeapBlockCache::kLists) {
      HeapBlockCache& cache = heap_block_cache;
      void* const p = cache.lists[list];
      if (p != nullptr) {
        cache.lists[list] = *static_cast<void**>(p);
        cache.bytes -= n;
        ++cache.hits;
        return p;
      }
    }
    CountHeapBlockMiss();
  }
  return ::operator new(n);
}

// A block of at least n bytes (n > 0) and its size, for containers that use all they are
// granted: a cached block of n bytes when n is a size the cache keeps, else the size-returning
// allocation's block and grant. Valid for ::operator delete(p, m) with any m from n to the
// size returned.
inline KVTx_sized_ptr_t AllocateHeapBlockAtLeast(size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    const size_t list = (n - 1) / 8;
    if (n % 8 == 0 && list < HeapBlockCache::kLists) {
      HeapBlockCache& cache = heap_block_cache;
      void* const p = cache.lists[list];
      if (p != nullptr) {
        cache.lists[list] = *static_cast<void**>(p);
        cache.bytes -= n;
        ++cache.hits;
        return {p, n};
      }
    }
    CountHeapBlockMiss();
  }
  return KVTx___size_returning_new(n);
}

// Gives back a block of n bytes (see the contract above); p is not null.
inline void FreeHeapBlock(void* p, size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    const size_t list = (n - 1) / 8;
    HeapBlockCache& cache = heap_block_cache;
    if (n % 8 == 0 && list < HeapBlockCache::kLists && cache.state == HeapBlockCache::kOpen &&
        cache.bytes + n <= kHeapBlockCacheCapBytes) {
      *static_cast<void**>(p) = cache.lists[list];
      cache.lists[list] = p;
      cache.bytes += n;
      return;
    }
    FreeHeapBlockSlow(p, n);
  } else {
    ::operator delete(p, n);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
