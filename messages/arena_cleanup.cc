/*
 * Grows, runs and lists the chunked stacks of cleanup nodes kept by a serial arena. A chunk is
 * added only when the head is full, so only the head can be partly filled: both walks start at
 * next_node_ there and at limit() in older chunks. Chunks are obtained separately from the arena's
 * blocks and are released only by Cleanup.
 */
#include "messages/arena_cleanup.h"

#include "corelib/zalloc/sized_new.h"
#include "messages/arena_impl.h"

#include <algorithm>

namespace KVTx_proto2 {
namespace internal {
namespace cleanup {

struct ChunkList::Chunk {
  Chunk(Chunk* next_chunk, size_t chunk_size) : next(next_chunk), size(chunk_size) {}

  CleanupNode* first() { return reinterpret_cast<CleanupNode*>(this + 1); }
  // The node area ends at the last whole node.
  CleanupNode* limit() { return first() + (size - sizeof(Chunk)) / sizeof(CleanupNode); }

  Chunk* const next;
  const size_t size;
};

void ChunkList::AddFallback(void* object, void (*destroy)(void*), SerialArena& arena) {
  // Doubling starts from the size granted, which may exceed the request. A 64-byte chunk holds (64
  // - 16) / 16 = 3 nodes, a 128-byte one 7.
  const size_t size = head_ == nullptr ? kFirstChunkSize : std::min(2 * head_->size, kMaxChunkSize);
  const AllocationPolicy* policy = arena.owner().policy();
  SizedPtr mem;
  if (policy != nullptr && policy->allocate_block != nullptr) {
    mem = {policy->allocate_block(size), size};
  } else {
    const KVTx_sized_ptr_t granted = KVTx___size_returning_new(size);
    mem = {granted.p, granted.n};
  }
  // A separate load and store lose no update because only the owning thread registers objects; the
  // atomic serves readers in SpaceAllocated.
  arena.bytes_allocated_.store(arena.bytes_allocated_.load(std::memory_order_relaxed) + mem.n,
                               std::memory_order_relaxed);
  head_ = new (mem.p) Chunk(head_, mem.n);
  next_node_ = head_->first();
  node_limit_ = head_->limit();
  prefetch_at_ = next_node_;
  next_node_->object = object;
  next_node_->destroy = destroy;
  ++next_node_;
  MaybePrefetch();
}

void ChunkList::Cleanup(const SerialArena& arena) {
  const AllocationPolicy* policy = arena.owner().policy();
  CleanupNode* end = next_node_;
  for (Chunk* chunk = head_; chunk != nullptr;) {
    // Read now, since the link lies in the chunk freed below.
    Chunk* older = chunk->next;
    CleanupNode* first = chunk->first();
    for (CleanupNode* node = end; node != first;) {
      --node;
      // The objects are scattered over the arena; fetch a few ahead of the one destroyed.
      if (node - first >= 8) __builtin_prefetch(node[-8].object, 0, 3);
      node->destroy(node->object);
    }
    if (policy != nullptr && policy->free_block != nullptr) {
      policy->free_block(chunk, chunk->size);
    } else {
      ::operator delete(chunk, chunk->size);
    }
    chunk = older;
    // Older chunks were filled before being replaced, so their nodes run up to the limit.
    if (chunk != nullptr) end = chunk->limit();
  }
}

std::vector<void*> ChunkList::PeekForTesting() const {
  std::vector<void*> objects;
  CleanupNode* end = next_node_;
  for (Chunk* chunk = head_; chunk != nullptr; chunk = chunk->next) {
    for (CleanupNode* node = end; node != chunk->first();) objects.push_back((--node)->object);
    if (chunk->next != nullptr) end = chunk->next->limit();
  }
  return objects;
}

}  // namespace cleanup
}  // namespace internal
}  // namespace KVTx_proto2
