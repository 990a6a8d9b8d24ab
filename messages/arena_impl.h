#pragma once

// The machinery behind Arena. A ThreadSafeArena hands each allocating thread its own
// SerialArena, found through a per-thread cache, so that the common path is a compare and a
// pointer bump with no atomics or locks. Serial arenas of threads other than the creator live
// at the start of their own first block and are found through a registry of chunks that only
// grows; only adding a registry chunk takes the mutex.

#include "corelib/base/macros.h"
#include "messages/arena_allocation_policy.h"
#include "messages/arena_cleanup.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KVTx_corex {
class Mutex;
}  // namespace KVTx_corex

namespace KVTx_proto2 {
namespace internal {

class ThreadSafeArena;
class SerialArenaChunk;

enum class AllocationClient { kDefault = 0, kArray = 1 };

// Memory and its size in bytes.
struct SizedPtr {
  void* p;
  size_t n;
};

// A block of arena memory: this header, then the allocatable bytes.
struct ArenaBlock {
  constexpr ArenaBlock(ArenaBlock* next_block, size_t block_size)
      : next(next_block), size(block_size) {}

  char* Pointer(size_t offset) { return reinterpret_cast<char*>(this) + offset; }
  // End of the allocatable bytes: the block end rounded down to 8.
  char* Limit() { return Pointer(size & ~size_t{7}); }
  bool IsSentry() const { return size == 0; }

  ArenaBlock* const next;  // the previously obtained block of the same serial arena
  const size_t size;
};
static_assert(sizeof(ArenaBlock) == 16);

// Stands for "no block": a serial arena that starts without memory has it as its head, so
// every real block links to an older one and the chain ends here. Never freed.
extern constinit ArenaBlock kSentryArenaBlock;

// A run of std::string slots whose destructors the arena runs in bulk when it is destroyed,
// so that strings on an arena need no cleanup registration each. Slots are handed out from
// the last towards the first.
class alignas(8) StringBlock {
 public:
  static constexpr size_t kMinSize = 256;
  static constexpr size_t kMaxSize = 8192;
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kSlotSize = sizeof(std::string);

  // The bytes of a block of `size` bytes that hold whole slots, header included.
  static constexpr size_t AllocatedSize(size_t size) {
    return kHeaderSize + kSlotSize * ((size - kHeaderSize) / kSlotSize);
  }
  // The byte size of the block that follows `block` (or the first one).
  static size_t NextSize(const StringBlock* block) {
    return block == nullptr ? kMinSize : block->next_size_;
  }

  static StringBlock* Emplace(void* memory, size_t size, StringBlock* next, bool heap_allocated) {
    return new (memory) StringBlock(next, size, heap_allocated);
  }

  StringBlock* next() const { return next_; }
  size_t allocated_size() const { return allocated_size_; }
  bool heap_allocated() const { return heap_allocated_ != 0; }

  char* slots() { return reinterpret_cast<char*>(this) + kHeaderSize; }
  char* end() { return reinterpret_cast<char*>(this) + allocated_size_; }

 private:
  StringBlock(StringBlock* next, size_t size, bool heap_allocated)
      : next_(next), allocated_size_(static_cast<uint16_t>(AllocatedSize(size))),
        next_size_(static_cast<uint16_t>(next == nullptr        ? kMinSize
                                         : 2 * size >= kMaxSize ? kMaxSize
                                                                : 2 * size)),
        heap_allocated_(heap_allocated ? 1 : 0) {}

  StringBlock* const next_;
  const uint16_t allocated_size_;
  const uint16_t next_size_;
  const uint8_t heap_allocated_;
};
static_assert(sizeof(StringBlock) == StringBlock::kHeaderSize);
static_assert(sizeof(std::string) == 24, "string slots are sized for a 24-byte std::string");

// Gets a block for a serial arena whose previous block had `last_size` bytes (0 for the
// first), with room for at least `min_bytes` after the header.
SizedPtr AllocateBlock(const AllocationPolicy* policy, size_t last_size, size_t min_bytes);

// The allocation state of one thread in one arena.
class SerialArena {
 public:
  static constexpr size_t kBlockHeaderSize = sizeof(ArenaBlock);

