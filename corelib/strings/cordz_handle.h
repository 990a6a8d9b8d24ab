#pragma once

// Deferred deletion for sampling records. Records and snapshots share one queue: a record
// removed while a snapshot exists stays readable, and is deleted once every snapshot older than
// its queuing is gone. A diagnostic reader takes a snapshot, walks the records, and lets go.

#include <atomic>
#include <vector>

namespace KVTx_corex {
namespace cord_internal {

class CordzHandle {
 public:
  CordzHandle() : CordzHandle(false) {}
  CordzHandle(const CordzHandle&) = delete;
  CordzHandle& operator=(const CordzHandle&) = delete;

  bool is_snapshot() const { return is_snapshot_; }

  // True for a snapshot, or when no snapshot exists (nothing could be reading).
  bool SafeToDelete() const;

  // Deletes a non-snapshot handle now, or queues it while snapshots exist. Null does nothing.
  static void Delete(CordzHandle* handle);

  // Every queued handle, newest first.
  static std::vector<const CordzHandle*> DiagnosticsGetDeleteQueue();

  // On a snapshot: whether `handle` may still be read, i.e. was queued after this snapshot
  // was taken, or is not queued at all.
  bool DiagnosticsHandleIsSafeToInspect(const CordzHandle* handle) const;

  // On a snapshot: the records queued after it, oldest first.
  std::vector<const CordzHandle*> DiagnosticsGetSafeToInspectDeletedHandles();

 protected:
  explicit CordzHandle(bool is_snapshot);
  virtual ~CordzHandle();

 private:
  const bool is_snapshot_;
  // Links in the delete queue, meaningful only while queued; guarded by the queue's mutex.
  CordzHandle* dq_prev_ = nullptr;  // older entry
  CordzHandle* dq_next_ = nullptr;  // newer entry
};

// Holding a snapshot keeps every record removed after it readable.
class CordzSnapshot : public CordzHandle {
 public:
  CordzSnapshot() : CordzHandle(true) {}
};

}  // namespace cord_internal
}  // namespace KVTx_corex
