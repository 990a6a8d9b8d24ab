#pragma once

// What the session fetcher's tests share: the main bundle they run under (one that allows
// plain http, so that the fetcher's own insecure-request rule is what they see), pumping the
// main run loop until something happened, and a recorder of completion calls.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/oslog/system_log.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kvt_fetcher_test {

// Points the main bundle at a directory whose info allows arbitrary loads, and the fetcher's
// user defaults at a file in it. Call it before the first fetch of the process (the fetcher
// reads both once).
void UseTestMainBundle();

// Runs the main run loop until `done` answers true (checked after each pass) or `seconds`
// passed; returns the last answer.
bool PumpMainUntil(const std::function<bool()>& done, double seconds = 20);
// Runs the main run loop for `seconds`: for checks that something does not happen.
void PumpMainFor(double seconds);

// While it lives, the lines the engine logs (a reply reader's "Needed %zu bytes, only %zu left")
// are kept here instead of going to standard error. One at a time.
class QuietLog {
 public:
  QuietLog();
  ~QuietLog();
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
  // Printed whole by a failed check.
  platform::oslog::Messages lines() const;
};

// Collects the completion calls of a fetcher.
struct Completions {
  struct Call {
    std::shared_ptr<platform::foundation::Data> data;
    std::optional<platform::foundation::Error> error;
    bool onMainThread = false;
  };

  KVTx_HBXSessionFetcher::CompletionHandler handler();
  std::vector<Call> calls() const;
  size_t count() const;
  // The data of the first call as text ("" without data).
  std::string body() const;
  std::optional<platform::foundation::Error> error() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<Call> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kvt_fetcher_test
