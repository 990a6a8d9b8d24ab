#include "corelib/base/low_level_alloc.h"

#include "corelib/base/call_once.h"
#include "corelib/base/malloc_hook.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/spinlock.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/zalloc/malloc_hook.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

namespace KVTx_corex {
namespace base_internal {
namespace {

// Every block, free or allocated, starts with a header; a free block continues with its
// skip-list node, in the bytes the caller would otherwise own.
constexpr int kMaxLevel = 30;

struct AllocList {
  struct Header {
    uintptr_t size;  // of the whole block, header included
    // The header's own address XOR-ed with kMagicAllocated or kMagicUnallocated; 0 once the
    // block was merged into its predecessor. Catches double frees and foreign pointers.
    uintptr_t magic;
    LowLevelAlloc::Arena* arena;
    void* dummy_for_alignment;
  } header;

  // Free blocks only: the node's height, and its successor at each level.
  int levels;
  AllocList* next[kMaxLevel];
};

constexpr uintptr_t kMagicAllocated = 0x4c833e95U;
constexpr uintptr_t kMagicUnallocated = ~kMagicAllocated;

uintptr_t Magic(uintptr_t magic, AllocList::Header* ptr) {
  return magic ^ reinterpret_cast<uintptr_t>(ptr);
}

}  // namespace

struct LowLevelAlloc::Arena {
  explicit Arena(uint32_t flags_value);

  SpinLock mu;
  // Head of the free list, ordered by address. Its header has size 0, so nothing coalesces
  // with it; `levels` is the current height of the list.
  AllocList freelist GUARDED_BY(mu);
  int32_t allocation_count GUARDED_BY(mu);
  const uint32_t flags;
  const size_t pagesize;
  // Every block size is a multiple of `rounding`.
  const size_t rounding;
  // The smallest block, and the base of the height computation.
  const size_t minimum_block;
  // State of the generator that draws node heights.
  uint32_t random GUARDED_BY(mu);
};

namespace {

using Arena = LowLevelAlloc::Arena;

// Holds an arena's lock; for a signal-safe arena also blocks every signal, so a handler on
// the same thread cannot deadlock on the lock. Must be left explicitly before destruction.
class SCOPED_LOCKABLE ArenaLock {
 public:
  explicit ArenaLock(Arena* arena) EXCLUSIVE_LOCK_FUNCTION(arena->mu) : arena_(arena) {
    if ((arena->flags & LowLevelAlloc::kArenaSignalSafe) != 0) {
      sigset_t all;
      sigfillset(&all);
      mask_valid_ = pthread_sigmask(SIG_BLOCK, &all, &mask_) == 0;
    }
    arena_->mu.lock();
  }
  ArenaLock(const ArenaLock&) = delete;
  ArenaLock& operator=(const ArenaLock&) = delete;
  ~ArenaLock() UNLOCK_FUNCTION() { KVTX_RAW_CHECK(left_, "haven't left Arena region"); }

  void Leave() UNLOCK_FUNCTION() {
    arena_->mu.unlock();
    if (mask_valid_) {
      const int err = pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
      if (err != 0) KVTX_RAW_LOG(FATAL, "pthread_sigmask failed: %d", err);
    }
    left_ = true;
  }

