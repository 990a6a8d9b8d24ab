#include "platform/uikit/application.h"
#include "sdk/app/application_state.h"
#include "sdk/app/foreground_dispatch_queue.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using platform::dispatch::Queue;
using platform::uikit::Application;
using platform::uikit::ApplicationState;
using namespace std::chrono_literals;

// Puts the shared application in a state for one test and makes it active again afterwards.
class AppState {
 public:
  explicit AppState(ApplicationState state) { set(state); }
  ~AppState() { set(ApplicationState::kActive); }
  void set(ApplicationState state) { Application::sharedApplication()->setApplicationState(state); }
};

// True once `done` holds, false if it still does not after two seconds.
template <typename F>
bool Eventually(F&& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Long enough for a queue that runs blocks to have started one.
void Settle() {
  std::this_thread::sleep_for(50ms);
}

// A gate that blocks wait until it opens.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST_CASE("a queue made in the background runs nothing until the application is active") {
  for (int64_t policy : {0, 1}) {
    CAPTURE(policy);
    AppState app(ApplicationState::kBackground);
    auto fg = KVTForegroundDispatchQueue::initWithName("test.fg", policy);
    CHECK(fg->isSuspended());
    std::atomic<int> ran = 0;
    fg->performBlock([&] { ++ran; });
    Settle();
    CHECK(ran == 0);
    app.set(ApplicationState::kActive);
    CHECK(Eventually([&] { return ran == 1; }));
    CHECK_FALSE(fg->isSuspended());
  }
}

TEST_CASE("emptying before the pause runs what was queued, later blocks wait for the foreground") {
  AppState app(ApplicationState::kActive);
  auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.empty", 0);
  std::atomic<int> before = 0;
  for (int i = 0; i < 3; ++i) {
    fg->performBlock([&] {
      std::this_thread::sleep_for(20ms);
      ++before;
    });
  }
  // Entering the background returns once the queued blocks have run.
  app.set(ApplicationState::kBackground);
  CHECK(before == 3);
  CHECK(fg->isSuspended());
  std::atomic<bool> after = false;
  fg->performBlock([&] { after = true; });
  Settle();
  CHECK_FALSE(after);
  app.set(ApplicationState::kActive);
  CHECK(Eventually([&] { return after.load(); }));
}

TEST_CASE("pausing at once holds back queued blocks that have not started") {
  AppState app(ApplicationState::kActive);
  auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.pause", 1);
  Gate gate;
  std::atomic<bool> first = false;
  std::atomic<bool> second = false;
  // A barrier that waits on the gate keeps the next block queued but not started.
  fg->queue()->barrierAsync([&] {
    gate.wait();
    first = true;
  });
  fg->performBlock([&] { second = true; });
  app.set(ApplicationState::kBackground);
  gate.open();
  CHECK(Eventually([&] { return first.load(); }));
  Settle();
  CHECK_FALSE(second);
  app.set(ApplicationState::kActive);
  CHECK(Eventually([&] { return second.load(); }));
}

TEST_CASE("other policies keep running in the background") {
  AppState app(ApplicationState::kActive);
  auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.always", 7);
  app.set(ApplicationState::kBackground);
  CHECK_FALSE(fg->isSuspended());
  std::atomic<bool> ran = false;
  fg->performBlock([&] { ran = true; });
  CHECK(Eventually([&] { return ran.load(); }));
}

