/*
 * Runs each scenario in a child process and searches what the child wrote to stderr, which keeps
 * its log lines and its process-wide record table apart from other tests.
 */
#include "corelib/synchronization/mutex.h"
#include "corelib/synchronization/synch_event.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

void NoOpInvariant(void*) {}

// Overlapping matches count too, because the search resumes one character after each hit.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST_CASE("a logged condition variable reports waits and signals, even with no waiter") {
  const auto child = kvt_testing::RunInChild([] {
    Mutex mu;
    CondVar cv;
    cv.EnableDebugLog("logged_cv");
    cv.Signal();
    cv.SignalAll();
    MutexLock l(&mu);
    // Nobody signals from here on, so the wait ends by its timeout, which is enough to post both
    // wait events.
    cv.WaitWithTimeout(&mu, Milliseconds(1));
  });
  REQUIRE(child.exited);
  // "Signal on " does not occur inside "SignalAll on ", so one event cannot pass for the other.
  for (const char* event : {"Signal on ", "SignalAll on ", "Wait on ", "Wait unblocked "}) {
    CAPTURE(event);
    CHECK(child.err.find(event) != std::string::npos);
  }
  CHECK(child.err.find("logged_cv") != std::string::npos);
}

TEST_CASE("too many debug records drop them all at once after one error line") {
  const auto child = kvt_testing::RunInChild([] {
    // Has to come first: EnableInvariantDebugging takes effect only while these checks are on.
    EnableMutexInvariantDebugging(true);
    // A record without logging keeps its mutex quiet...
    static Mutex quiet;
    quiet.EnableInvariantDebugging(NoOpInvariant, nullptr);
    quiet.lock();
    quiet.unlock();
    std::fprintf(stderr, "-- flood --\n");
    // ...until the table is flushed; then an object with the event bit and no record logs.
    static std::vector<CondVar> flood(100 * 1024);
    // The mutex's record made the count 1, so the last of these 102400 calls takes it to 102401,
    // over the limit, and flushes the table.
    for (CondVar& cv : flood) cv.EnableDebugLog(nullptr);
    std::fprintf(stderr, "-- after --\n");
    quiet.lock();
    quiet.unlock();
  });
  REQUIRE(child.exited);
  const std::string& err = child.err;
  const size_t flood = err.find("-- flood --");
  const size_t after = err.find("-- after --");
  REQUIRE(flood != std::string::npos);
  REQUIRE(after != std::string::npos);
  CHECK(err.substr(0, flood).find("Lock returning ") == std::string::npos);
  CHECK(Count(err, "Accumulated 102400 Mutex debug objects. If you see this in production, it "
                   "may mean that the production code accidentally calls "
                   "Mutex/CondVar::EnableDebugLog/EnableInvariantDebugging.") == 1);
  CHECK(err.substr(after).find("Lock returning ") != std::string::npos);
}

}  // namespace
}  // namespace KVTx_corex
