/*
 * Keeps released buffer names in one vector, oldest first, with a running byte total, both under
 * one mutex. Keep appends at the back and evicts from the front, and Take searches from the back
 * and removes its pick, so a name has one owner at a time. GL deletions run after the lock is
 * released, so other threads do not wait on the driver.
 */
#include "renderer/gl/buffer_storage_pool.h"

#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

#include <utility>

namespace kvtcore {
namespace renderer {

using KVTx_base::MutexLock;

namespace {

// About two screenfuls of building and area tiles wait for the next ones; a phone's memory
// warning empties the pool (GLState::RecoverResources).
constexpr int64_t kSharedCapBytes = int64_t{16} << 20;
// Keeps the best-fit search a short scan under the lock.
constexpr size_t kSharedMaxBuffers = 256;
constexpr int64_t kSharedMinBytes = int64_t{16} << 10;

}  // namespace

BufferStoragePool::BufferStoragePool(int64_t cap_bytes, size_t max_buffers, int64_t min_bytes)
    : cap_bytes_(cap_bytes), max_buffers_(max_buffers), min_bytes_(min_bytes) {}

BufferStoragePool& BufferStoragePool::Shared() {
  // Never destroyed: threads may release buffers while the process exits.
  static BufferStoragePool* const pool =
      new BufferStoragePool(kSharedCapBytes, kSharedMaxBuffers, kSharedMinBytes);
  return *pool;
}

unsigned BufferStoragePool::Take(int64_t bytes, unsigned usage, int64_t* storage_bytes) {
  if (bytes < min_bytes_) return 0;
  // Rounds down: 1,000 bytes accept storage up to 1,250, and 790 accept up to 987.
  const int64_t most = bytes + bytes / 4;
  MutexLock lock(&lock_);
  size_t best = buffers_.size();
  // Runs from newest to oldest, and the strict comparison below leaves the newest of equal sizes
  // in place. An exact fit ends the search, since nothing smaller could hold the request.
  for (size_t i = buffers_.size(); i-- > 0;) {
    const Stored& stored = buffers_[i];
    if (stored.usage != usage || stored.bytes < bytes || stored.bytes > most) continue;
    if (best == buffers_.size() || stored.bytes < buffers_[best].bytes) best = i;
    if (stored.bytes == bytes) break;
  }
  if (best == buffers_.size()) return 0;
  const Stored taken = buffers_[best];
  buffers_.erase(buffers_.begin() + static_cast<ptrdiff_t>(best));
  bytes_ -= taken.bytes;
  *storage_bytes = taken.bytes;
  return taken.name;
}

bool BufferStoragePool::Keep(unsigned name, int64_t storage_bytes, unsigned usage) {
  if (name == 0 || storage_bytes < min_bytes_ || storage_bytes > cap_bytes_) return false;
  std::vector<unsigned> evicted;
  {
    MutexLock lock(&lock_);
    size_t drop = 0;
    int64_t left = bytes_;
    // Only counts what must go, so a refusal below leaves the pool unchanged. The size check at
    // the top ensures that the bytes fit once everything is dropped.
    while (drop < buffers_.size() &&
           (left + storage_bytes > cap_bytes_ || buffers_.size() - drop >= max_buffers_)) {
      left -= buffers_[drop].bytes;
      ++drop;
    }
    // Making room deletes storage in GL, which only a current context can do.
    if (drop > 0 && !GLState::HasCurrentContext()) return false;
    evicted.reserve(drop);
    for (size_t i = 0; i < drop; ++i) evicted.push_back(buffers_[i].name);
    buffers_.erase(buffers_.begin(), buffers_.begin() + static_cast<ptrdiff_t>(drop));
    buffers_.push_back({name, storage_bytes, usage});
    bytes_ = left + storage_bytes;
  }
  if (!evicted.empty()) {
    // Comes before the deletion: GL may give a deleted name out again, and a binding still cached
    // for it would make the next bind look redundant and be skipped.
    GLState::ForgetBufferBindings(static_cast<int>(evicted.size()), evicted.data());
    gl::Api().DeleteBuffers(static_cast<GLsizei>(evicted.size()), evicted.data());
  }
  return true;
}

std::vector<unsigned> BufferStoragePool::TakeAll() {
  std::vector<Stored> all;
  {
    MutexLock lock(&lock_);
    // Swapping empties the pool in one short step; the names are then gathered without the lock.
    all.swap(buffers_);
    bytes_ = 0;
  }
  std::vector<unsigned> names;
  names.reserve(all.size());
  for (const Stored& stored : all) names.push_back(stored.name);
  return names;
}

int64_t BufferStoragePool::bytes() const {
  MutexLock lock(&lock_);
  return bytes_;
}

size_t BufferStoragePool::size() const {
  MutexLock lock(&lock_);
  return buffers_.size();
}

}  // namespace renderer
}  // namespace kvtcore