  // A serial arena that starts on `block` (the sentry for none). `reserved` bytes at the
  // start of the block's free range are already in use.
  SerialArena(ArenaBlock* block, ThreadSafeArena& owner, size_t reserved = 0);

  // Builds a serial arena at the start of the fresh block `memory` and returns it.
  static SerialArena* New(SizedPtr memory, ThreadSafeArena& owner);

  // Frees the string blocks and every block but the oldest, which is returned unfreed (the
  // caller may be living in it).
  SizedPtr Free(void (*free_block)(void*, size_t));

  template <AllocationClient client = AllocationClient::kDefault>
  void* AllocateAligned(size_t n) {
    if constexpr (client == AllocationClient::kArray) {
      if (n >= 16) {
        if (void* p = TryAllocateFromCachedBlock(n)) return p;
      }
    }
    void* p;
    if (KVTX_PREDICT_TRUE(MaybeAllocateAligned(n, &p))) return p;
    return AllocateAlignedFallback(n);
  }

  // Bumps the pointer when the head block has room for n bytes (a multiple of 8).
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool MaybeAllocateAligned(size_t n, void** out) {
    if (KVTX_PREDICT_FALSE(static_cast<size_t>(block_limit_ - next_free_) < n)) return false;
    *out = next_free_;
    set_next_free(next_free_ + n);
    MaybePrefetchForwards();
    return true;
  }
  // The same for a writer of whole chunks: only when `room` bytes (at least n) are free, so
  // that it may write up to `room` bytes at *out. What lies past n stays free, however it was
  // written.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool MaybeAllocateWithRoom(size_t n, size_t room, void** out) {
    char* const next = next_free_;
    if (KVTX_PREDICT_FALSE(static_cast<size_t>(block_limit_ - next) < room)) return false;
    *out = next;
    set_next_free(next + n);
    MaybePrefetchForwards();
    return true;
  }

  void* AllocateAlignedWithCleanup(size_t n, size_t align, void (*destroy)(void*)) {
    n = (n + 7) & ~size_t{7};
    const uintptr_t result =
        (reinterpret_cast<uintptr_t>(next_free_) + align - 1) & ~static_cast<uintptr_t>(align - 1);
    if (KVTX_PREDICT_FALSE(result + n > reinterpret_cast<uintptr_t>(block_limit_) ||
                           result < reinterpret_cast<uintptr_t>(next_free_))) {
      return AllocateAlignedWithCleanupFallback(n, align, destroy);
    }
    set_next_free(reinterpret_cast<char*>(result + n));
    AddCleanup(reinterpret_cast<void*>(result), destroy);
    MaybePrefetchForwards();
    return reinterpret_cast<void*>(result);
  }

  void AddCleanup(void* object, void (*destroy)(void*)) { cleanup_.Add(object, destroy, *this); }

  // A raw std::string slot; the caller constructs the string in it.
  void* AllocateFromStringBlock() {
    if (KVTX_PREDICT_TRUE(string_block_free_ != 0)) {
      const size_t free = string_block_free_ - StringBlock::kSlotSize;
      set_string_block_free(free);
      return string_block_.load(std::memory_order_relaxed)->slots() + free;
    }
    return AllocateFromStringBlockFallback();
  }

  // Keeps an array block that a container gave up for later array allocations.
  void ReturnArrayMemory(void* p, size_t size);

  // Opens the free bytes at the bump pointer (*mem) when the head block has at least n of them;
  // false otherwise. This must be the calling thread's cached serial arena (see
  // ThreadSafeArena::OpenAllocation). Nothing is allocated until CommitOpenAllocation; until
  // then the bytes stay free, so a writer that learns its size only at the end may write past
  // what it finally takes. It prefetches nothing: the objects made around the writers move the
  // prefetching forward, and a pass of its own here made the parse of small features slower
  // (a call, and a branch that follows the bytes written, every few features).
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool OpenAllocation(size_t n, char** mem) {
    char* const next = next_free_;
    *mem = next;
    return static_cast<size_t>(block_limit_ - next) >= n;
  }
  // Takes [the open allocation, end), end a multiple of 8 inside the room that was asked for.
  KVTX_ATTRIBUTE_ALWAYS_INLINE void CommitOpenAllocation(char* end) { set_next_free(end); }

