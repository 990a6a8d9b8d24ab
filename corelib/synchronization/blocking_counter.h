#pragma once

// Counts down from an initial value; one thread waits until the count reaches zero.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>

namespace KVTx_corex {

class BlockingCounter {
 public:
  // initial_count must not be negative; a counter made with 0 is done at once.
  explicit BlockingCounter(int initial_count);
  BlockingCounter(const BlockingCounter&) = delete;
  BlockingCounter& operator=(const BlockingCounter&) = delete;

  // Lowers the count; true for the call that brought it to zero. Lowering it below zero is
  // a fatal error.
  bool DecrementCount();

  // Blocks until the count reaches zero. Only one thread may ever call it.
  void Wait();

 private:
  Mutex lock_;
  std::atomic<int> count_;
  int num_waiting_ GUARDED_BY(lock_);
  bool done_ GUARDED_BY(lock_);
};

}  // namespace KVTx_corex
