/*
 * Decrements work on an atomic count without the lock; the call that reaches zero sets done_ under
 * lock_, and Wait() blocks on that flag rather than on the count.
 */
#include "corelib/synchronization/blocking_counter.h"

#include "corelib/base/raw_logging.h"
#include "corelib/synchronization/tracing.h"

namespace KVTx_corex {

using base_internal::kBlockingCounter;

BlockingCounter::BlockingCounter(int initial_count)
    : count_(initial_count), num_waiting_(0), done_(initial_count == 0) {
  KVTX_RAW_CHECK(initial_count >= 0, "BlockingCounter initial_count negative");
}

bool BlockingCounter::DecrementCount() {
  // fetch_sub returns the old value, so an old value of 1 gives 0 here.
  const int count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  KVTX_RAW_CHECK(count >= 0, "BlockingCounter::DecrementCount() called too many times");
  if (count == 0) {
    KVTx_CorexInternalTraceSignal(this, kBlockingCounter);
    // Await evaluates done_ under lock_; changing it there lets the unlock find the waiter
    // runnable.
    MutexLock l(&lock_);
    done_ = true;
    return true;
  }
  return false;
}

void BlockingCounter::Wait() {
  KVTx_CorexInternalTraceWait(this, kBlockingCounter);
  {
    MutexLock l(&lock_);
    // Only one waiter: the counter cannot tell a second one that it, too, may go.
    KVTX_RAW_CHECK(num_waiting_ == 0, "multiple threads called Wait()");
    num_waiting_++;
    lock_.Await(Condition(&done_));
  }
  KVTx_CorexInternalTraceContinue(this, kBlockingCounter);
}

}  // namespace KVTx_corex
