/*
 * Keeps engine log lines in memory, gives the tests a temporary main bundle, turns the main run
 * loop under a deadline and records completion calls. Log lines go to one process-wide list behind
 * a mutex, which constructing a QuietLog empties. A Completions instead owns a state block that
 * its handlers share, so calls may arrive on any thread while the test thread reads. A test
 * usually sets up the bundle, starts a fetch with handler(), pumps the main loop until count()
 * changes and then looks at body() or error().
 */
#include "network/fetcher/fetcher_test_support.h"

#include "base/report_error.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace kvt_fetcher_test {

namespace {

std::mutex& LoggedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string>& Logged() {
  static std::vector<std::string> lines;
  return lines;
}

// A report hook receives nothing but the line, so it reaches the list through the process-wide
// accessors above.
void KeepLine(const char* line) {
  std::lock_guard<std::mutex> lock(LoggedMutex());
  Logged().emplace_back(line);
}

}  // namespace

QuietLog::QuietLog() {
  {
    // Emptied in its own scope before the hooks go in: the lock is free again by the time a report
    // can call KeepLine, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(LoggedMutex());
    Logged().clear();
  }
  KVTx_base::SetReportHooks({nullptr, &KeepLine});
}

QuietLog::~QuietLog() {
  // Puts in default hooks, not the ones that were set before; the kept lines stay until the next
  // QuietLog is constructed.
  KVTx_base::SetReportHooks({});
}

platform::oslog::Messages QuietLog::lines() const {
  std::lock_guard<std::mutex> lock(LoggedMutex());
  return platform::oslog::Messages(Logged().begin(), Logged().end());
}

void UseTestMainBundle() {
  // The static initialiser runs the set-up once per process, even with concurrent callers; a
  // failed attempt is remembered as false and not repeated.
  static const bool done = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kvt-fetcher-bundle-XXXXXX").native();
    // mkdtemp replaces the X's in place, so from here on `pattern` is the path of the new
    // directory.
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the bundle path is set.
    std::ofstream(std::filesystem::path(pattern) / "Info.strings")
        << "\"BundleIdentifier\" = \"com.kvt.fetcher-test\";\n"
        << "\"CFBundleShortVersionString\" = \"1.0\";\n"
        << "\"NSAppTransportSecurity.NSAllowsArbitraryLoads\" = \"YES\";\n";
    platform::foundation::Bundle::setMainBundlePath(pattern);
    // Background fetches persist their identifiers: into the test's own defaults file.
    KVTx_HBXSessionFetcher::setFetcherUserDefaultsFactory([pattern] {
      // The defaults directory is a global setting, so it is switched just for the creation and
      // then put back.
      const auto previous = platform::foundation::UserDefaults::directory();
      platform::foundation::UserDefaults::setDirectory(pattern);
      auto defaults = platform::foundation::UserDefaults::initWithSuiteName("fetcher");
      platform::foundation::UserDefaults::setDirectory(previous);
      return defaults;
    });
    return true;
  }();
  (void)done;
}

// The condition is asked before the first pass, so one that already holds returns true without
// running the loop, even with zero seconds.
bool PumpMainUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = platform::foundation::DeadlineAfter(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(seconds)));
  auto loop = platform::foundation::RunLoop::main();
  while (!done()) {
    if (platform::foundation::Clock::now() >= deadline) return done();
    // A pass gets 10 ms or the time left, whichever is shorter, so a condition that another thread
    // fulfils is noticed soon.
    loop->runOnce(
        std::min(deadline, platform::foundation::DeadlineAfter(std::chrono::milliseconds(10))));
  }
  return true;
}

void PumpMainFor(double seconds) {
  PumpMainUntil([] { return false; }, seconds);
}

KVTx_HBXSessionFetcher::CompletionHandler Completions::handler() {
  // The handler holds the state by shared_ptr, so a late call is still valid after the Completions
  // is gone.
  return [state = state_](std::shared_ptr<platform::foundation::Data> data,
                          std::optional<platform::foundation::Error> error) {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->calls.push_back(
        Call{std::move(data), std::move(error), platform::foundation::Thread::isMainThread()});
  };
}

std::vector<Completions::Call> Completions::calls() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->calls;
}

size_t Completions::count() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->calls.size();
}

std::string Completions::body() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->calls.empty() || state_->calls[0].data == nullptr) return "";
  return std::string(state_->calls[0].data->view());
}

std::optional<platform::foundation::Error> Completions::error() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // No call yet and a first call without an error both give nullopt; count() tells them apart.
  if (state_->calls.empty()) return std::nullopt;
  return state_->calls[0].error;
}

}  // namespace kvt_fetcher_test
