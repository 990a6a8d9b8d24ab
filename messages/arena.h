#pragma once

// Arena: region allocation for message trees. Messages, their strings, repeated fields and
// map nodes are carved out of large blocks by bumping a pointer and are all released at once
// when the arena is reset or destroyed; objects that own resources of their own are
// registered for destruction first. Any number of threads may allocate at once; Reset and
// destruction must not overlap allocation.

#include "messages/arena_allocation_policy.h"
#include "messages/arena_impl.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVTx_proto2 {

class Arena final {
 public:
  Arena() = default;
  // `initial_block` (8-aligned, outliving the arena, never freed by it) serves the first
  // allocations when it holds more than the 16-byte block header.
  Arena(char* initial_block, size_t initial_block_size)
      : impl_(initial_block, initial_block_size) {}
  // As above, with blocks sized and obtained as `policy` says. A policy other than the default
  // is copied into the first block, which then needs at least 48 bytes; a smaller initial block
  // is ignored.
  Arena(char* initial_block, size_t initial_block_size, const internal::AllocationPolicy& policy)
      : impl_(initial_block, initial_block_size, policy) {}

  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Bytes obtained for blocks, cleanup chunks and heap string blocks.
  uint64_t SpaceAllocated() const { return impl_.SpaceAllocated(); }
  // Bytes handed out. Not exact while other threads allocate.
  uint64_t SpaceUsed() const { return impl_.SpaceUsed(); }
  // Destroys every registered object, frees the blocks and starts over; returns
  // SpaceAllocated() as it was.
  uint64_t Reset() { return impl_.Reset(); }

  // n bytes, 8-aligned; n must be a multiple of 8.
  void* Allocate(size_t n) { return impl_.AllocateAligned(n); }
  // As Allocate, built into the caller where it can; for the parser's hottest allocations.
  KVTX_ATTRIBUTE_ALWAYS_INLINE void* AllocateInline(size_t n) {
    return impl_.AllocateAlignedInline(n);
  }
  // For a writer that learns how much it keeps only once it has written (the parser's packed
  // runs): the calling thread's free bytes (*mem), at least n of them, or false (always on a
  // thread other than the one that made or last reset the arena). The bytes are
  // taken by serial->CommitOpenAllocation(end), end 8-aligned, before anything else is
  // allocated on this arena by this thread; what lies past `end` stays free, however it was
  // written.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool OpenAllocation(size_t n, internal::SerialArena** serial,
                                                   char** mem) {
    return impl_.OpenAllocation(n, serial, mem);
  }
  // The calling thread's part of the arena when this thread allocated here last (null
  // otherwise), for a loop that makes many objects in a row: its allocations are those of
  // Allocate, and stay valid as long as the arena is not reset or destroyed.
  internal::SerialArena* CachedSerialArenaForParse() { return impl_.CachedSerialArena(); }
  // As Allocate, first trying the memory that containers gave back.
  void* AllocateForArray(size_t n) {
    return impl_.AllocateAligned<internal::AllocationClient::kArray>(n);
  }
  // n bytes (rounded up to 8) aligned to `align` (a power of two); `destroy` runs on them
  // when the arena is reset or destroyed.
  void* AllocateAlignedWithCleanup(size_t n, size_t align, void (*destroy)(void*)) {
    return impl_.AllocateAlignedWithCleanup(n, align, destroy);
  }
  // Runs destroy(object) when the arena is reset or destroyed; later registrations run first.
  void AddCleanup(void* object, void (*destroy)(void*)) { impl_.AddCleanup(object, destroy); }
  // A std::string slot whose destructor the arena runs; the caller constructs the string.
  void* AllocateFromStringBlock() { return impl_.AllocateFromStringBlock(); }
  // Offers an array block that a container gives up, for reuse by later array allocations of
  // this thread.
  void ReturnArrayMemory(void* p, size_t size) { impl_.ReturnArrayMemory(p, size); }
  // Shrinks the calling thread's last allocation, [p, p + size), to its first new_size bytes
  // (both multiples of 8), so that the next allocation starts there; false, with nothing
  // changed, when something was allocated after it or another thread made it.
  KVTX_ATTRIBUTE_ALWAYS_INLINE bool TryShrinkLastAllocation(void* p, size_t size, size_t new_size) {
    return impl_.TryShrinkLast(p, size, new_size);
  }

  // The objects registered for cleanup by the calling thread, newest first.
  std::vector<void*> PeekCleanupListForTesting() { return impl_.PeekCleanupListForTesting(); }

  // A message of the generated type T, empty, on `arena` (on the heap when it is null). It is
  // made by T's class data, so a type that registers clean-ups on its arena does so here too;
  // a heap object is deleted by its owner as any other.
  template <typename T>
  static T* KVTx_DefaultConstruct(Arena* arena) {
    return static_cast<T*>(T::default_instance().GetClassData()->New(arena));
  }
  // As above, then `from` merged in.
  template <typename T>
  static T* KVTx_CopyConstruct(Arena* arena, const T& from) {
    return static_cast<T*>(T::KVTx_CopyConstruct(arena, from));
  }

 private:
  internal::ThreadSafeArena impl_;
};

}  // namespace KVTx_proto2
