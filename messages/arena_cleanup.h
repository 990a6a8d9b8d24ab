#pragma once

// Per-serial-arena lists of objects to destroy when the arena is reset or destroyed. Pairs of
// (object, destroy function) are stored in chunks that double up to 4 KiB; registering is two
// stores and a pointer bump, and the lists run newest first.

#include "corelib/base/macros.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KVTx_proto2 {
namespace internal {

class SerialArena;

// Deletes a heap object of type T whose ownership was handed to an arena.
template <typename T>
void arena_delete_object(void* object) {
  delete static_cast<T*>(object);
}

namespace cleanup {

// Destroys, without freeing, an object of type T that lives in arena memory.
template <typename T>
void KVTx_arena_destruct_object(void* object) {
  static_cast<T*>(object)->~T();
}

struct CleanupNode {
  void* object;
  void (*destroy)(void*);
};
static_assert(sizeof(CleanupNode) == 16);

class ChunkList {
 public:
  constexpr ChunkList() = default;

  void Add(void* object, void (*destroy)(void*), SerialArena& arena) {
    if (KVTX_PREDICT_TRUE(next_node_ < node_limit_)) {
      next_node_->object = object;
      next_node_->destroy = destroy;
      ++next_node_;
      MaybePrefetch();
      return;
    }
    AddFallback(object, destroy, arena);
  }

  // Runs every destroy function, newest first, and frees the chunks. The list is left
  // dangling; the caller resets it or drops it.
  void Cleanup(const SerialArena& arena);

  // The registered objects, newest first.
  std::vector<void*> PeekForTesting() const;

 private:
  struct Chunk;
  static constexpr size_t kFirstChunkSize = 64;
  static constexpr size_t kMaxChunkSize = 4096;
  static constexpr size_t kPrefetchDistance = 384;

  void AddFallback(void* object, void (*destroy)(void*), SerialArena& arena);

  void MaybePrefetch() {
    // Keeps the next few nodes in cache for the registrations that usually follow.
    const uintptr_t next = reinterpret_cast<uintptr_t>(next_node_);
    const uintptr_t at = reinterpret_cast<uintptr_t>(prefetch_at_);
    const uintptr_t limit = reinterpret_cast<uintptr_t>(node_limit_);
    if (at > next + kPrefetchDistance || at >= limit) return;
    uintptr_t p = at > next ? at : next;
    const uintptr_t end = limit - p > kPrefetchDistance ? p + kPrefetchDistance : limit;
    for (; p < end; p += 64) __builtin_prefetch(reinterpret_cast<const void*>(p), 1, 3);
    prefetch_at_ = reinterpret_cast<CleanupNode*>(end);
  }

  Chunk* head_ = nullptr;
  CleanupNode* next_node_ = nullptr;
  CleanupNode* node_limit_ = nullptr;
  CleanupNode* prefetch_at_ = nullptr;
};

}  // namespace cleanup
}  // namespace internal
}  // namespace KVTx_proto2