 private:
  bool left_ = false;
  bool mask_valid_ = false;
  sigset_t mask_;
  Arena* arena_;
};

size_t CheckedAdd(size_t a, size_t b) {
  const size_t sum = a + b;
  KVTX_RAW_CHECK(sum >= a, "LowLevelAlloc arithmetic overflow");
  return sum;
}

size_t RoundUp(size_t addr, size_t align) {
  return CheckedAdd(addr, align - 1) & ~(align - 1);
}

// Number of times size can be halved while it stays above base.
int IntLog2(size_t size, size_t base) {
  int result = 0;
  for (size_t i = size; i > base; i >>= 1) ++result;
  return result;
}

// A geometric draw: 1 with probability 1/2, 2 with 1/4, ...
int Random(uint32_t* state) {
  uint32_t r = *state;
  int result = 1;
  while ((((r = r * 1103515245 + 12345) >> 30) & 1) == 0) ++result;
  *state = r;
  return result;
}

// Height of a skip-list node for a block of `size`: larger blocks sit higher, so a search for
// a big block can start at a high level. With random null, the lowest level at which a block
// of that size must appear.
int LLA_SkiplistLevels(size_t size, size_t base, uint32_t* random) {
  const size_t max_fit = (size - offsetof(AllocList, next)) / sizeof(AllocList*);
  int level = IntLog2(size, base) + (random != nullptr ? Random(random) : 1);
  if (static_cast<size_t>(level) > max_fit) level = static_cast<int>(max_fit);
  if (level > kMaxLevel - 1) level = kMaxLevel - 1;
  KVTX_RAW_CHECK(level >= 1, "block not big enough for even one level");
  return level;
}

// Finds the last node below e at each level; returns e's level-0 successor position.
AllocList* LLA_SkiplistSearch(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* p = head;
  for (int level = head->levels - 1; level >= 0; --level) {
    for (AllocList* n; (n = p->next[level]) != nullptr && n < e; p = n) {
    }
    prev[level] = p;
  }
  return head->levels == 0 ? nullptr : prev[0]->next[0];
}

void LLA_SkiplistInsert(AllocList* head, AllocList* e, AllocList** prev) {
  LLA_SkiplistSearch(head, e, prev);
  for (; head->levels < e->levels; ++head->levels) prev[head->levels] = head;
  for (int i = 0; i != e->levels; ++i) {
    e->next[i] = prev[i]->next[i];
    prev[i]->next[i] = e;
  }
}

void LLA_SkiplistDelete(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* found = LLA_SkiplistSearch(head, e, prev);
  KVTX_RAW_CHECK(e == found, "element not in freelist");
  for (int i = 0; i != e->levels; ++i) {
    if (prev[i]->next[i] == e) prev[i]->next[i] = e->next[i];
  }
  while (head->levels > 0 && head->next[head->levels - 1] == nullptr) --head->levels;
}

// The successor of prev at level i, with the free list's invariants checked on the way.
AllocList* Next(int i, AllocList* prev, Arena* arena) {
  KVTX_RAW_CHECK(i < prev->levels, "too few levels in Next()");
  AllocList* next = prev->next[i];
  if (next != nullptr) {
    KVTX_RAW_CHECK(next->header.magic == Magic(kMagicUnallocated, &next->header),
                   "bad magic number in Next()");
    KVTX_RAW_CHECK(next->header.arena == arena, "bad arena pointer in Next()");
    if (prev != &arena->freelist) {
      KVTX_RAW_CHECK(prev < next, "unordered freelist");
      KVTX_RAW_CHECK(reinterpret_cast<char*>(prev) + prev->header.size <
                         reinterpret_cast<char*>(next),
                     "malformed freelist");
    }
  }
  return next;
}

// Merges a with its level-0 successor when the two touch.
void Coalesce(AllocList* a) NO_THREAD_SAFETY_ANALYSIS {
  AllocList* n = a->next[0];
  if (n != nullptr && reinterpret_cast<char*>(a) + a->header.size == reinterpret_cast<char*>(n)) {
    Arena* arena = a->header.arena;
    arena->mu.AssertHeld();
    a->header.size += n->header.size;
    n->header.magic = 0;
    n->header.arena = nullptr;
    AllocList* prev[kMaxLevel];
    LLA_SkiplistDelete(&arena->freelist, n, prev);
    LLA_SkiplistDelete(&arena->freelist, a, prev);
    a->levels = LLA_SkiplistLevels(a->header.size, arena->minimum_block, &arena->random);
    LLA_SkiplistInsert(&arena->freelist, a, prev);
  }
}

void AddToFreelist(void* v, Arena* arena) EXCLUSIVE_LOCKS_REQUIRED(arena->mu) {
  AllocList* f = reinterpret_cast<AllocList*>(reinterpret_cast<char*>(v) - sizeof(f->header));
  KVTX_RAW_CHECK(f->header.magic == Magic(kMagicAllocated, &f->header),
                 "bad magic number in AddToFreelist()");
  KVTX_RAW_CHECK(f->header.arena == arena, "bad arena pointer in AddToFreelist()");
  f->levels = LLA_SkiplistLevels(f->header.size, arena->minimum_block, &arena->random);
  AllocList* prev[kMaxLevel];
  LLA_SkiplistInsert(&arena->freelist, f, prev);
  f->header.magic = Magic(kMagicUnallocated, &f->header);
  Coalesce(f);        // with the block after it
  Coalesce(prev[0]);  // the block before it with it
}

void* DoAllocWithArena(size_t request, Arena* arena) {
  if (request == 0) return nullptr;
  AllocList* s;
  ArenaLock section(arena);
  const size_t req_rnd = RoundUp(CheckedAdd(request, sizeof(s->header)), arena->rounding);
  for (;;) {
    // First fit in address order, at the lowest level where a big enough block must appear.
    const int i = LLA_SkiplistLevels(req_rnd, arena->minimum_block, nullptr) - 1;
    if (i < arena->freelist.levels) {
      AllocList* before = &arena->freelist;
      while ((s = Next(i, before, arena)) != nullptr && s->header.size < req_rnd) before = s;
      if (s != nullptr) break;
    }
    // Nothing fits: map more, without holding the spin lock across the system call (signals
    // stay blocked for a signal-safe arena).
    arena->mu.unlock();
    const size_t new_pages_size = RoundUp(req_rnd, arena->pagesize * 16);
    void* new_pages;
    if ((arena->flags & LowLevelAlloc::kArenaSignalSafe) != 0) {
      new_pages = MallocHook::UnhookedMMap(nullptr, new_pages_size, PROT_WRITE | PROT_READ,
                                           MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    } else {
      new_pages =
          mmap(nullptr, new_pages_size, PROT_WRITE | PROT_READ, MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
    }
    if (new_pages == MAP_FAILED) KVTX_RAW_LOG(FATAL, "mmap error: %d", errno);
    arena->mu.lock();
    s = reinterpret_cast<AllocList*>(new_pages);
    s->header.size = new_pages_size;
    // Pretend the region was allocated, so that freeing it runs the usual checks.
    s->header.magic = Magic(kMagicAllocated, &s->header);
    s->header.arena = arena;
    AddToFreelist(&s->levels, arena);
  }
  AllocList* prev[kMaxLevel];
  LLA_SkiplistDelete(&arena->freelist, s, prev);
  // Split off the rest when it can stand as a block of its own.
  if (CheckedAdd(req_rnd, arena->minimum_block) <= s->header.size) {
    AllocList* n = reinterpret_cast<AllocList*>(req_rnd + reinterpret_cast<char*>(s));
    n->header.size = s->header.size - req_rnd;
    n->header.magic = Magic(kMagicAllocated, &n->header);
    n->header.arena = arena;
    s->header.size = req_rnd;
    AddToFreelist(&n->levels, arena);
  }
  s->header.magic = Magic(kMagicAllocated, &s->header);
  KVTX_RAW_CHECK(s->header.arena == arena, "");
  ++arena->allocation_count;
  section.Leave();
  return &s->levels;
}

// The three process-wide arenas, made together on first use. Static storage, because the
// arenas must exist before (and regardless of) any heap.
once_flag create_globals_once;
alignas(Arena) unsigned char default_arena_storage[sizeof(Arena)];
alignas(Arena) unsigned char unhooked_arena_storage[sizeof(Arena)];
alignas(Arena) unsigned char unhooked_async_sig_safe_arena_storage[sizeof(Arena)];

void CreateGlobalArenas() {
  new (&default_arena_storage) Arena(LowLevelAlloc::kArenaCallsHooks);
  new (&unhooked_arena_storage) Arena(0);
  new (&unhooked_async_sig_safe_arena_storage) Arena(LowLevelAlloc::kArenaSignalSafe);
}

Arena* UnhookedArena() {
  LowLevelCallOnce(&create_globals_once, CreateGlobalArenas);
  return reinterpret_cast<Arena*>(&unhooked_arena_storage);
}

Arena* UnhookedAsyncSigSafeArena() {
  LowLevelCallOnce(&create_globals_once, CreateGlobalArenas);
  return reinterpret_cast<Arena*>(&unhooked_async_sig_safe_arena_storage);
}

std::atomic<Arena*> sig_safe_arena{nullptr};

}  // namespace

LowLevelAlloc::Arena::Arena(uint32_t flags_value)
    : mu(kScheduleKernelOnly), allocation_count(0), flags(flags_value),
      pagesize(static_cast<size_t>(sysconf(_SC_PAGESIZE))), rounding(32), minimum_block(2 * rounding),
      random(0) {
  freelist.header.size = 0;
  freelist.header.magic = Magic(kMagicUnallocated, &freelist.header);
  freelist.header.arena = this;
  freelist.header.dummy_for_alignment = nullptr;
  freelist.levels = 0;
  for (AllocList*& n : freelist.next) n = nullptr;
}

LowLevelAlloc::Arena* LowLevelAlloc::DefaultArena() {
  LowLevelCallOnce(&create_globals_once, CreateGlobalArenas);
  return reinterpret_cast<Arena*>(&default_arena_storage);
}

void* LowLevelAlloc::Alloc(size_t request) {
  void* result = DoAllocWithArena(request, DefaultArena());
  if (result != nullptr) zalloc::MallocHook::InvokeNewHook({result, request});
  return result;
}

void* LowLevelAlloc::AllocWithArena(size_t request, Arena* arena) {
  KVTX_RAW_CHECK(arena != nullptr, "must pass a valid arena");
  void* result = DoAllocWithArena(request, arena);
  if (result != nullptr && (arena->flags & kArenaCallsHooks) != 0) {
    zalloc::MallocHook::InvokeNewHook({result, request});
  }
  return result;
}

void LowLevelAlloc::Free(void* v) {
  if (v == nullptr) return;
  AllocList* f = reinterpret_cast<AllocList*>(reinterpret_cast<char*>(v) - sizeof(f->header));
  Arena* arena = f->header.arena;
  if ((arena->flags & kArenaCallsHooks) != 0) zalloc::MallocHook::InvokeDeleteHook({v});
  ArenaLock section(arena);
  AddToFreelist(v, arena);
  KVTX_RAW_CHECK(arena->allocation_count > 0, "nothing in arena to free");
  --arena->allocation_count;
  section.Leave();
}

LowLevelAlloc::Arena* LowLevelAlloc::NewArena(uint32_t flags) {
  // The arena record itself comes from an arena with the same hook and signal behaviour.
  Arena* meta_data_arena = DefaultArena();
  if ((flags & kArenaSignalSafe) != 0) {
    meta_data_arena = UnhookedAsyncSigSafeArena();
  } else if ((flags & kArenaCallsHooks) == 0) {
    meta_data_arena = UnhookedArena();
  }
  return new (AllocWithArena(sizeof(Arena), meta_data_arena)) Arena(flags);
}

bool LowLevelAlloc::DeleteArena(Arena* arena) {
  KVTX_RAW_CHECK(arena != nullptr && arena != DefaultArena() && arena != UnhookedArena(),
                 "may not delete default arena");
  ArenaLock section(arena);
  if (arena->allocation_count != 0) {
    section.Leave();
    return false;
  }
  // With nothing allocated every free block is a whole, coalesced mapping.
  while (arena->freelist.next[0] != nullptr) {
    AllocList* region = arena->freelist.next[0];
    const size_t size = region->header.size;
    arena->freelist.next[0] = region->next[0];
    KVTX_RAW_CHECK(region->header.magic == Magic(kMagicUnallocated, &region->header),
                   "bad magic number in DeleteArena()");
    KVTX_RAW_CHECK(region->header.arena == arena, "bad arena pointer in DeleteArena()");
    KVTX_RAW_CHECK(size % arena->pagesize == 0, "empty arena has non-page-aligned block size");
    KVTX_RAW_CHECK(reinterpret_cast<uintptr_t>(region) % arena->pagesize == 0,
                   "empty arena has non-page-aligned block");
    int munmap_result;
    if ((arena->flags & kArenaSignalSafe) == 0) {
      munmap_result = munmap(region, size);
    } else {
      munmap_result = MallocHook::UnhookedMUnmap(region, size);
    }
    if (munmap_result != 0) {
      KVTX_RAW_LOG(FATAL, "LowLevelAlloc::DeleteArena: munmap failed: %d", errno);
    }
  }
  section.Leave();
  arena->~Arena();
  Free(arena);
  return true;
}

void InitSigSafeArena() {
  if (SigSafeArena() == nullptr) {
    Arena* new_arena = LowLevelAlloc::NewArena(LowLevelAlloc::kArenaSignalSafe);
    Arena* expected = nullptr;
    if (!sig_safe_arena.compare_exchange_strong(expected, new_arena, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
      // Another thread published its arena first.
      LowLevelAlloc::DeleteArena(new_arena);
    }
  }
}

LowLevelAlloc::Arena* SigSafeArena() {
  return sig_safe_arena.load(std::memory_order_acquire);
}

}  // namespace base_internal
}  // namespace KVTx_corex
