/*
 * Runs Thread objects on detached system threads and gives any calling thread an object of its own
 * on request. The new thread holds a reference to its object, makes the loop and the object
 * current, runs main, then invalidates the loop before it reports itself finished. A waiting
 * perform depends on that step: a block dropped by the loop signals its waiter as a block that ran
 * does.
 */
#include "platform/foundation/thread.h"

#include "corelib/base/raw_logging.h"
#include "corelib/scheduling/per_thread.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/thread_id.h"

#include <pthread.h>

#include <condition_variable>
#include <string>
#include <thread>
#include <utility>

namespace platform::foundation {
namespace {

// A slot, not a thread_local: exit handlers and static destructors still ask for it.
constinit PerThreadValue<std::shared_ptr<Thread>> current_thread;

// Lets a caller wait until a performed block has run or has been dropped unrun.
class Completion {
 public:
  void signal() {
    MutexLock lock(mutex_);
    done_ = true;
    cv_.notify_all();
  }
  void wait() {
    MutexLock lock(mutex_);
    while (!done_) lock.wait(cv_);
  }

 private:
  Mutex mutex_;
  std::condition_variable cv_;
  bool done_ GUARDED_BY(mutex_) = false;
};

// Signals when the last copy of the performed block goes, whether it ran or was dropped.
struct SignalOnRelease {
  std::shared_ptr<Completion> completion;
  ~SignalOnRelease() { completion->signal(); }
};

}  // namespace

std::shared_ptr<Thread> Thread::create(Block entry) {
  return std::make_shared<Thread>(std::move(entry));
}

Thread::Thread(Block entry)
    : entry_(std::move(entry)), loop_(std::make_shared<RunLoop>(RunLoop::Private{}, 0)) {}

Thread::Thread(Adopted, std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {
  started_ = true;
  executing_ = true;
}

Thread::~Thread() = default;

std::shared_ptr<Thread> Thread::mainThread() {
  // Never deleted, so the object outlives static destructors that still ask for it.
  static const auto* const thread =
      new std::shared_ptr<Thread>(new Thread(Adopted{}, RunLoop::main()));
  return *thread;
}

bool Thread::isMainThread() {
  return internal::OnMainThread();
}

void Thread::throwOffMainThread(std::string_view call) {
  throw KVTException(kInternalInconsistencyException,
                     std::string(call) + " is main-thread only: called on another thread");
}

std::shared_ptr<Thread> Thread::current() {
  std::shared_ptr<Thread>& current = current_thread.get();
  if (current == nullptr) {
    current = isMainThread() ? mainThread()
                             : std::shared_ptr<Thread>(new Thread(Adopted{}, RunLoop::current()));
  }
  return current;
}

void Thread::detachNewThread(Block block) {
  create(std::move(block))->start();
}

void Thread::start() {
  // The exchange lets exactly one of two racing callers see false.
  const bool was_started = started_.exchange(true, std::memory_order_acq_rel);
  KVTX_RAW_CHECK(!was_started, "a thread is started at most once");
  executing_.store(true, std::memory_order_release);
  // The shared pointer keeps the object alive while the detached thread runs, so the object must
  // already be owned by one.
  std::thread(&Thread::body, shared_from_this()).detach();
}

void Thread::body(std::shared_ptr<Thread> self) {
  RunLoop::adopt(self->loop_);
  // Set before main runs, so that current() inside it finds this object and does not make an
  // adopted one.
  current_thread.get() = self;
  if (!self->name_.empty()) {
    // Linux takes at most 15 bytes and a terminator; a longer name would make the call fail.
    pthread_setname_np(pthread_self(), self->name_.substr(0, 15).c_str());
  }
  self->main();
  // Blocks queued from now on are dropped, which releases callers waiting for them.
  self->loop_->invalidate();
  self->executing_.store(false, std::memory_order_release);
  self->finished_.store(true, std::memory_order_release);
}

void Thread::main() {
  if (entry_) entry_();
}

void Thread::cancel() {
  cancelled_.store(true, std::memory_order_release);
}

void Thread::perform(Block block, bool waitUntilDone) {
  if (!waitUntilDone) {
    loop_->perform(std::move(block));
    return;
  }
  // Queueing and waiting here would block the very thread that has to run the block.
  if (loop_->isCurrent()) {
    block();
    return;
  }
  auto completion = std::make_shared<Completion>();
  auto signal = std::make_shared<SignalOnRelease>(completion);
  loop_->perform([block = std::move(block), signal] {
    block();
    signal->completion->signal();
  });
  // Leaves the block holding the last reference. With this one kept, dropping the block unrun
  // would signal nobody and the wait would not end.
  signal.reset();
  completion->wait();
}

}  // namespace platform::foundation
