/*
 * Tests the spin lock from its arithmetic up to its behaviour between threads. The first cases
 * call the wait encoding and the delay schedule directly with fixed numbers; the later ones take
 * real locks and look at lost updates, try_lock, the profiler and the scheduling-disable depth.
 * The profiler case runs in a child process, since only the first registration counts and it lasts
 * as long as the process.
 */
#include "corelib/base/spinlock.h"
#include "corelib/base/spinlock_wait.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace KVTx_corex::base_internal {
namespace {

TEST_CASE("spin lock wait times encode to a non-zero field and decode to cycles") {
  struct Case {
    int64_t start, end;
    uint32_t encoded;
  };
  // The difference is shifted right by 7 and then left by 3 to clear the flag bits: 7 * 128 + 5 =
  // 901 becomes 7, then 56. One unit would give 8, the sleeper mark, and is therefore raised to
  // 16.
  const Case cases[] = {
      {0, 0, 8},                          // no measurable wait: a bare sleeper mark
      {1000, 1127, 8},                    // below one unit of 128 cycles
      {0, 128, 16},                       // exactly one unit would read as the sleeper mark
      {0, 256, 16},                       // two units
      {0, 7 * 128 + 5, 56},               // low bits dropped
      {0, int64_t{1} << 40, 0xFFFFFFF8},  // clamped to the largest field
  };
  for (const Case& c : cases) {
    CAPTURE(c.end - c.start);
    CHECK(SpinLock::EncodeWaitCycles(c.start, c.end) == c.encoded);
  }
  CHECK(SpinLock::DecodeWaitCycles(16) == 256);
  // The low three bits are lock flags, not wait time, so setting them must not change the result.
  CHECK(SpinLock::DecodeWaitCycles(16 | 7) == 256);
  CHECK(SpinLock::DecodeWaitCycles(0xFFFFFFF8) == int64_t{0xFFFFFFF8} << 4);
}

TEST_CASE("spin lock delays grow every eight loops and stay within twice the base") {
  struct Case {
    int loop;
    int low;
  };
  // The base is 131072 shifted left by loop / 8, with the loop capped at 32: loop 31 shifts by 3,
  // loops 32 and 40 by 4. -1 turns into a huge unsigned number and meets the same cap.
  const Case cases[] = {{0, 131072},   {2, 131072},   {7, 131072},   {8, 262144},
                        {31, 1048576}, {32, 2097152}, {40, 2097152}, {-1, 2097152}};
  for (const Case& c : cases) {
    CAPTURE(c.loop);
    for (int i = 0; i < 50; ++i) {
      const int d = SpinLockSuggestedDelayNS(c.loop);
      CHECK(d >= c.low);
      // The random part fills only bits below the base, a power of two, so the sum stays under
      // twice the base.
      CHECK(d <= 2 * c.low - 1);
    }
  }
}

TEST_CASE("spin lock excludes: concurrent increments under it are never lost") {
  for (const SchedulingMode mode : {kScheduleKernelOnly, kScheduleCooperativeAndKernel}) {
    CAPTURE(mode);
    SpinLock lock(mode);
    // Deliberately not atomic: only the lock keeps two threads from reading the same old value,
    // which would leave the total below 80000.
    long counter = 0;
    constexpr int kThreads = 4;
    constexpr int kIterations = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kIterations; ++i) {
          SpinLockHolder h(&lock);
          counter = counter + 1;
        }
      });
    }
    for (auto& t : threads) t.join();
    CHECK(counter == long{kThreads} * kIterations);
    CHECK_FALSE(lock.IsHeld());
  }
}

// Lock state crosses threads here, which the static analysis cannot follow.
bool TryLockElsewhere(SpinLock* lock) NO_THREAD_SAFETY_ANALYSIS {
  bool taken = false;
  std::thread([&]() NO_THREAD_SAFETY_ANALYSIS {
    taken = lock->try_lock();
    // Released by the thread that took it, because a kernel-only lock may have raised that
    // thread's own scheduling-disable depth.
    if (taken) lock->unlock();
  }).join();
  return taken;
}

void CheckTryLock() NO_THREAD_SAFETY_ANALYSIS {
  SpinLock lock;
  REQUIRE(lock.try_lock());
  CHECK_FALSE(TryLockElsewhere(&lock));
  lock.unlock();
  CHECK(TryLockElsewhere(&lock));
}

TEST_CASE("try_lock fails on a held spin lock and succeeds once it is free") {
  CheckTryLock();
}

// The profiler is a plain function pointer and cannot capture, so it leaves its findings in
// globals, which the child prints for the parent to parse.
const void* profiled_lock = nullptr;
int64_t profiled_cycles = 0;
int profiled_calls = 0;

void RecordProfile(const void* lock, int64_t wait_cycles) {
  profiled_lock = lock;
  profiled_cycles = wait_cycles;
  ++profiled_calls;
}
void OtherProfiler(const void*, int64_t) {
  std::printf("second profiler ran\n");
}

TEST_CASE("a contended acquisition reports its wait to the first registered profiler") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterSpinLockProfiler(RecordProfile);
    RegisterSpinLockProfiler(OtherProfiler);
    SpinLock lock;
    lock.lock();
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
      waiting = true;
      lock.lock();
      lock.unlock();
    });
    while (!waiting) std::this_thread::yield();
    // Long against a loaded machine's time slices, which may delay the waiter's first try.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lock.unlock();  // wakes the sleeper; its own wait is not ours to report
    // The waiter's unlock calls the profiler, so the globals are complete only after the join.
    waiter.join();
    std::printf("calls=%d same=%d cycles=%lld\n", profiled_calls, profiled_lock == &lock,
                static_cast<long long>(profiled_cycles));
  });
  REQUIRE(child.exited);
  int calls = 0, same = 0;
  long long cycles = 0;
  REQUIRE(std::sscanf(child.out.c_str(), "calls=%d same=%d cycles=%lld", &calls, &same, &cycles) ==
          3);
  // Two unlocks but one report: the main thread's word holds just the sleeper mark, while the
  // waiter stored its encoded wait when it took the lock.
  CHECK(calls == 1);
  CHECK(same == 1);
  CHECK(cycles >= 20 * 1000 * 1000);  // at least 20 ms of the 300 ms hold, in nanoseconds
  CHECK(child.out.find("second profiler") == std::string::npos);
}

TEST_CASE("a non-cooperative spin lock disables rescheduling while held") {
  ThreadIdentity* identity = nullptr;
  // A thread of its own keeps the test runner's thread free of this identity.
  std::thread([&] {
    alignas(ThreadIdentity) static unsigned char storage[sizeof(ThreadIdentity)];
    identity = reinterpret_cast<ThreadIdentity*>(storage);
    identity->scheduling_disable_depth = 0;
    SetCurrentThreadIdentity(identity, [](void*) {});

    SpinLock kernel_only;
    SpinLock cooperative(kScheduleCooperativeAndKernel);
    kernel_only.lock();
    CHECK(identity->scheduling_disable_depth == 1);
    cooperative.lock();
    // The cooperative lock leaves the depth alone, so it stays at the 1 raised by the kernel-only
    // lock.
    CHECK(identity->scheduling_disable_depth == 1);
    cooperative.unlock();
    kernel_only.unlock();
    CHECK(identity->scheduling_disable_depth == 0);
    ClearCurrentThreadIdentity();
  }).join();
}

}  // namespace
}  // namespace KVTx_corex::base_internal
