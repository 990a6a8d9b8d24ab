#pragma once

// An allocator for the library's own bookkeeping (thread identities, mutex debug records),
// which must not call the general heap: the heap itself may be locked or instrumented when
// these are needed. Memory comes straight from mmap and is kept per arena in an
// address-ordered skip list of free blocks that coalesces neighbours. Arenas made signal-safe
// block all signals while their lock is held, so they are usable from signal handlers.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace base_internal {

class LowLevelAlloc {
 public:
  struct Arena;

  // Arena flags.
  // Report allocations and frees to the allocation hooks.
  static constexpr uint32_t kArenaCallsHooks = 0x1;
  // Block all signals while the arena lock is held and map memory without observers.
  static constexpr uint32_t kArenaSignalSafe = 0x2;

  // From the default arena. Null for a request of 0.
  static void* Alloc(size_t request);
  // From `arena`, which must not be null. Null for a request of 0.
  static void* AllocWithArena(size_t request, Arena* arena);
  // Returns a block to its arena; null is ignored.
  static void Free(void* s);

  static Arena* NewArena(uint32_t flags);
  // Deletes an arena that holds no allocated block and unmaps its memory; returns false and
  // changes nothing while a block is still allocated. The default arenas may not be deleted.
  static bool DeleteArena(Arena* arena);
  // The arena Alloc uses; it calls the hooks.
  static Arena* DefaultArena();
};

// Creates the process's signal-safe arena once.
void InitSigSafeArena();
// That arena, or null before InitSigSafeArena.
LowLevelAlloc::Arena* SigSafeArena();

}  // namespace base_internal
}  // namespace KVTx_corex
