/*
 * Tests both termination detectors by really ending child processes, one by SIGKILL and one by an
 * exception that leaves a noexcept function. Parent and child share only the defaults directory on
 * disk, so the parent plays the next start by opening the same suite. The defaults directory and
 * the shared application are process-wide state: each test that stores something sets the
 * directory before opening a suite, and those that change the activity state put it back.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/uncaught_exception_handler.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/stability/KVTSDKUncaughtExceptionLogging.h"
#include "sdk/stability/KVTSDKUncleanTerminationDetector.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <csignal>
#include <exception>
#include <memory>
#include <thread>

using platform::foundation::UserDefaults;
using platform::uikit::Application;
using platform::uikit::ApplicationState;

namespace {

// A fresh defaults object of the suite, as the next process would open it.
std::shared_ptr<UserDefaults> Suite(const std::filesystem::path& dir) {
  // The directory has to be set before the suite is opened. It holds for the whole process, so it
  // also decides where later suites go.
  UserDefaults::setDirectory(dir);
  return UserDefaults::initWithSuiteName("MapsSDK");
}

// Restores the application's state for the tests after.
struct ActiveApplication {
  // Sets the state at both ends: the test starts active whatever ran before it, and the destructor
  // restores that even when a REQUIRE leaves the test early.
  ActiveApplication() {
    Application::sharedApplication()->setApplicationState(ApplicationState::kActive);
  }
  ~ActiveApplication() {
    Application::sharedApplication()->setApplicationState(ApplicationState::kActive);
  }
};

}  // namespace

TEST_CASE("a process killed while active is an unclean termination at the next start") {
  struct Case {
    const char* name;
    ApplicationState stateBeforeKill;
    bool unclean;
  };
  const Case cases[] = {
      {"killed while active", ApplicationState::kActive, true},
      {"killed in the background", ApplicationState::kBackground, false},
      {"killed while inactive", ApplicationState::kInactive, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MapsLoggingFixture fixture;
    ActiveApplication application;
    kvt_testing::TempDirectory dir;
    const auto child = kvt_testing::RunInChild([&] {
      auto detector = KVTSDKUncleanTerminationDetector::initWithUserDefaults(
          Suite(dir.path()), Application::sharedApplication(), nullptr);
      detector->markSDKUsageStarted();
      // In the first row the application is active already and the key stays. In the other two it
      // leaves the active state, and the notification removes the key before the kill.
      Application::sharedApplication()->setApplicationState(c.stateBeforeKill);
      // SIGKILL cannot be caught, so neither markSDKUsageEnded nor a destructor runs. The parent
      // finds only what was already synchronized to disk.
      std::raise(SIGKILL);
    });
    REQUIRE(child.signal == SIGKILL);

    auto detector = KVTSDKUncleanTerminationDetector::initWithUserDefaults(
        Suite(dir.path()), Application::sharedApplication(), fixture.client);
    detector->markSDKUsageStarted();
    CHECK(detector->hasUncleanTermination() == c.unclean);
    // The child had no logger, so a record here can only come from this start finding the leftover
    // key.
    CHECK(fixture.realtimeRecords().size() == (c.unclean ? 1u : 0u));
    // Ending the usage in order leaves nothing for the next start.
    detector->markSDKUsageEnded();
    CHECK_FALSE(detector->hasUncleanTermination());
    // The first detector's start had stored a new key, as the application is active here. Only its
    // orderly end explains why this one finds none.
    auto next = KVTSDKUncleanTerminationDetector::initWithUserDefaults(
        Suite(dir.path()), Application::sharedApplication(), nullptr);
    next->markSDKUsageStarted();
    CHECK_FALSE(next->hasUncleanTermination());
  }
}

TEST_CASE("a detector whose defaults suite cannot be opened is not made") {
  platform::oslog::ScopedCapture log;
  CHECK(KVTSDKUncleanTerminationDetector::initWithSDKIdentifier(
            "", Application::sharedApplication(), nullptr) == nullptr);
  CHECK(KVTSDKUncleanTerminationDetector::initWithSDKIdentifier(
            "../MapsSDK", Application::sharedApplication(), nullptr) == nullptr);
  // Null defaults give null without a report, which is why three failed attempts leave two
  // messages.
  CHECK(KVTSDKUncleanTerminationDetector::initWithUserDefaults(
            nullptr, Application::sharedApplication(), nullptr) == nullptr);
  // Each suite that could not be opened is reported with its name.
  const auto messages = log.messages();
  REQUIRE_MESSAGE(messages.size() == 2, messages);
  CHECK_MESSAGE(messages[0].find("Failed to create NSUserDefaults with suite name  ") !=
                    std::string::npos,
                messages);
  CHECK_MESSAGE(messages[1].find("Failed to create NSUserDefaults with suite name ../MapsSDK") !=
                    std::string::npos,
                messages);
}

TEST_CASE("the usage key follows the application's activity") {
  ActiveApplication application;
  kvt_testing::TempDirectory dir;
  auto defaults = Suite(dir.path());
  // Set before the detector starts, so that the start itself stores nothing and the first key
  // comes from the notification.
  Application::sharedApplication()->setApplicationState(ApplicationState::kInactive);
  auto detector = KVTSDKUncleanTerminationDetector::initWithUserDefaults(
      defaults, Application::sharedApplication(), nullptr);
  detector->markSDKUsageStarted();
  CHECK(defaults->objectForKey(kKVTSDKUsageStartedDateKey).isNull());
  Application::sharedApplication()->setApplicationState(ApplicationState::kActive);
  CHECK_FALSE(defaults->objectForKey(kKVTSDKUsageStartedDateKey).isNull());
  Application::sharedApplication()->setApplicationState(ApplicationState::kInactive);
  CHECK(defaults->objectForKey(kKVTSDKUsageStartedDateKey).isNull());
  detector->markSDKUsageEnded();
  // The detector still exists but has stopped observing, so this activation must not bring the key
  // back.
  Application::sharedApplication()->setApplicationState(ApplicationState::kActive);
  CHECK(defaults->objectForKey(kKVTSDKUsageStartedDateKey).isNull());
}

namespace {
// The handler installed before the kit's: it tells whether the kit had marked the crash yet.
std::filesystem::path* handlerDefaultsDirectory = nullptr;
// A plain function pointer cannot capture anything, so the directory reaches it through the global
// above. It opens the suite anew and looks only for the crashed list's presence.
void PreviousHandler(const KVTException&) {
  UserDefaults::setDirectory(*handlerDefaultsDirectory);
  auto defaults = UserDefaults::initWithSuiteName("shared");
  const bool marked = defaults->arrayForKey(kKVTSDKUncaughtExceptionCrashedSDKsKey).has_value();
  // Goes to stdout, which the parent reads as child.out. The flush after it is needed because the
  // process is about to end abnormally, which does not write out buffered text.
  std::fputs(marked ? "previous after\n" : "previous before\n", stdout);
  std::fflush(stdout);
}
}  // namespace

// Throws through a function that may not throw, so that nobody can catch it. (A forked child
// of a threaded test binary may not start threads under the thread sanitizer.)
void Throw() {
  throw KVTException("KVTTestException", "escaped");
}
// The pointer is volatile, so the compiler must load it at run time and cannot see that the
// noexcept function below always throws.
void (*volatile thrower)() = &Throw;
void EscapeUncaught() noexcept {
  thrower();
}

TEST_CASE("an uncaught exception is reported once at the next start, after the previous handler") {
  kvt_testing::TempDirectory dir;
  const auto child = kvt_testing::RunInChild([&] {
    auto directory = dir.path();
    handlerDefaultsDirectory = &directory;
    // Installed before the logging object exists, so that the kit's handler finds it as the
    // previous one and calls it first.
    platform::foundation::SetUncaughtExceptionHandler(&PreviousHandler);
    UserDefaults::setDirectory(dir.path());
    auto defaults = UserDefaults::initWithSuiteName("shared");
    auto logging = KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(0, [] {}, defaults);
    // Puts identifier 0 on the running list. Without it the handler would have no identifier to
    // copy to the crashed list.
    logging->markSDKUsageStarted();
    EscapeUncaught();
  });
  CHECK_FALSE(child.exited);
  CHECK(child.out == "previous before\n");

  // The child set the directory in its own memory only, so this process has to set it for itself.
  UserDefaults::setDirectory(dir.path());
  auto defaults = UserDefaults::initWithSuiteName("shared");
  REQUIRE(defaults->arrayForKey(kKVTSDKUncaughtExceptionCrashedSDKsKey).has_value());
  int calls = 0;
  // The block runs during initialization and the mark is removed with it. The second object, with
  // the same identifier, therefore finds nothing and calls stays at 1.
  auto first = KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(0, [&] { ++calls; }, defaults);
  CHECK(calls == 1);
  auto second =
      KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(0, [&] { ++calls; }, defaults);
  CHECK(calls == 1);
  // Another SDK's mark is not consumed by this one.
  CHECK(defaults->arrayForKey(kKVTSDKUncaughtExceptionCrashedSDKsKey)->empty());
  first->markSDKUsageStarted();
  // Usage is a mark, not a count: two starts leave one entry, and the single end below removes it.
  first->markSDKUsageStarted();
  CHECK(defaults->arrayForKey(kKVTSDKUncaughtExceptionRunningSDKsKey)->size() == 1);
  first->markSDKUsageEnded();
  CHECK(defaults->arrayForKey(kKVTSDKUncaughtExceptionRunningSDKsKey)->empty());
  // The marks are written off this thread, later: before the directory goes.
  CHECK(defaults->synchronize());
}
