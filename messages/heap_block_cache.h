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
// - Bounded: a thread keeps at most kHeapBlockCacheCapBytes, counting a word per block for its
//   slot. When a block is freed into a full cache and blocks were asked of it since it was
//   last full, every size first gives back the blocks that no request reached in that time
//   (those below the lowest its stack sank to): sizes nobody asks for any more leave. What
//   still does not fit goes back to the global allocator, so that a working set larger than
//   the cap costs, for the part beyond it, what it would without the cache. A thread's cache
//   is emptied when the thread ends; blocks freed on a thread after that (by later thread-exit
//   destructors) go back at once.
// - Threads: each thread has its own cache, without locks or atomics. A block may be freed on
//   any thread, whichever made it: it joins the freeing thread's cache.
// - Sanitizer builds keep no cache: every block is a plain operator new and delete, so that
//   the address sanitizer sees each one.

#include "corelib/base/macros.h"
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

// Per block kept, the cache also counts the word of its slot.
inline constexpr size_t kHeapBlockCacheSlotBytes = sizeof(void*);

// One thread's cache. `lists[i]` holds free blocks of 8 * (i + 1) bytes as a stack of
// pointers, so that neither keeping nor handing out a block touches the block itself (a
// destroyed tree is not read back, and handing out does not wait for a block's memory).
// Trivially destructible, so that it stays usable (empty and closed) during the thread-exit
// destructors that run after it is emptied.
struct HeapBlockCache {
  enum State : uint8_t { kUnused = 0, kOpen = 1, kClosed = 2 };
  static constexpr size_t kLists = kMaxCachedBlockBytes / 8;
  struct List {
    void** slots;  // from the global operator new, `capacity` pointers
    uint32_t count;
    uint32_t capacity;
    uint32_t low;  // the lowest `count` since the cache was last full
  };
  List lists[kLists];
  size_t bytes;     // blocks and their slots, in all lists
  size_t requests;  // blocks asked of the cache since it was last full
  State state;
};

extern constinit thread_local HeapBlockCache heap_block_cache;

// Slow paths: a thread's first block kept (registers its emptying at thread exit), a list's
// slots full, the cap reached, the thread ending, a size not kept.
void FreeHeapBlockSlow(void* p, size_t n);
// Empties this thread's cache now (tests, and threads that stop parsing for good).
void ReleaseHeapBlockCache();
// Bytes this thread's cache holds, counting kHeapBlockCacheSlotBytes per block.
size_t HeapBlockCacheBytes();

// A cached block of n bytes, or null.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline void* TakeCachedHeapBlock(size_t n) {
  const size_t list = (n - 1) / 8;
  if (n % 8 == 0 && list < HeapBlockCache::kLists) {
    HeapBlockCache& cache = heap_block_cache;
    HeapBlockCache::List& l = cache.lists[list];
    ++cache.requests;
    uint32_t count = l.count;
    if (count != 0) {
      void* const p = l.slots[--count];
      l.count = count;
      l.low = count < l.low ? count : l.low;
      // The next block of this size is likely the next one written: fetch it now.
      if (count != 0) __builtin_prefetch(l.slots[count - 1], 1);
      cache.bytes -= n + kHeapBlockCacheSlotBytes;
      return p;
    }
  }
  return nullptr;
}

// A block of n bytes (n > 0), valid for ::operator delete(p, n). Throws as operator new does.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline void* AllocateHeapBlock(size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    if (void* const p = TakeCachedHeapBlock(n)) return p;
  }
  return ::operator new(n);
}

// A block of at least n bytes (n > 0) and its size, for containers that use all they are
// granted: a cached block of n bytes when n is a size the cache keeps, else the size-returning
// allocation's block and grant. Valid for ::operator delete(p, m) with any m from n to the
// size returned.
KVTX_ATTRIBUTE_ALWAYS_INLINE inline KVTx_sized_ptr_t AllocateHeapBlockAtLeast(size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    if (void* const p = TakeCachedHeapBlock(n)) return {p, n};
  }
  return KVTx___size_returning_new(n);
}

// Gives back a block of n bytes (see the contract above); p is not null.
inline void FreeHeapBlock(void* p, size_t n) {
  if constexpr (kHeapBlockCacheEnabled) {
    const size_t list = (n - 1) / 8;
    HeapBlockCache& cache = heap_block_cache;
    if (n % 8 == 0 && list < HeapBlockCache::kLists) {
      HeapBlockCache::List& l = cache.lists[list];
      // A list has room only while the cache is open.
      if (l.count < l.capacity &&
          cache.bytes + n + kHeapBlockCacheSlotBytes <= kHeapBlockCacheCapBytes) {
        l.slots[l.count++] = p;
        cache.bytes += n + kHeapBlockCacheSlotBytes;
        return;
      }
    }
    FreeHeapBlockSlow(p, n);
  } else {
    ::operator delete(p, n);
  }
}

}  // namespace internal
}  // namespace KVTx_proto2
