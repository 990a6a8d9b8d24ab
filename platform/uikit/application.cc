/*
 * Keeps the application's state under one mutex and announces changes through the default
 * notification centre. Methods that post or call a handler first take what they need in a short
 * locked scope, and do the posting or calling after it closes. An observer or handler can
 * therefore call back into the application without finding the mutex held by its own thread.
 */
#include "platform/uikit/application.h"

#include "platform/foundation/notification_center.h"

#include <vector>

namespace platform::uikit {

using platform::foundation::MutexLock;

std::shared_ptr<Application> Application::sharedApplication() {
  static const auto application = std::make_shared<Application>();
  return application;
}

ApplicationState Application::applicationState() const {
  MutexLock lock(mutex_);
  return state_;
}

void Application::post(const char* name) {
  // shared_from_this() needs a shared_ptr to own the object already and throws std::bad_weak_ptr
  // otherwise; sharedApplication() provides one through make_shared.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(name,
                                                                              shared_from_this());
}

void Application::setApplicationState(ApplicationState state) {
  ApplicationState old;
  {
    MutexLock lock(mutex_);
    old = state_;
    state_ = state;
  }
  if (old == state) return;
  // Leaving the old state is announced before entering the new one: kBackground to kActive posts
  // "will enter foreground", then "did become active". state_ already holds the new value when the
  // first observer runs.
  if (old == ApplicationState::kActive) post(kApplicationWillResignActiveNotification);
  if (old == ApplicationState::kBackground) post(kApplicationWillEnterForegroundNotification);
  if (state == ApplicationState::kBackground) post(kApplicationDidEnterBackgroundNotification);
  if (state == ApplicationState::kActive) post(kApplicationDidBecomeActiveNotification);
}

void Application::simulateMemoryWarning() {
  post(kApplicationDidReceiveMemoryWarningNotification);
}

InterfaceOrientation Application::statusBarOrientation() const {
  MutexLock lock(mutex_);
  return orientation_;
}

bool Application::isLayoutDirectionRightToLeft() const {
  MutexLock lock(mutex_);
  return right_to_left_;
}

void Application::setLayoutDirectionRightToLeft(bool right_to_left) {
  MutexLock lock(mutex_);
  right_to_left_ = right_to_left;
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  {
    MutexLock lock(mutex_);
    if (orientation_ == orientation) return;
    orientation_ = orientation;
  }
  post(kDeviceOrientationDidChangeNotification);
}

void Application::simulateTermination() {
  post(kApplicationWillTerminateNotification);
}

void Application::finishLaunching() {
  {
    MutexLock lock(mutex_);
    // Tested and set within one locked scope, so of two threads racing here only one posts.
    if (launched_) return;
    launched_ = true;
  }
  post(kApplicationDidFinishLaunchingNotification);
}

BackgroundTaskIdentifier Application::beginBackgroundTask(std::string,
                                                          std::function<void()> expiration) {
  MutexLock lock(mutex_);
  // The counter starts at 1, so the first tasks get 1 and 2 and kInvalidBackgroundTask (0) is not
  // handed out. The task's name is not kept.
  const BackgroundTaskIdentifier task = next_task_++;
  tasks_.emplace(task, std::move(expiration));
  return task;
}

void Application::endBackgroundTask(BackgroundTaskIdentifier task) {
  MutexLock lock(mutex_);
  tasks_.erase(task);
}

size_t Application::backgroundTaskCount() const {
  MutexLock lock(mutex_);
  return tasks_.size();
}

void Application::expireBackgroundTasks() {
  std::map<BackgroundTaskIdentifier, std::function<void()>> expiring;
  {
    MutexLock lock(mutex_);
    // The swap empties tasks_ in one step. A second call finds nothing to run again, and a task
    // started by a handler waits for the next expiry instead of joining this loop.
    expiring.swap(tasks_);
  }
  // Outside the lock: a handler usually ends its task, or starts another.
  for (auto& [task, handler] : expiring) {
    if (handler) handler();
  }
}

void Application::setURLHandler(URLHandler handler) {
  MutexLock lock(mutex_);
  url_handler_ = std::move(handler);
}

bool Application::canOpenURL(std::string_view url) const {
  std::function<bool(std::string_view)> can_open;
  {
    MutexLock lock(mutex_);
    // Works on a copy, so the function stays alive even if setURLHandler() replaces it during the
    // call.
    can_open = url_handler_.canOpen;
  }
  return can_open && can_open(url);
}

void Application::openURL(std::string_view url,
                          const std::function<void(bool opened)>& completion) {
  std::function<bool(std::string_view)> open;
  {
    MutexLock lock(mutex_);
    open = url_handler_.open;
  }
  const bool opened = open && open(url);
  if (completion) completion(opened);
}

}  // namespace platform::uikit