TEST_CASE("misuse is reported and changes nothing") {
  AppState app(ApplicationState::kActive);
  auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.misuse", 1);
  const std::string label = fg->description();
  CHECK(label.starts_with("KVTForegroundDispatchQueue 0x"));
  CHECK(label.ends_with(": test.fg.misuse suspended: NO"));
  // Reports are written only outside tests: the calls run in a child.
  const auto child = kvt_testing::RunInChild([&] {
    fg->resume();
    fg->pause();
    fg->pause();
    fg->empty();
    fg->emptyThenPause();
  });
  CHECK(child.exit_code == 0);
  const std::string suspended = label.substr(0, label.size() - 2) + "YES";
  CHECK(child.err.find("Error: Tried to resume queue that wasn't suspended " + label) !=
        std::string::npos);
  CHECK(child.err.find("Error: Attempt to pause queue while suspended " + suspended) !=
        std::string::npos);
  CHECK(child.err.find("Error: Attempt to empty queue while suspended " + suspended) !=
        std::string::npos);
  CHECK(child.err.find("Error: Attempt to emptyThenPause queue while suspended " + suspended) !=
        std::string::npos);
  // Here the queue was never paused, and still runs.
  CHECK_FALSE(fg->isSuspended());
  std::atomic<bool> ran = false;
  fg->performBlock([&] { ran = true; });
  fg->empty();
  CHECK(ran);
}

TEST_CASE("dropping a paused queue resumes it, so its blocks still run") {
  AppState app(ApplicationState::kBackground);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  {
    auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.drop", 1);
    fg->performBlock([ran] { *ran = true; });
  }
  CHECK(Eventually([&] { return ran->load(); }));
}

TEST_CASE("the paused flag may be read on any thread while notifications change it") {
  AppState app(ApplicationState::kActive);
  auto fg = KVTForegroundDispatchQueue::initWithName("test.fg.race", 0);
  std::atomic<bool> stop = false;
  std::atomic<int> submitted = 0;
  std::atomic<int> ran = 0;
  std::atomic<int> unreadable = 0;
  // Blocks wait while the queue is paused, and each pause first runs all those before it: on a
  // loaded machine a reader that queued one block a turn outran the toggles, and the queue grew
  // by gigabytes. The reader queues a bounded number and goes on reading.
  constexpr int kMaxBlocks = 10'000;
  std::thread reader([&] {
    while (!stop) {
      const std::string text = fg->description();
      if (!text.ends_with(fg->isSuspended() ? "YES" : "NO") && !text.ends_with("YES") &&
          !text.ends_with("NO")) {
        ++unreadable;
      }
      if (submitted < kMaxBlocks) {
        fg->performBlock([&] { ++ran; });
        ++submitted;
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 100; ++i) {
    app.set(i % 2 == 0 ? ApplicationState::kBackground : ApplicationState::kActive);
  }
  stop = true;
  reader.join();
  app.set(ApplicationState::kActive);
  CHECK_FALSE(fg->isSuspended());
  fg->empty();
  CHECK(ran == submitted);
  CHECK(unreadable == 0);
}

class Reporter final : public KVTApplicationStateReporter {
 public:
  bool isApplicationStatePending() const override { return pending; }
  std::atomic<bool> pending = false;
};

TEST_CASE("a reporter that says the state is pending keeps the application out of the background") {
  AppState app(ApplicationState::kBackground);
  CHECK(KVTIsApplicationInBackground());
  auto reporter = std::make_shared<Reporter>();
  KVTSetApplicationStateReporter(reporter);
  CHECK(KVTIsApplicationInBackground());
  reporter->pending = true;
  CHECK_FALSE(KVTIsApplicationInBackground());
  // Held weakly: once the host drops it, it no longer counts.
  reporter.reset();
  CHECK(KVTIsApplicationInBackground());
  app.set(ApplicationState::kInactive);
  CHECK_FALSE(KVTIsApplicationInBackground());
  CHECK(KVTIsApplicationStateInBackground(ApplicationState::kBackground));
  CHECK_FALSE(KVTIsApplicationStateInBackground(ApplicationState::kActive));
  // Another application object is asked for its own state.
  Application::sharedApplication()->setApplicationState(ApplicationState::kActive);
  auto other = std::make_shared<Application>();
  other->setApplicationState(ApplicationState::kBackground);
  CHECK(KVTIsApplicationInBackground(other.get()));
  KVTSetApplicationStateReporter({});
}

}  // namespace
