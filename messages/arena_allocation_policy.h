#pragma once

// How an arena obtains and releases its blocks: the size of the first block, the cap on block
// growth, and optionally the caller's own block allocator. The arena copies a policy that
// differs from the default into its first block, so it costs nothing for the common case.

#include <cstddef>
#include <cstdint>

namespace KVTx_proto2 {
namespace internal {

struct AllocationPolicy {
  static constexpr size_t kDefaultStartBlockSize = 256;
  static constexpr size_t kDefaultMaxBlockSize = 32768;

  size_t first_block_size = kDefaultStartBlockSize;
  size_t largest_block_size = kDefaultMaxBlockSize;
  // Returns `size` bytes, 8-aligned; null uses the size-returning heap allocation.
  void* (*allocate_block)(size_t size) = nullptr;
  // Releases a block of `allocate_block`; null uses a sized delete.
  void (*free_block)(void* memory, size_t size) = nullptr;

  bool IsDefault() const {
    return first_block_size == kDefaultStartBlockSize &&
           largest_block_size == kDefaultMaxBlockSize && allocate_block == nullptr &&
           free_block == nullptr;
  }
};
static_assert(sizeof(AllocationPolicy) == 32);

// A pointer to the arena's copy of its policy (null for the default policy) with flags in the
// three low bits, which the 8-byte alignment of the copy leaves free.
class TaggedAllocationPolicyPtr {
 public:
  constexpr TaggedAllocationPolicyPtr() : policy_(0) {}

  // The first block was supplied by the caller; the arena never frees it.
  static constexpr uintptr_t kUserOwnedInitialBlock = 1;
  static constexpr uintptr_t kTagsMask = 7;

  AllocationPolicy* get() const {
    return reinterpret_cast<AllocationPolicy*>(policy_ & ~kTagsMask);
  }
  void set_policy(AllocationPolicy* policy) {
    policy_ = reinterpret_cast<uintptr_t>(policy) | (policy_ & kTagsMask);
  }

  bool is_user_owned_initial_block() const { return (policy_ & kUserOwnedInitialBlock) != 0; }
  void set_is_user_owned_initial_block(bool v) {
    if (v) {
      policy_ |= kUserOwnedInitialBlock;
    } else {
      policy_ &= ~kUserOwnedInitialBlock;
    }
  }

 private:
  uintptr_t policy_;
};

}  // namespace internal
}  // namespace KVTx_proto2
