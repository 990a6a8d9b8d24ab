#include "corelib/scheduling/downcalls.h"
#include "corelib/synchronization/create_thread_identity.h"
#include "corelib/synchronization/per_thread_sem.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using KVTx_corex::Milliseconds;
using KVTx_corex::base_internal::ThreadIdentity;
using KVTx_corex::synchronization_internal::GetOrCreateCurrentThreadIdentity;
using KVTx_corex::synchronization_internal::KernelTimeout;

TEST_CASE("a thread's first wait gives it an identity and a timed-out wait leaves no trace") {
  std::thread([] {
    CHECK(KVTx_corex::base_internal::CurrentThreadIdentityIfPresent() == nullptr);
    // Nobody posts this thread, so false can only mean that the 5 ms ran out.
    CHECK_FALSE(KVTx_CorexInternalPerThreadSemWait(KernelTimeout(Milliseconds(5))));
    ThreadIdentity* identity = KVTx_corex::base_internal::CurrentThreadIdentityIfPresent();
    REQUIRE(identity != nullptr);
    // The wait sets this to at least 1 while it lasts; 0 tells the ticker that the thread is not
    // waiting.
    CHECK(identity->wait_start.load() == 0);
    CHECK_FALSE(identity->is_idle.load());
  }).join();
}

// A real handler is needed: the default action of SIGUSR1 ends the process, and an ignored signal
// would not interrupt nanosleep.
void IgnoreSignal(int) {}

TEST_CASE("a sleep lasts its full duration even when signals interrupt it") {
  struct sigaction action = {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: nanosleep returns early
  struct sigaction previous;
  REQUIRE(sigaction(SIGUSR1, &action, &previous) == 0);

  std::atomic<int> blocked{0};
  std::atomic<bool> sleeping{false};
  std::atomic<bool> done{false};
  std::chrono::steady_clock::duration slept{};
  std::thread sleeper([&] {
    // The sleep raises this counter by one through the identity's pointer, which is how the main
    // thread can see it blocked.
    KVTx_corex::synchronization_internal::PerThreadSem::SetThreadBlockedCounter(&blocked);
    sleeping = true;
    const auto start = std::chrono::steady_clock::now();
    KVTx_CorexInternalSleepFor(Milliseconds(100));
    slept = std::chrono::steady_clock::now() - start;
    done = true;
  });
  while (!sleeping) std::this_thread::yield();
  bool counted = false;
  while (!done) {
    counted = counted || blocked.load() == 1;
    // The thread may end after done was read, but its handle stays valid until the join below.
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sleeper.join();
  sigaction(SIGUSR1, &previous, nullptr);
  // Ending the sleep at the first signal, instead of going on for the time left, would fall well
  // short of this.
  CHECK(slept >= std::chrono::milliseconds(100));
  CHECK(counted);
  CHECK(blocked.load() == 0);
}

// A stand-in scheduler that records what the downcalls ask of it.
struct RecordingDomain : KVTx_base::scheduling::Domain {
  void BeginScheduling(KVTx_base::scheduling::Schedulable*) override { ++begins; }
  // Naming s itself, of thread kind by default, ends the upward walk at once and makes the post
  // call Wake.
  KVTx_base::scheduling::Schedulable* SelectNext(KVTx_base::scheduling::Schedulable* s) override {
    return s;
  }
  bool Block(KVTx_base::scheduling::Schedulable*, KernelTimeout) override {
    ++blocks;
    return true;
  }
  bool Switch(KVTx_base::scheduling::Schedulable*, KVTx_base::scheduling::Schedulable*,
              KernelTimeout) override {
    return true;
  }
  void Wake(KVTx_base::scheduling::Schedulable*) override { ++wakes; }
  void ObservedBlocking(KVTx_base::scheduling::Schedulable*) override {}
  void ObservedRunning(KVTx_base::scheduling::Schedulable*) override {}
  int begins = 0;
  int blocks = 0;
  int wakes = 0;
};

TEST_CASE("a thread under a cooperative scheduler is posted through it, not its waiter") {
  RecordingDomain domain;
  KVTx_base::scheduling::Slot slot;
  slot.domain = &domain;
  KVTx_base::scheduling::Schedulable schedulable;
  schedulable.managing_slot = &slot;
  // The post takes this from -1 to 0, and the negative start is what gets the domain asked. From 0
  // to 1 the walk would stop before SelectNext and nothing would be woken.
  schedulable.runnable_count = -1;  // blocked
  std::thread([&] {
    ThreadIdentity* identity = GetOrCreateCurrentThreadIdentity();
    identity->schedulable = &schedulable;
    KVTx_CorexInternalPerThreadSemPost(identity);
    CHECK(domain.wakes == 1);
    CHECK(schedulable.runnable_count.load() == 0);
    // The waiter got nothing: a real wait would time out.
    identity->schedulable = nullptr;
    // Without a schedulable the wait uses the thread's own waiter; a post that had gone there
    // would make this return true.
    CHECK_FALSE(KVTx_CorexInternalPerThreadSemWait(KernelTimeout(Milliseconds(1))));
  }).join();
}

// One deferred call: appends its value to its thread's record.
struct Deferred {
  std::vector<int>* record;
  int value;
};
void RecordDeferred(void* arg) {
  auto* d = static_cast<Deferred*>(arg);
  d->record->push_back(d->value);
}

// A scheduler whose choice of the next schedulable asks for two calls, which must wait until
// the scheduling code is left.
struct DeferringDomain : RecordingDomain {
  // Runs while the walk has the thread marked as in scheduling code, so both calls are queued.
  // They run before Post returns. The null answer means that nothing is woken.
  KVTx_base::scheduling::Schedulable* SelectNext(KVTx_base::scheduling::Schedulable*) override {
    KVTx_base::scheduling::Downcalls::RunWhenSchedulingAllowed(RecordDeferred, first);
    KVTx_base::scheduling::Downcalls::RunWhenSchedulingAllowed(RecordDeferred, second);
    // Holds only what earlier rounds recorded, two values each: round 0 sees 0 and round 49 sees
    // 98.
    seen_inside = first->record->size();
    return nullptr;
  }
  Deferred* first = nullptr;
  Deferred* second = nullptr;
  size_t seen_inside = 0;
};

TEST_CASE("calls asked for inside scheduling code run on leaving it, newest first, per thread") {
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &right] {
      // Without an identity there is no state to mark, and the calls would run at once inside
      // SelectNext.
      GetOrCreateCurrentThreadIdentity();
      std::vector<int> record;
      Deferred first{&record, 10 * t + 1};
      Deferred second{&record, 10 * t + 2};
      DeferringDomain domain;
      domain.first = &first;
      domain.second = &second;
      KVTx_base::scheduling::Slot slot;
      slot.domain = &domain;
      // Each round needs a schedulable that starts at -1 again, or the post would not reach the
      // domain.
      for (int round = 0; round < 50; ++round) {
        KVTx_base::scheduling::Schedulable schedulable;
        schedulable.managing_slot = &slot;
        schedulable.runnable_count = -1;
        KVTx_base::scheduling::Downcalls::Post(&schedulable);
      }
      // Outside scheduling code a call runs at once.
      Deferred now{&record, 10 * t + 3};
      KVTx_base::scheduling::Downcalls::RunWhenSchedulingAllowed(RecordDeferred, &now);
      std::vector<int> want;
      for (int round = 0; round < 50; ++round) {
        // The later call heads the list and so runs first. Thread 1 expects 12, 11 fifty times and
        // then 13; a value from another thread's list would show by its tens.
        want.push_back(10 * t + 2);
        want.push_back(10 * t + 1);
      }
      want.push_back(10 * t + 3);
      if (record == want && domain.seen_inside == 98) right.fetch_add(1);
    });
  }
  for (std::thread& thread : threads) thread.join();
  CHECK(right.load() == 4);
}