  // Moves the bump pointer back from `end` to `new_end` when the allocation that ends at `end`
  // was the last one; false otherwise.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool TryShrinkLast(char* end, char* new_end) {
    if (next_free_ != end) return false;
    set_next_free(new_end);
    return true;
  }

  // Destroys the strings handed out from the string blocks and frees the heap-allocated
  // blocks; returns the bytes freed.
  size_t FreeStringBlocks() {
    return FreeStringBlocks(string_block_.load(std::memory_order_relaxed), string_block_free_);
  }
  static size_t FreeStringBlocks(StringBlock* block, size_t free_bytes);

  void CleanupList() { cleanup_.Cleanup(*this); }

  size_t SpaceAllocated() const { return bytes_allocated_.load(std::memory_order_relaxed); }
  size_t SpaceUsed() const;

  std::vector<void*> PeekCleanupListForTesting() const { return cleanup_.PeekForTesting(); }

  ArenaBlock* head() const { return head_block_.load(std::memory_order_relaxed); }
  ThreadSafeArena& owner() const { return owner_; }

 private:
  friend class ThreadSafeArena;
  friend class cleanup::ChunkList;

  struct CachedBlock {
    CachedBlock* next;
  };

  static constexpr size_t kPrefetchDistance = 1024;

  // The bump pointer and the free bytes of the string block are written by the owning thread
  // only, but SpaceUsed reads them from any thread: the owner stores them as relaxed atomics
  // (plain moves), and the readers load them so.
  void set_next_free(char* p) { __atomic_store_n(&next_free_, p, __ATOMIC_RELAXED); }
  void set_string_block_free(size_t n) {
    __atomic_store_n(&string_block_free_, n, __ATOMIC_RELAXED);
  }

  KVTX_ATTRIBUTE_ALWAYS_INLINE void MaybePrefetchForwards() {
    // Keeps half a kilobyte to a kilobyte and a half after the bump pointer prefetched for
    // writing, so that the objects built in fresh arena memory do not stall on cache misses
    // one line at a time. The next kilobyte is asked for only once half the last one is used:
    // an arena that takes a few hundred bytes (one small message parsed into a reused block)
    // pays for one pass, not two.
    const uintptr_t next = reinterpret_cast<uintptr_t>(next_free_);
    const uintptr_t at = reinterpret_cast<uintptr_t>(prefetch_at_);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(block_limit_);
    if (KVTX_PREDICT_TRUE(at > next + kPrefetchDistance / 2) || at >= limit) return;
    PrefetchForwards(next, at, limit);
  }
  // The kilobyte's worth of prefetches, once per kilobyte allocated: kept out of the callers.
  __attribute__((noinline)) void PrefetchForwards(uintptr_t next, uintptr_t at, uintptr_t limit) {
    uintptr_t p = at > next ? at : next;
    if (limit - p > kPrefetchDistance) {
      // The common case, a whole kilobyte: a fixed count that the compiler lays out without
      // a loop.
      for (size_t i = 0; i < kPrefetchDistance; i += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(p + i), 1, 3);
      }
      prefetch_at_ = reinterpret_cast<char*>(p + kPrefetchDistance);
      return;
    }
    for (; p < limit; p += 64) __builtin_prefetch(reinterpret_cast<const void*>(p), 1, 3);
    prefetch_at_ = reinterpret_cast<char*>(limit);
  }

  void* TryAllocateFromCachedBlock(size_t n) {
    // Size class c covers requests of 16 * 2^(c-1) + 1 to 16 * 2^c bytes.
    const size_t index = static_cast<size_t>(64 - __builtin_clzll(n - 1)) - 4;
    if (index >= cached_list_count_) return nullptr;
    CachedBlock* block = cached_lists_[index];
    if (block == nullptr) return nullptr;
    cached_lists_[index] = block->next;
    return block;
  }

  void* AllocateAlignedFallback(size_t n);
  void* AllocateAlignedWithCleanupFallback(size_t n, size_t align, void (*destroy)(void*));
  void* AllocateFromStringBlockFallback();
  // Makes a new head block with room for at least n bytes.
  void AddBlock(size_t n);
  // Starts over on `block` with `reserved` bytes in use (used by Reset).
  void Init(ArenaBlock* block, size_t reserved);

  uint8_t cached_list_count_ = 0;
  char* prefetch_at_;
  std::atomic<ArenaBlock*> head_block_;
  char* next_free_;
  char* block_limit_;
  std::atomic<size_t> bytes_allocated_;
  CachedBlock** cached_lists_ = nullptr;
  std::atomic<StringBlock*> string_block_{nullptr};
  ThreadSafeArena& owner_;
  size_t string_block_free_ = 0;
  cleanup::ChunkList cleanup_;
  std::atomic<size_t> bytes_used_{0};
};

