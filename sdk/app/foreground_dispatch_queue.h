#pragma once

// A concurrent dispatch queue that stops running work while the application is in the
// background (GPU and file work that must not run there). On entering the background it
// either pauses at once (blocks not started yet wait) or first runs everything already queued
// and then pauses; on becoming active again it resumes. A queue made while the application is
// in the background starts paused.
//
// Misuse (pausing or emptying a paused queue, resuming a running one) is reported and changes
// nothing.
//
// Thread safety: every member may be called from any thread. Application notifications arrive
// on the thread that posts them. `empty` and `emptyThenPause` block the caller until the blocks
// queued before them have run, so they must not be called from a block of this queue. The
// paused flag is atomic, and pausing and resuming are serialised, so the flag and the queue's
// suspension never disagree.

#include "platform/dispatch/queue.h"
#include "platform/foundation/block.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class KVTForegroundDispatchQueue final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // What happens on entering the background.
  enum BackgroundPolicy : int64_t {
    kEmptyThenPause = 0,  // queued blocks run first
    kPause = 1,           // blocks not started yet wait
    // Any other value leaves the queue running in the background.
  };

  // The target is a new concurrent queue labelled "com.orbano.Maps.FGDispatchQueue".
  static std::shared_ptr<KVTForegroundDispatchQueue> initWithName(const char* name,
                                                                  int64_t backgroundPolicy);
  // A concurrent queue labelled `name`, of the target's quality of service, running inside it.
  static std::shared_ptr<KVTForegroundDispatchQueue>
  initWithNameTargetQueue(const char* name, std::shared_ptr<platform::dispatch::Queue> target,
                          int64_t backgroundPolicy);

  KVTForegroundDispatchQueue(Private, std::shared_ptr<platform::dispatch::Queue> queue,
                             std::shared_ptr<platform::dispatch::Queue> target,
                             int64_t backgroundPolicy);
  // A paused queue is resumed first: its pending blocks run, they are not dropped.
  ~KVTForegroundDispatchQueue() override;

  const std::shared_ptr<platform::dispatch::Queue>& queue() const { return queue_; }
  const std::shared_ptr<platform::dispatch::Queue>& targetQueue() const { return target_; }
  int64_t backgroundPolicy() const { return backgroundPolicy_; }
  bool isSuspended() const { return suspended_.load(std::memory_order_acquire); }

  // Runs the block asynchronously on the queue.
  void performBlock(platform::foundation::Block block);
  void pause();
  // Waits for the blocks queued so far, then pauses.
  void emptyThenPause();
  // Waits for the blocks queued so far.
  void empty();
  void resume();

  void applicationDidEnterBackground();
  void applicationDidBecomeActive();

  // "KVTForegroundDispatchQueue 0x...: <label> suspended: YES".
  std::string description() const override;

 private:
  void observeApplication();
  // Suspends the queue unless already paused; false (nothing done) when it was.
  bool suspendOnce();
  // Resumes the queue if paused; false (nothing done) when it was running.
  bool resumeOnce();

  const std::shared_ptr<platform::dispatch::Queue> queue_;
  const std::shared_ptr<platform::dispatch::Queue> target_;
  const int64_t backgroundPolicy_;
  // Serialises the changes of the flag with the queue's suspend and resume.
  platform::foundation::Mutex transition_;
  std::atomic<bool> suspended_ = false;
  platform::foundation::NotificationCenter::Token didEnterBackground_;
  platform::foundation::NotificationCenter::Token didBecomeActive_;
};