TEST_CASE("rescheduling a thread whose schedulable has no slot is fatal") {
  // A schedulable starts with the null slot, and the check fires before the slot's missing domain
  // is used.
  KVT_CHECK_DEATH(
      {
        KVTx_base::scheduling::Schedulable orphan;
        GetOrCreateCurrentThreadIdentity()->schedulable = &orphan;
        KVTx_base::scheduling::Downcalls::UserSchedule(false, KernelTimeout::Never());
      },
      "[downcalls : 518] RAW: Check prev->managing_slot != Slot::NullSlot() failed: Attempt to "
      "reschedule without a slot");
}

TEST_CASE("a wake-up without a matching block is fatal") {
  // The count is 0 here, while the check wants it below -1073741824. DomainObservedBlocking would
  // have taken it from 0 to -2147483646.
  KVT_CHECK_DEATH(
      {
        KVTx_base::scheduling::Schedulable awake;
        KVTx_base::scheduling::Downcalls::DomainObservedWakeup(&awake);
      },
      "[downcalls : 619] RAW: Check woken->runnable_count.load(std::memory_order_relaxed) < "
      "kSynchronizeBlockMinCount failed: unmatched DomainObservedWakeup()");
}

TEST_CASE("the rescheduling hooks raise and restore the disable depth") {
  std::thread([] {
    CHECK(__orbano_disable_rescheduling() == 0);  // no identity yet
    ThreadIdentity* identity = GetOrCreateCurrentThreadIdentity();
    const int disabled = __orbano_disable_rescheduling();
    // The result goes back to the enabling hook, so that only a call that raised the depth lowers
    // it.
    CHECK(disabled == 1);
    CHECK(identity->scheduling_disable_depth == 1);
    __orbano_enable_rescheduling(disabled);
    CHECK(identity->scheduling_disable_depth == 0);
    __orbano_cxa_guard_acquire_begin();
    CHECK(identity->static_guard_depth == 1);
    // With no schedulable the blocking region is not entered, so this changes nothing; the guard
    // depth drops only at release.
    __orbano_cxa_guard_acquire_end();
    __orbano_cxa_guard_release_end();
    CHECK(identity->static_guard_depth == 0);
    CHECK(thread::KVTx_InternalGetCurrentFiberName().empty());
  }).join();
}

}  // namespace
