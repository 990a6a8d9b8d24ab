#pragma once

// Threads with run loops. A `Thread` is created, started once, runs its `main` (by default
// its entry block) and finishes; other threads hand it blocks through its run loop, which it
// serves when its `main` runs the loop. Threads the process did not start through this class
// (the main thread, pool workers) get a `Thread` object on first use of `current()`.
//
// States: created (not started) -> executing (from start() until main returns) -> finished.
// Cancellation is only a flag that `main` may watch.

#include "platform/foundation/block.h"
#include "platform/foundation/quality_of_service.h"
#include "platform/foundation/run_loop.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

class Thread : public std::enable_shared_from_this<Thread> {
 public:
  // A thread that will run `entry` once started.
  static std::shared_ptr<Thread> create(Block entry);
  static std::shared_ptr<Thread> current();
  static std::shared_ptr<Thread> mainThread();
  // Whether the calling thread is the main thread.
  static bool isMainThread();
  // Throws KVTException kInternalInconsistencyException "<call> is main-thread only: called on
  // another thread", for the calls of the public interface only the main thread may make
  // (`call` names one: "View::setFrame").
  [[noreturn]] static void throwOffMainThread(std::string_view call);
  // Starts a new unnamed thread that runs `block` and ends.
  static void detachNewThread(Block block);

  explicit Thread(Block entry = {});
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread; starting it twice is a fatal error.
  void start();

  // Sets the cancelled flag. Subclasses may do more (wake their loop).
  virtual void cancel();
  bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
  bool isExecuting() const { return executing_.load(std::memory_order_acquire); }
  bool isFinished() const { return finished_.load(std::memory_order_acquire); }
  bool isStarted() const { return started_.load(std::memory_order_acquire); }

  // Name and quality of service are set before start; the name also names the system thread
  // (its first 15 bytes), which debuggers and profilers show.
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  QualityOfService qualityOfService() const { return qos_; }
  void setQualityOfService(QualityOfService qos) { qos_ = qos; }

  const std::shared_ptr<RunLoop>& runLoop() const { return loop_; }

  // Runs `block` on this thread through its run loop. Without waiting, the block is queued and
  // runs in a later pass of the loop, also when the caller is this thread. Waiting, it runs at
  // once when the caller is this thread, else the caller blocks until it has run on this
  // thread. A block for a thread that has finished is dropped, and a waiting caller returns.
  void perform(Block block, bool waitUntilDone);

 protected:
  // The thread's body; runs the entry block. Subclasses override it.
  virtual void main();

 private:
  struct Adopted {};
  Thread(Adopted, std::shared_ptr<RunLoop> loop);
  static void body(std::shared_ptr<Thread> self);

  Block entry_;
  std::shared_ptr<RunLoop> loop_;
  std::string name_;
  QualityOfService qos_ = QualityOfService::kDefault;
  std::atomic<bool> started_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace platform::foundation
