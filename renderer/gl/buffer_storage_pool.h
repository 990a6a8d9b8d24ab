#pragma once

// kvtcore::renderer::BufferStoragePool: GL buffers whose owners are gone, kept with their
// storage so that a new buffer of about the same size can take one over instead of asking GL for
// fresh storage. A fresh glBufferData costs the driver an allocation that it zeroes, and the
// heap growth and trimming of buffers of changing sizes that replace each other; tiles come and
// go with buffers of similar sizes, so the storage of the last ones serves the next.
//
// What a caller may rely on:
// - Take hands out a buffer whose storage holds at least the asked bytes and at most a quarter
//   more (waste stays bounded), made with the same usage; the smallest such, the newest of equal
//   ones. Its contents are whatever the last owner left: the new owner writes what it draws
//   (mapping, or glBufferSubData of its data), as with the undefined contents of fresh storage.
// - Keep accepts only buffers that nothing uses any more: the caller (BufferObject) passes only
//   buffers neither mapped nor used by a vertex array, so a name handed out again is never still
//   attached to a live vertex array or being written through an old mapping. Reuse goes through
//   mapping or glBufferSubData, which GL orders after the draws already submitted that read the
//   old contents (a buffer leaves its entities before the frame that no longer draws it).
// - Bounded: at most `cap_bytes` of storage and `max_buffers` buffers wait here; to make room
//   the oldest are deleted in GL, which needs a current context. Without one, Keep refuses a
//   buffer that would not fit, and the caller returns its name to the name pool as before.
//   Storage under `min_bytes` is refused: small buffers cost the driver little and would only
//   crowd the pool.
//
// Thread safety: every member may be called from any thread (buffers are made on tile-building
// threads in pooled contexts and released where their last holder lets go); one mutex guards the
// pool and GL is called only for deletions, from the calling thread's current context. Buffer
// names belong to the sharegroup all the kit's contexts share.

#include "renderer/mutex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtcore {
namespace renderer {

class BufferStoragePool {
 public:
  BufferStoragePool(int64_t cap_bytes, size_t max_buffers, int64_t min_bytes);
  BufferStoragePool(const BufferStoragePool&) = delete;
  BufferStoragePool& operator=(const BufferStoragePool&) = delete;

  // The pool every BufferObject uses.
  static BufferStoragePool& Shared();

  // A buffer name whose storage fits `bytes` (see above) with `usage`, and its storage size in
  // `storage_bytes`; 0 when none fits.
  unsigned Take(int64_t bytes, unsigned usage, int64_t* storage_bytes);
  // Keeps `name` with its storage for reuse; false when refused (too small, larger than the cap,
  // or no room without a current context): the name is then still the caller's.
  bool Keep(unsigned name, int64_t storage_bytes, unsigned usage);
  // Empties the pool and hands over the names, for the caller to delete in GL.
  std::vector<unsigned> TakeAll();

  int64_t bytes() const;
  size_t size() const;

 private:
  struct Stored {
    unsigned name;
    int64_t bytes;
    unsigned usage;
  };

  const int64_t cap_bytes_;
  const size_t max_buffers_;
  const int64_t min_bytes_;
  mutable KVTx_base::Mutex lock_;
  std::vector<Stored> buffers_ GUARDED_BY(lock_);  // oldest first
  int64_t bytes_ GUARDED_BY(lock_) = 0;
};

}  // namespace renderer
}  // namespace kvtcore
