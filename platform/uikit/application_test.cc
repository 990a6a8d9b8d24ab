/*
 * Drives the shared application through state changes, the end of the launch, background tasks and
 * URL opening, and checks what gets posted or called. The cases share one process-wide object, so
 * they put back what they can: the state ends active and the URL handler ends empty.
 */
#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::uikit {
namespace {

using platform::foundation::NotificationCenter;

// Records the application notifications posted while it lives.
struct Recorder {
  std::vector<std::string> names;
  std::vector<NotificationCenter::Token> tokens;
  Recorder() {
    for (const char* name :
         {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
          kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
          kApplicationDidReceiveMemoryWarningNotification,
          kApplicationDidFinishLaunchingNotification}) {
      // The callback captures this, so a Recorder has to stay at one address while its observers
      // are registered.
      tokens.push_back(NotificationCenter::defaultCenter()->addObserver(
          name, Application::sharedApplication().get(),
          [this](const auto& n) { names.push_back(n.name); }));
    }
  }
  ~Recorder() {
    // Runs before the members are destroyed, so no callback can write to names after it is gone.
    for (auto token : tokens) NotificationCenter::defaultCenter()->removeObserver(token);
  }
};

TEST_CASE("state changes post the notifications of the transition") {
  const auto app = Application::sharedApplication();
  Recorder recorder;
  app->setApplicationState(ApplicationState::kBackground);
  // Setting the same state again posts nothing, so the three calls give four names and the memory
  // warning a fifth.
  app->setApplicationState(ApplicationState::kBackground);
  app->setApplicationState(ApplicationState::kActive);
  app->simulateMemoryWarning();
  CHECK(recorder.names ==
        std::vector<std::string>{
            kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
            kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
            kApplicationDidReceiveMemoryWarningNotification});
  CHECK(app->applicationState() == ApplicationState::kActive);
}

TEST_CASE("the end of the launch is announced once") {
  const auto app = Application::sharedApplication();
  Recorder recorder;
  // The launched flag is never reset, so this case needs to be the first in the process to finish
  // the launch.
  app->finishLaunching();
  app->finishLaunching();
  CHECK(recorder.names == std::vector<std::string>{kApplicationDidFinishLaunchingNotification});
}

TEST_CASE("background tasks expire once unless ended, and URLs open through the host") {
  const auto app = Application::sharedApplication();
  int expired = 0;
  const auto ended = app->beginBackgroundTask("a", [&] { ++expired; });
  app->beginBackgroundTask("b", [&] { ++expired; });
  // Erasing the task drops its handler too, which leaves "b" as the only one that can count.
  app->endBackgroundTask(ended);
  app->endBackgroundTask(kInvalidBackgroundTask);
  CHECK(app->backgroundTaskCount() == 1);
  app->expireBackgroundTasks();
  // The first call ran "b" and emptied the map, so this one runs nothing and expired stays 1.
  app->expireBackgroundTasks();
  CHECK(expired == 1);
  CHECK(app->backgroundTaskCount() == 0);

  // Starts as true so that the check below proves the completion ran and passed false.
  bool opened = true;
  app->openURL("https://example.com", [&](bool ok) { opened = ok; });
  CHECK(!opened);
  std::vector<std::string> seen;
  app->setURLHandler({[](std::string_view url) { return url.starts_with("https:"); },
                      [&](std::string_view url) {
                        seen.emplace_back(url);
                        return true;
                      }});
  CHECK(app->canOpenURL("https://example.com"));
  CHECK(!app->canOpenURL("maps://x"));
  app->openURL("https://example.com", [&](bool ok) { opened = ok; });
  CHECK(opened);
  CHECK(seen == std::vector<std::string>{"https://example.com"});
  // The open handler refers to the local seen, so it must be gone from the shared application
  // before this case returns.
  app->setURLHandler({});
}

}  // namespace
}  // namespace platform::uikit
