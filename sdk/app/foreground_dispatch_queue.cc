/*
 * Runs blocks on a concurrent queue that is suspended and resumed as the application leaves and
 * enters the foreground. The factories build the queue, register for the shared application's
 * notifications and then look at its present state. Host calls and notifications alike go through
 * suspendOnce and resumeOnce, which change the flag and the queue under one mutex, so suspends and
 * resumes stay paired. Host calls report a transition that was not possible, while notification
 * handlers ignore it. Draining uses a barrier, and when a pause must follow, the suspension
 * happens inside that barrier.
 */
#include "sdk/app/foreground_dispatch_queue.h"

#include "platform/uikit/application.h"
#include "sdk/app/application_state.h"
#include "sdk/errors/error_reporting.h"

#include <utility>

using platform::dispatch::Queue;
using platform::foundation::MutexLock;
using platform::foundation::NotificationCenter;

namespace {

constexpr char kDefaultTargetLabel[] = "com.orbano.Maps.FGDispatchQueue";

}  // namespace

constinit const platform::foundation::ObjectClass KVTForegroundDispatchQueue::kClass{
    "KVTForegroundDispatchQueue", &platform::foundation::Object::kClass};

std::shared_ptr<KVTForegroundDispatchQueue>
KVTForegroundDispatchQueue::initWithName(const char* name, int64_t backgroundPolicy) {
  return initWithNameTargetQueue(name, Queue::createConcurrent(kDefaultTargetLabel),
                                 backgroundPolicy);
}

std::shared_ptr<KVTForegroundDispatchQueue>
KVTForegroundDispatchQueue::initWithNameTargetQueue(const char* name, std::shared_ptr<Queue> target,
                                                    int64_t backgroundPolicy) {
  // A null name becomes an empty label. The target is copied here because it is moved into the
  // object just below.
  auto queue =
      Queue::createConcurrent(name != nullptr ? name : "", target->qualityOfService(), target);
  auto result = std::make_shared<KVTForegroundDispatchQueue>(Private{}, std::move(queue),
                                                             std::move(target), backgroundPolicy);
  // Observing needs shared_from_this, which works only once make_shared has returned, so it cannot
  // move into the constructor. It comes before the state check so that a change to the background
  // in between is not missed; a second suspendOnce then does nothing.
  result->observeApplication();
  // This reads the plain state, without asking the reporter, and pauses whatever the policy is.
  if (KVTIsApplicationStateInBackground(
          platform::uikit::Application::sharedApplication()->applicationState())) {
    result->suspendOnce();
  }
  return result;
}

KVTForegroundDispatchQueue::KVTForegroundDispatchQueue(Private, std::shared_ptr<Queue> queue,
                                                       std::shared_ptr<Queue> target,
                                                       int64_t backgroundPolicy)
    : queue_(std::move(queue)), target_(std::move(target)), backgroundPolicy_(backgroundPolicy) {}

KVTForegroundDispatchQueue::~KVTForegroundDispatchQueue() {
  // The observers hold weak pointers that no longer lock once destruction has begun, so no handler
  // can start on this object from here on.
  const auto center = NotificationCenter::defaultCenter();
  center->removeObserver(didEnterBackground_);
  center->removeObserver(didBecomeActive_);
  // A suspended queue must not be released.
  resumeOnce();
}

void KVTForegroundDispatchQueue::observeApplication() {
  const auto center = NotificationCenter::defaultCenter();
  // Only the shared application's changes count; other application objects are test doubles.
  const void* application = platform::uikit::Application::sharedApplication().get();
  // A strong pointer in the observers would keep the queue alive for as long as they are
  // registered, and they are removed only in the destructor.
  const std::weak_ptr<KVTForegroundDispatchQueue> weak =
      std::static_pointer_cast<KVTForegroundDispatchQueue>(shared_from_this());
  didEnterBackground_ =
      center->addObserver(platform::uikit::kApplicationDidEnterBackgroundNotification, application,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) self->applicationDidEnterBackground();
                          });
  didBecomeActive_ =
      center->addObserver(platform::uikit::kApplicationDidBecomeActiveNotification, application,
                          [weak](const platform::foundation::Notification&) {
                            if (auto self = weak.lock()) self->applicationDidBecomeActive();
                          });
}

void KVTForegroundDispatchQueue::performBlock(platform::foundation::Block block) {
  queue_->async(std::move(block));
}

bool KVTForegroundDispatchQueue::suspendOnce() {
  MutexLock lock(transition_);
  // A relaxed read is enough because the flag changes only under this mutex. The release store
  // below pairs with the acquire load in isSuspended, which takes no lock.
  if (suspended_.load(std::memory_order_relaxed)) return false;
  queue_->suspend();
  suspended_.store(true, std::memory_order_release);
  return true;
}

void KVTForegroundDispatchQueue::pause() {
  if (!suspendOnce()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Error: Attempt to pause queue while suspended %@", description());
  }
}

void KVTForegroundDispatchQueue::emptyThenPause() {
  // A barrier cannot start on a suspended queue, so without this check the caller would block
  // until someone resumed it.
  if (isSuspended()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Error: Attempt to emptyThenPause queue while suspended %@",
                           description());
    return;
  }
  // The barrier runs once every block queued before it has finished; blocks queued after it
  // wait for it, and then for the resume. A pause that won the race leaves nothing to do.
  queue_->barrierSync([this] { suspendOnce(); });
}

void KVTForegroundDispatchQueue::empty() {
  if (isSuspended()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Error: Attempt to empty queue while suspended %@", description());
    return;
  }
  // The barrier block is empty because only the wait matters: it runs after the blocks queued
  // earlier have finished.
  queue_->barrierSync([] {});
}

bool KVTForegroundDispatchQueue::resumeOnce() {
  MutexLock lock(transition_);
  if (!suspended_.load(std::memory_order_relaxed)) return false;
  // The flag is cleared before the queue resumes, so a block released by this resume does not see
  // the old paused value.
  suspended_.store(false, std::memory_order_release);
  queue_->resume();
  return true;
}

void KVTForegroundDispatchQueue::resume() {
  if (!resumeOnce()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Error: Tried to resume queue that wasn't suspended %@", description());
  }
}

// Notifications may race with each other and with the host's calls; a transition that lost
// the race is not misuse, so these never report.
void KVTForegroundDispatchQueue::applicationDidEnterBackground() {
  // Suspending holds back blocks that have not started; those already running carry on to their
  // end.
  if (backgroundPolicy_ == kPause) {
    suspendOnce();
  } else if (backgroundPolicy_ == kEmptyThenPause && !isSuspended()) {
    // The thread that posted the notification waits here until the queued blocks are done: with
    // three blocks pending, all three finish before the handler returns. The check above skips a
    // queue that is already paused, where this wait would last until a resume.
    queue_->barrierSync([this] { suspendOnce(); });
  }
}

void KVTForegroundDispatchQueue::applicationDidBecomeActive() {
  // This does not look at the policy or at who paused the queue, so a pause made by the host also
  // ends when the application becomes active.
  resumeOnce();
}

std::string KVTForegroundDispatchQueue::description() const {
  // The flag is read when the text is built, so a report shows the state at that moment.
  return std::string(className()) + " " + platform::foundation::PointerString(this) + ": " +
         queue_->label() + " suspended: " + (isSuspended() ? "YES" : "NO");
}