class ThreadSafeArena {
 public:
  ThreadSafeArena();
  // `memory` becomes the first block when it holds more than a block header. It must be
  // 8-aligned and outlive the arena, which never frees it.
  ThreadSafeArena(char* memory, size_t size);
  ThreadSafeArena(void* memory, size_t size, const AllocationPolicy& policy);
  ThreadSafeArena(const ThreadSafeArena&) = delete;
  ThreadSafeArena& operator=(const ThreadSafeArena&) = delete;
  ~ThreadSafeArena();

  // Destroys everything and frees all blocks but a caller-supplied or policy-holding first
  // block; returns the bytes that were allocated before.
  uint64_t Reset();

  uint64_t SpaceAllocated() const;
  uint64_t SpaceUsed() const;

  template <AllocationClient client = AllocationClient::kDefault>
  void* AllocateAligned(size_t n) {
    SerialArena* arena;
    if (KVTX_PREDICT_TRUE(GetSerialArenaFast(&arena))) return arena->AllocateAligned<client>(n);
    return GetSerialArenaFallback(n)->AllocateAligned<client>(n);
  }

  // As AllocateAligned, with the common path, a pointer bump in the first thread's current
  // block, built into the caller: for the parser's hottest allocations. Every other case is a
  // call, so that no thread-local lookup is built into the caller (GetFirstThreadArena).
  KVTX_ATTRIBUTE_ALWAYS_INLINE void* AllocateAlignedInline(size_t n) {
    SerialArena* arena;
    void* p;
    if (KVTX_PREDICT_TRUE(GetFirstThreadArena(&arena)) &&
        KVTX_PREDICT_TRUE(arena->MaybeAllocateAligned(n, &p))) {
      return p;
    }
    return AllocateAlignedOutOfLine(n);
  }
  void* AllocateAlignedOutOfLine(size_t n);

