#pragma once

// The application as the kit sees it: its state (active, inactive, in the background), the
// notifications that announce changes of state, memory warnings and termination, background
// tasks that ask for time to finish work, and the opening of URLs in other applications.
//
// There is no operating system to drive any of this here: the host (or a test) sets the state,
// simulates memory warnings, expires background tasks and installs the URL handler. Each
// change posts its notifications on the default notification centre, on the calling thread,
// with the application as object.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::uikit {

enum class ApplicationState { kActive = 0, kInactive = 1, kBackground = 2 };

inline constexpr char kApplicationDidBecomeActiveNotification[] =
    "ApplicationDidBecomeActiveNotification";
inline constexpr char kApplicationWillResignActiveNotification[] =
    "ApplicationWillResignActiveNotification";
inline constexpr char kApplicationDidEnterBackgroundNotification[] =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] =
    "ApplicationWillEnterForegroundNotification";
inline constexpr char kApplicationDidReceiveMemoryWarningNotification[] =
    "ApplicationDidReceiveMemoryWarningNotification";
inline constexpr char kApplicationWillTerminateNotification[] =
    "ApplicationWillTerminateNotification";
// Posted once the host finished launching; background-session fetchers reconnect then.
inline constexpr char kApplicationDidFinishLaunchingNotification[] =
    "ApplicationDidFinishLaunchingNotification";

// The interface's orientation. Callers go by the numbers: a screen capture turns its image by
// them, and the location manager takes them as its heading orientation, whose landscape left
// is 3 as well.
enum class InterfaceOrientation {
  kUnknown = 0,
  kPortrait = 1,
  kPortraitUpsideDown = 2,
  kLandscapeLeft = 3,
  kLandscapeRight = 4,
};
// Posted by the application when the device turned.
inline constexpr char kDeviceOrientationDidChangeNotification[] =
    "DeviceOrientationDidChangeNotification";

using BackgroundTaskIdentifier = uint64_t;
inline constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;

// What opens URLs for the application; the host installs one.
struct URLHandler {
  std::function<bool(std::string_view url)> canOpen;
  std::function<bool(std::string_view url)> open;  // true when opened
};

class Application : public std::enable_shared_from_this<Application> {
 public:
  static std::shared_ptr<Application> sharedApplication();

  ApplicationState applicationState() const;
  // Moves to `state` through the notifications a real transition posts: leaving the active
  // state "will resign active", entering the background "did enter background", leaving it
  // "will enter foreground", becoming active "did become active".
  void setApplicationState(ApplicationState state);
  void simulateMemoryWarning();
  InterfaceOrientation statusBarOrientation() const;
  // Turns the device: a changed orientation posts kDeviceOrientationDidChangeNotification.
  void setStatusBarOrientation(InterfaceOrientation orientation);
  void simulateTermination();
  // The application's user-interface layout direction (left to right unless the host says
  // otherwise).
  bool isLayoutDirectionRightToLeft() const;
  void setLayoutDirectionRightToLeft(bool right_to_left);
  // The host's launch is over: posts kApplicationDidFinishLaunchingNotification, the first
  // time only (a launch happens once per process). No system posts it here, so a host that
  // wants background fetches of an earlier run reconnected calls this once it has set up.
  void finishLaunching();

  // Starts a background task; `expiration` runs (at most once) when the host expires the
  // task before it was ended.
  BackgroundTaskIdentifier beginBackgroundTask(std::string name, std::function<void()> expiration);
  // Ends a task; unknown and invalid identifiers are ignored.
  void endBackgroundTask(BackgroundTaskIdentifier task);
  size_t backgroundTaskCount() const;
  // Runs and removes the expiration handler of every running task.
  void expireBackgroundTasks();

  void setURLHandler(URLHandler handler);
  bool canOpenURL(std::string_view url) const;
  // Calls `completion` with whether the URL was opened, on the calling thread, after the
  // handler ran (false without a handler).
  void openURL(std::string_view url, const std::function<void(bool opened)>& completion);

 private:
  void post(const char* name);

  mutable platform::foundation::Mutex mutex_;
  ApplicationState state_ GUARDED_BY(mutex_) = ApplicationState::kActive;
  BackgroundTaskIdentifier next_task_ GUARDED_BY(mutex_) = 1;
  InterfaceOrientation orientation_ GUARDED_BY(mutex_) = InterfaceOrientation::kPortrait;
  bool right_to_left_ GUARDED_BY(mutex_) = false;
  bool launched_ GUARDED_BY(mutex_) = false;
  std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_ GUARDED_BY(mutex_);
  URLHandler url_handler_ GUARDED_BY(mutex_);
};

}  // namespace platform::uikit
