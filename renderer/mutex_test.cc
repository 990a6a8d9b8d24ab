/*
 * Checks that a lock survives signal interruptions, that creation carries on past a failing step,
 * and that relocking on one thread is refused without costing the outer holder its lock. The first
 * two tests install a FakeCalls table, steered through its static members; the third uses the
 * system's calls. In each, a ReportRecorder made before the Mutex collects the failure reports
 * that the checks compare.
 */
#include "renderer/mutex.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore {
namespace KVTx_base {
namespace {

using renderer::ReportRecorder;

// Replaces the POSIX calls for one test; each fake reads the failure it should give.
struct FakeCalls {
  // The state is static because the fakes are captureless lambdas turned into plain function
  // pointers, which have no object to read it from.
  static inline std::atomic<int> interruptions{0};
  static inline int fail_step = -1;  // 0-3: the creation step to fail with EINVAL
  static inline MutexCalls table = SystemMutexCalls();
  const MutexCalls* previous;

  FakeCalls() {
    interruptions = 0;
    fail_step = -1;
    table = SystemMutexCalls();
    table.mutex_lock = [](pthread_mutex_t* m) {
      if (interruptions.load() > 0) {
        interruptions.fetch_sub(1);
        return EINTR;
      }
      return pthread_mutex_lock(m);
    };
    // Each creation step really runs, so that the mutex works, and then claims to have failed.
    table.mutexattr_init = [](pthread_mutexattr_t* a) {
      const int real = pthread_mutexattr_init(a);
      return fail_step == 0 ? EINVAL : real;
    };
    table.mutexattr_settype = [](pthread_mutexattr_t* a, int t) {
      const int real = pthread_mutexattr_settype(a, t);
      return fail_step == 1 ? EINVAL : real;
    };
    table.mutex_init = [](pthread_mutex_t* m, const pthread_mutexattr_t* a) {
      const int real = pthread_mutex_init(m, a);
      return fail_step == 2 ? EINVAL : real;
    };
    table.mutexattr_destroy = [](pthread_mutexattr_t* a) {
      const int real = pthread_mutexattr_destroy(a);
      return fail_step == 3 ? EINVAL : real;
    };
    previous = SetMutexCallsForTesting(&table);
  }
  ~FakeCalls() { SetMutexCallsForTesting(previous); }
};

TEST_CASE("a lock interrupted by signals is retried without a report") {
  FakeCalls fake;
  ReportRecorder recorder;
  Mutex mutex;
  // Set after the FakeCalls constructor, which zeroes it. The fake lock answers EINTR at 3, 2 and
  // 1, then really locks at 0, so one MutexLock makes four calls.
  FakeCalls::interruptions = 3;
  {
    MutexLock lock(&mutex);
    CHECK(lock.locked());
  }
  CHECK(FakeCalls::interruptions == 0);
  CHECK_MESSAGE(recorder.reports().empty(), recorder.messages());
}

TEST_CASE("each failing creation step is reported and the others still run") {
  const char* const texts[] = {
      "Mutex pthread_mutexattr_init error: 22", "Mutex pthread_mutexattr_settype error: 22",
      "Mutex pthread_mutex_init error: 22", "Mutex pthread_mutexattr_destroy error: 22"};
  for (int step = 0; step < 4; ++step) {
    FakeCalls fake;
    FakeCalls::fail_step = step;
    ReportRecorder recorder;
    {
      // Destroyed before the messages are read, so a report from its destruction would also break
      // the exact match.
      Mutex mutex;
    }
    CAPTURE(step);
    CHECK(recorder.messages() == std::vector<std::string>{texts[step]});
  }
}

// Locks a mutex the caller already holds, which the analysis rightly forbids.
bool LockAgain(Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS {
  MutexLock inner(mutex);
  return inner.locked();
}

TEST_CASE("a second lock on the same thread is refused, and the outer holder keeps the mutex") {
  ReportRecorder recorder;
  Mutex mutex;
  std::atomic<bool> other_got_it{false};
  // Declared outside the block so that the join follows the release of outer; joining inside would
  // wait forever for a thread blocked on the mutex.
  std::thread other;
  {
    MutexLock outer(&mutex);
    CHECK(!LockAgain(&mutex));
    REQUIRE_MESSAGE(recorder.messages().size() == 1, recorder.messages());
    CHECK_MESSAGE(recorder.messages()[0] == "Mutex fncall error: " + std::to_string(EDEADLK),
                  recorder.messages());
    other = std::thread([&] {
      MutexLock lock(&mutex);
      other_got_it = true;
    });
    // Gives the other thread time to reach the lock. A slow start cannot fail the next check, as
    // the mutex is held either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CHECK(!other_got_it);
  }
  other.join();
  CHECK(other_got_it);
  CHECK_MESSAGE(recorder.messages().size() == 1, recorder.messages());
}

}  // namespace
}  // namespace KVTx_base
}  // namespace kvtcore