  // The first thread's serial arena and its free bytes at the bump pointer (*mem), when at least
  // n remain in its head block; false otherwise, and on any other thread (the caller then
  // allocates the usual way). See SerialArena::OpenAllocation.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool OpenAllocation(size_t n, SerialArena** serial, char** mem) {
    return KVTX_PREDICT_TRUE(GetFirstThreadArena(serial)) && (*serial)->OpenAllocation(n, mem);
  }

  // This thread's serial arena when the thread used this arena last, else null.
  SerialArena* CachedSerialArena() {
    SerialArena* arena;
    return GetSerialArenaFast(&arena) ? arena : nullptr;
  }

  void ReturnArrayMemory(void* p, size_t size) {
    // Only this thread's own serial arena may take it; any other thread's lists are not ours
    // to touch, and the block then simply stays with the arena.
    SerialArena* arena;
    if (GetSerialArenaFast(&arena)) arena->ReturnArrayMemory(p, size);
  }

  // Gives back the tail of this thread's last allocation: [p + size, p + new_size) becomes free
  // again when that allocation was [p, p + size). Both sizes are multiples of 8.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool TryShrinkLast(void* p, size_t size, size_t new_size) {
    SerialArena* arena;
    if (!GetSerialArenaFast(&arena)) return false;
    char* const start = static_cast<char*>(p);
    return arena->TryShrinkLast(start + size, start + new_size);
  }

  void* AllocateAlignedWithCleanup(size_t n, size_t align, void (*destroy)(void*)) {
    return GetSerialArena()->AllocateAlignedWithCleanup(n, align, destroy);
  }
  void AddCleanup(void* object, void (*destroy)(void*)) {
    GetSerialArena()->AddCleanup(object, destroy);
  }
  void* AllocateFromStringBlock() { return GetSerialArena()->AllocateFromStringBlock(); }

  std::vector<void*> PeekCleanupListForTesting() {
    return GetSerialArena()->PeekCleanupListForTesting();
  }

  // Memory is never poisoned in this build; kept for the callers that expect it.
  void UnpoisonAllArenaBlocks() const {}

  SerialArena* GetSerialArena() {
    SerialArena* arena;
    if (KVTX_PREDICT_TRUE(GetSerialArenaFast(&arena))) return arena;
    return GetSerialArenaFallback(16);
  }

  const AllocationPolicy* policy() const { return alloc_policy_.get(); }

  static uint64_t GetNextLifeCycleId();
  static SerialArenaChunk* SentrySerialArenaChunk();

 private:
  friend class SerialArena;

  // What each thread remembers of the arena it used last. Lifecycle ids never repeat in a
  // process, so a new arena at the address of a dead one never matches a stale entry.
  struct ThreadCache {
    uint64_t next_lifecycle_id = 0;
    // All ones: no arena has this id, so a fresh thread misses even on the arena with id 0.
    uint64_t last_lifecycle_id_seen = ~uint64_t{0};
    SerialArena* last_serial_arena = nullptr;
  };
  static constinit thread_local ThreadCache thread_cache_;
  static ThreadCache& thread_cache() { return thread_cache_; }

  // The calling thread's own pointer (its control block's address): one register read, where
  // a thread-local variable of a library that may be loaded at run time is found through a call
  // of the C library's, around which the parser's loops would give up their registers. No two
  // live threads have the same.
  static void* ThreadPointer() { return __builtin_thread_pointer(); }

  // The serial arena of the thread that made the arena, nearly always the only one that
  // allocates on it, when that thread calls.
  bool GetFirstThreadArena(SerialArena** arena) {
    if (ThreadPointer() != first_thread_) return false;
    *arena = &first_serial_;
    return true;
  }

  bool GetSerialArenaFast(SerialArena** arena) {
    if (KVTX_PREDICT_TRUE(GetFirstThreadArena(arena))) return true;
    ThreadCache& cache = thread_cache();
    if (KVTX_PREDICT_TRUE(cache.last_lifecycle_id_seen == lifecycle_id_)) {
      *arena = cache.last_serial_arena;
      return true;
    }
    return false;
  }
  SerialArena* GetSerialArenaFallback(size_t n);
  void AddSerialArena(void* thread_id, SerialArena* serial);
  static SerialArenaChunk* NewSerialArenaChunk(uint32_t prev_capacity, void* thread_id,
                                               SerialArena* serial);

  static ArenaBlock* FirstBlock(void* memory, size_t size);
  ArenaBlock* FirstBlock(void* memory, size_t size, const AllocationPolicy& policy);
  void Init();
  void InitializeWithPolicy(const AllocationPolicy& policy);

  // Runs the cleanup lists of every serial arena.
  void CleanupList();
  // Frees all memory except first_serial_'s oldest block, which is returned.
  SizedPtr Free();

  template <typename Visit>
  void VisitSerialArenas(Visit visit) const;

  KVTx_corex::Mutex* mutex();

  static std::atomic<uint64_t> lifecycle_id_counter_;

  uint64_t lifecycle_id_;
  TaggedAllocationPolicyPtr alloc_policy_;
  std::atomic<SerialArenaChunk*> arena_chunks_;
  // A KVTx_corex::Mutex (one word) that serialises adding registry chunks, held as storage so
  // that the lock's header stays out of every file that includes the arena.
  alignas(8) unsigned char mutex_[8];
  SerialArena first_serial_;
  // The ThreadPointer() of the thread that made the arena (or last reset it), which allocates
  // on first_serial_: a thread that takes the pointer of a thread since ended takes its place.
  void* first_thread_;
};

}  // namespace internal
}  // namespace KVTx_proto2
