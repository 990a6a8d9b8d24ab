/*
 * Runs Mutex, its scoped holders and Condition against real threads: exclusion, reader and writer
 * queueing, conditional waits, misuse, debug logging, invariants and profiling hooks. Blocking is
 * observed from outside, either by LockableElsewhere probing the lock from a fresh thread or by
 * Eventually polling a predicate, while short sleeps give a started thread time to reach the
 * queue. Checks on shared results mostly come after the threads are joined. Misuse that must end
 * the process goes through KVT_CHECK_DEATH, and the logging, invariant and profiling tests run in
 * a child whose output is then compared.
 */
#include "corelib/synchronization/mutex.h"
#include "corelib/synchronization/notification.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace kvt_synchronization_mutex_test {

using std::chrono::milliseconds;

// Whether another thread could take the lock right now (taking and dropping it). Lock state
// that crosses threads is beyond the static analysis.
bool LockableElsewhere(Mutex* mu, bool shared) NO_THREAD_SAFETY_ANALYSIS {
  bool got = false;
  // The probe needs a thread of its own, since the caller may be holding the lock itself. Joining
  // before the return makes the plain bool readable without an atomic.
  std::thread([&]() NO_THREAD_SAFETY_ANALYSIS {
    got = shared ? mu->try_lock_shared() : mu->try_lock();
    if (got) {
      if (shared) {
        mu->unlock_shared();
      } else {
        mu->unlock();
      }
    }
  }).join();
  return got;
}

// Waits (briefly sleeping) until pred() holds; false after about five seconds.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(milliseconds(1));
  }
  // The predicate may have come true during the last sleep, so it gets one more look before the
  // wait is given up.
  return pred();
}

TEST_CASE("many threads hammering one lock lose no update") {
  Mutex mu;
  long counter = 0;  // guarded by mu
  constexpr int kThreads = 8;
  constexpr int kIterations = 4000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations; ++i) {
        // The thread number staggers the cases, so different ways of locking compete at the same
        // time: thread 5 at i = 2 takes 7 % 4 = 3, the reader branch, while thread 6 at i = 2
        // takes 0. Each case must add exactly one to the counter, or the final total is off.
        switch ((t + i) % 4) {
        case 0: {
          MutexLock l(&mu);
          ++counter;
          break;
        }
        case 1:
          if (mu.try_lock()) {
            ++counter;
            mu.unlock();
          } else {
            // A failed try_lock falls back to a blocking lock, so the iteration still counts.
            MutexLock l(&mu);
            ++counter;
          }
          break;
        case 2:
          // The condition holds from the start, so this takes the conditional path but behaves
          // like a plain lock, and needs the same explicit unlock.
          mu.LockWhen(Condition::kTrue);
          ++counter;
          mu.unlock();
          break;
        default: {
          {
            // Readers in between must never block the writers for good.
            ReaderMutexLock r(&mu);
            CHECK(counter >= 0);
          }
          // The inner braces have already dropped the shared hold. Asking for the exclusive lock
          // while still a reader would make the thread wait for itself.
          MutexLock l(&mu);
          ++counter;
          break;
        }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  MutexLock l(&mu);
  // 8 threads times 4000 rounds gives 32000; a smaller number means two increments overlapped.
  CHECK(counter == long{kThreads} * kIterations);
}

TEST_CASE("readers share the lock and writers exclude everyone") {
  Mutex mu;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> max_readers{0};
  std::atomic<bool> violation{false};
  std::atomic<bool> stop{false};
  constexpr int kReaders = 4;

  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      while (!stop) {
        ReaderMutexLock l(&mu);
        const int inside = readers_inside.fetch_add(1) + 1;
        int m = max_readers.load();
        // Raises the maximum without a lock. A failed exchange reloads m, so the loop ends as soon
        // as another reader has stored as much: with inside = 3 and m reloaded as 4 there is
        // nothing left to do.
        while (inside > m && !max_readers.compare_exchange_weak(m, inside)) {
        }
        if (writers_inside.load() != 0) violation = true;
        // Yielding while the shared hold lasts makes it likelier that readers overlap and that a
        // wrongly admitted writer is seen.
        std::this_thread::yield();
        readers_inside.fetch_sub(1);
      }
    });
  }
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        MutexLock l(&mu);
        // fetch_add returns the count before this writer, so anything but 0 means a second writer
        // is inside. The result goes into a flag that the main thread checks after joining.
        if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0) violation = true;
        writers_inside.fetch_sub(1);
      }
    });
  }
  // Readers must be able to hold the lock together: wait for proof of it.
  CHECK(Eventually([&] { return max_readers.load() >= 2; }));
  // The writers sit behind the four readers, at indices 4 and 5. They are joined while the readers
  // still loop, so they have to get through steady reader traffic; stop must come before the
  // readers are joined, or those joins would not return.
  for (size_t i = kReaders; i < threads.size(); ++i) threads[i].join();
  stop = true;
  for (int r = 0; r < kReaders; ++r) threads[static_cast<size_t>(r)].join();
  CHECK_FALSE(violation.load());
}

TEST_CASE("all readers can hold the lock at the same moment") {
  Mutex mu;
  constexpr int kReaders = 6;
  std::atomic<int> inside{0};
  std::atomic<bool> all_met{true};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      ReaderMutexLock l(&mu);
      // The count is never lowered, so a reader that polls late still sees 6 even after others
      // have left.
      inside.fetch_add(1);
      // Every reader stays until all are inside; exclusive readers would never meet.
      if (!Eventually([&] { return inside.load() == kReaders; })) all_met = false;
    });
  }
  for (auto& t : threads) t.join();
  CHECK(all_met.load());
}

TEST_CASE("a waiting writer blocks new readers") {
  Mutex mu;
  std::vector<int> order;  // guarded by mu
  mu.lock_shared();        // the first reader

  std::atomic<bool> writer_started{false};
  std::thread writer([&] {
    // Set before the lock call, so it proves only that the thread is running; the sleep after the
    // wait covers the step from there into the queue.
    writer_started = true;
    MutexLock l(&mu);
    order.push_back(1);
  });
  REQUIRE(Eventually([&] { return writer_started.load(); }));
  std::this_thread::sleep_for(milliseconds(50));  // let it queue behind the reader

  // A new reader may not join the first while the writer waits.
  CHECK_FALSE(LockableElsewhere(&mu, true));

  std::atomic<bool> reader_started{false};
  std::thread late_reader([&] {
    reader_started = true;
    ReaderMutexLock l(&mu);
    // This writes under a shared hold: the writer is kept out meanwhile, and the main thread reads
    // order only after joining both threads.
    order.push_back(2);
  });
  REQUIRE(Eventually([&] { return reader_started.load(); }));
  std::this_thread::sleep_for(milliseconds(20));
  // Until here the first reader's hold keeps the writer waiting, and the waiting writer keeps the
  // late reader out. Letting go frees the writer first, which gives 1 before 2.
  mu.unlock_shared();
  writer.join();
  late_reader.join();
  MutexLock l(&mu);
  CHECK(order == std::vector<int>{1, 2});
}

TEST_CASE("blocked writers of equal priority get the lock in arrival order") {
  Mutex mu;
  std::vector<int> order;  // guarded by mu
  // Held while the writers start, so that all four have to queue.
  mu.lock();
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    // A fresh flag for each writer, captured by reference. The spin below keeps this iteration
    // alive until the thread has set it, which is its last use; i is captured by value because the
    // loop goes on changing it.
    std::atomic<bool> started{false};
    writers.emplace_back([&, i] {
      started = true;
      MutexLock l(&mu);
      order.push_back(i);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(30));  // queued before the next one arrives
  }
  mu.unlock();
  for (auto& t : writers) t.join();
  MutexLock l(&mu);
  CHECK(order == std::vector<int>{0, 1, 2, 3});
}

TEST_CASE("LockWhen waits for its condition and a passed deadline returns false holding the lock") {
  Mutex mu;
  bool ready = false;  // guarded by mu

  SUBCASE("condition never true") {
    // The deadline passed a second ago and ready is false, so this gives up waiting but still
    // takes the lock. The result tells only whether the condition held; the caller has to unlock
    // in both cases.
    const bool in_time = mu.LockWhenWithDeadline(Condition(&ready), Now() - Seconds(1));
    CHECK_FALSE(in_time);
    mu.AssertHeld();
    CHECK_FALSE(LockableElsewhere(&mu, false));
    mu.unlock();

    CHECK_FALSE(mu.LockWhenWithTimeout(Condition(&ready), Milliseconds(20)));
    mu.AssertHeld();
    mu.unlock();
    // The reader variant times out holding the lock in shared mode, so it is released with
    // unlock_shared.
    CHECK_FALSE(mu.ReaderLockWhenWithTimeout(Condition(&ready), Milliseconds(5)));
    mu.AssertReaderHeld();
    mu.unlock_shared();
  }
  SUBCASE("condition made true by another thread") {
    std::thread setter([&] {
      std::this_thread::sleep_for(milliseconds(20));
      MutexLock l(&mu);
      ready = true;
    });
    // The setter needs about 20 ms; the 30 second limit leaves room for a slow machine and is not
    // expected to run out.
    CHECK(mu.LockWhenWithTimeout(Condition(&ready), Seconds(30)));
    CHECK(ready);
    mu.unlock();
    setter.join();
  }
}

// Offers one const and one non-const predicate, so that conditions are built from both kinds of
// method pointer.
struct Counter {
  int value = 0;
  bool AtLeastThree() const { return value >= 3; }
  bool IsZero() { return value == 0; }
};

bool IsEven(int* v) {
  return *v % 2 == 0;
}

TEST_CASE("Await releases the lock until the condition holds") {
  Mutex mu;
  Counter c;  // guarded by mu
  std::vector<std::thread> bumpers;
  for (int i = 0; i < 3; ++i) {
    bumpers.emplace_back([&] {
      std::this_thread::sleep_for(milliseconds(5));
      MutexLock l(&mu);
      ++c.value;
    });
  }
  {
    MutexLock l(&mu);
    // The wait has to give up mu, or the bumpers could never lock it and value would stay below 3.
    // The three of them add one each, so 3 is also the final value.
    mu.Await(Condition(&c, &Counter::AtLeastThree));
    CHECK(c.value == 3);
    // Timed out: false, with the lock held again.
    CHECK_FALSE(mu.AwaitWithTimeout(Condition(&c, &Counter::IsZero), Milliseconds(20)));
    mu.AssertHeld();
    // The deadline is already past, yet the result is true: a condition that holds outweighs an
    // expired deadline.
    CHECK(mu.AwaitWithDeadline(Condition(&c, &Counter::AtLeastThree), Now() - Seconds(1)));
  }
  for (auto& t : bumpers) t.join();

  // A reader can wait too.
  int even = 1;
  std::thread make_even([&] {
    std::this_thread::sleep_for(milliseconds(10));
    MutexLock l(&mu);
    even = 2;
  });
  // Await also works from a shared hold. It lets go so that make_even can lock exclusively, then
  // returns with the shared hold restored, hence unlock_shared. If make_even ran first, the
  // condition already holds and the test passes just the same.
  mu.lock_shared();
  mu.Await(Condition(&IsEven, &even));
  CHECK(even == 2);
  mu.unlock_shared();
  make_even.join();
}

bool AlwaysFalse(void*) {
  return false;
}

TEST_CASE("conditions evaluate their callback and compare by callback and argument") {
  bool flag = false;
  int number = 4;
  Counter counter;
  const Condition from_bool(&flag);
  const Condition from_function(&IsEven, &number);
  const Condition from_void(&AlwaysFalse, nullptr);
  const Condition from_method(&counter, &Counter::IsZero);
  const Condition from_const_method(static_cast<const Counter*>(&counter), &Counter::AtLeastThree);
  CHECK_FALSE(from_bool.Eval());
  // The condition keeps the flag's address, so the new value shows at the next Eval without
  // building the condition again.
  flag = true;
  CHECK(from_bool.Eval());
  CHECK(from_function.Eval());
  CHECK_FALSE(from_void.Eval());
  CHECK(from_method.Eval());
  CHECK_FALSE(from_const_method.Eval());
  CHECK(Condition::kTrue.Eval());

  CHECK(Condition::GuaranteedEqual(nullptr, nullptr));
  CHECK_FALSE(Condition::GuaranteedEqual(&from_bool, nullptr));
  CHECK(Condition::GuaranteedEqual(&from_bool, &from_bool));
  const Condition same_bool(&flag);
  CHECK(Condition::GuaranteedEqual(&from_bool, &same_bool));
  // Holds the same value as flag, so the inequality below can come only from the different
  // address.
  bool other_flag = true;
  const Condition other_bool(&other_flag);
  CHECK_FALSE(Condition::GuaranteedEqual(&from_bool, &other_bool));
  const Condition same_method(&counter, &Counter::IsZero);
  CHECK(Condition::GuaranteedEqual(&from_method, &same_method));
  // Same object but different methods, so the two are not equal.
  CHECK_FALSE(Condition::GuaranteedEqual(&from_method, &from_const_method));
}

void CheckTryLocks() NO_THREAD_SAFETY_ANALYSIS {
  Mutex mu;
  REQUIRE(mu.try_lock());
  CHECK_FALSE(LockableElsewhere(&mu, true));
  mu.unlock();
  // One thread takes two shared holds, and each needs its own unlock_shared. While they last,
  // another reader gets in and a writer does not.
  REQUIRE(mu.try_lock_shared());
  REQUIRE(mu.try_lock_shared());  // readers share
  CHECK(LockableElsewhere(&mu, true));
  CHECK_FALSE(LockableElsewhere(&mu, false));
  mu.unlock_shared();
  mu.unlock_shared();
  CHECK(LockableElsewhere(&mu, false));
}

TEST_CASE("try_lock and try_lock_shared never wait") {
  CheckTryLocks();
}

TEST_CASE("a releasable lock unlocks once, early or at scope end") {
  Mutex mu;
  {
    ReleasableMutexLock l(&mu);
    // Gives the lock up while l is still in scope. The destructor must then leave the mutex alone,
    // since unlocking an unheld mutex is fatal, as UnlockUnheld shows.
    l.Release();
    CHECK(LockableElsewhere(&mu, false));
  }
  {
    ReleasableMutexLock l(&mu);
  }
  CHECK(LockableElsewhere(&mu, false));
}

// Each of these misuses the lock on purpose, which the static analysis rightly rejects.
void UnlockUnheld() NO_THREAD_SAFETY_ANALYSIS {
  Mutex mu;
  mu.unlock();
}
void ReaderUnlockUnheld() NO_THREAD_SAFETY_ANALYSIS {
  Mutex mu;
  mu.unlock_shared();
}
void AssertUnheld(bool reader) {
  Mutex mu;
  // The name set here is what the reader case looks for in the death message.
  mu.EnableDebugLog("the_table_lock");
  if (reader) {
    mu.AssertReaderHeld();
  } else {
    mu.AssertHeld();
  }
}
void ReleaseTwice() NO_THREAD_SAFETY_ANALYSIS {
  Mutex mu;
  ReleasableMutexLock l(&mu);
  l.Release();
  l.Release();
}

TEST_CASE("misuse of a mutex dies with a message naming it") {
  // Both kinds of unlock expect the same read lock wording, even the exclusive one. A pattern
  // ending in 0x also requires the mutex address to be printed.
  KVT_CHECK_DEATH(UnlockUnheld(), "thread should hold at least a read lock on Mutex 0x");
  KVT_CHECK_DEATH(ReaderUnlockUnheld(), "thread should hold at least a read lock on Mutex");
  KVT_CHECK_DEATH(AssertUnheld(false), "thread should hold write lock on Mutex 0x");
  KVT_CHECK_DEATH(AssertUnheld(true), "the_table_lock");
  KVT_CHECK_DEATH(ReleaseTwice(), "ReleasableMutexLock::Release may only be called once");
}

TEST_CASE("a logged mutex reports each operation with its name") {
  const auto child = kvt_testing::RunInChild([] {
    Mutex mu;
    mu.EnableDebugLog("logged_mu");
    mu.lock();
    mu.unlock();
    mu.lock_shared();
    mu.unlock_shared();
    // Nobody else uses this mutex, so the attempt succeeds and produces the TryLock line looked
    // for below.
    if (mu.try_lock()) mu.unlock();
  });
  REQUIRE(child.exited);
  for (const char* event : {"Lock blocking ", "Lock returning ", "Unlock ", "ReaderLock blocking ",
                            "ReaderLock returning ", "ReaderUnlock ", "TryLock succeeded "}) {
    CAPTURE(event);
    CHECK(child.err.find(event) != std::string::npos);
  }
  CHECK(child.err.find("logged_mu  @ 0x") != std::string::npos);  // with the stack
}

int invariant_calls = 0;
// Receives the address of the counter itself as its argument, which lets it check that the
// registered pointer arrives unchanged.
void CountInvariant(void* arg) {
  ++invariant_calls;
  CHECK(arg == &invariant_calls);
}

TEST_CASE("invariants run while the mutex is held, once enabled process-wide") {
  const auto child = kvt_testing::RunInChild([] {
    Mutex before;
    // Registered while the process-wide switch is still off, so the lock and unlock that follow
    // run nothing and before=0 is printed.
    before.EnableInvariantDebugging(CountInvariant, &invariant_calls);
    before.lock();
    before.unlock();
    std::printf("before=%d ", invariant_calls);
    EnableMutexInvariantDebugging(true);
    Mutex mu;
    mu.EnableInvariantDebugging(CountInvariant, &invariant_calls);
    mu.lock();    // after acquiring
    mu.unlock();  // before releasing
    std::printf("after=%d\n", invariant_calls);
  });
  // The two calls are one for the lock and one for the unlock of the second mutex.
  CHECK(child.out == "before=0 after=2\n");
}

// The profiling hooks are lambdas without captures, so what they need sits in globals. Comparing
// with this address leaves out contention on other mutexes.
void* contended_mu = nullptr;
std::atomic<int64_t> unlock_profile_waiters{0};
std::atomic<int> lock_profile_calls{0};

TEST_CASE("contended locking reports to the profiling hooks") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterMutexLockProfiler([](const void* mu, int64_t cycles) {
      if (mu == contended_mu && cycles >= 0) lock_profile_calls.fetch_add(1);
    });
    RegisterMutexUnlockProfiler([](const void* mu, int64_t total, int64_t first, int64_t count) {
      // The total waiting time covers the first waiter's time, so it cannot be smaller; with a
      // single waiter, count adds 1.
      if (mu == contended_mu && total >= first && first > 0) {
        unlock_profile_waiters.fetch_add(count);
      }
    });
    Mutex mu;
    contended_mu = &mu;
    mu.lock();
    std::atomic<bool> started{false};
    std::thread waiter([&] {
      started = true;
      MutexLock l(&mu);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(50));  // long enough that it sleeps in the queue
    mu.unlock();
    waiter.join();
    std::printf("lock=%d unlock_waiters=%lld\n", lock_profile_calls.load(),
                static_cast<long long>(unlock_profile_waiters.load()));
  });
  // mu is taken twice, but only the waiter had to queue, so just one acquisition is reported, and
  // the unlock that released it counts one waiter.
  CHECK(child.out == "lock=1 unlock_waiters=1\n");
}

TEST_CASE("MutexLockMaybe holds a given mutex for its scope and nothing when given none") {
  Mutex mu;
  {
    MutexLockMaybe lock(&mu);
    mu.AssertHeld();
    bool other_thread_got_it = false;
    // The attempt is made from another thread, as this one already holds the lock; the join lets
    // the plain bool be read afterwards.
    std::thread([&] {
      if (mu.try_lock()) {
        other_thread_got_it = true;
        mu.unlock();
      }
    }).join();
    CHECK_FALSE(other_thread_got_it);
  }
  bool free_again = false;
  if (mu.try_lock()) {
    free_again = true;
    mu.unlock();
  }
  CHECK(free_again);
  { MutexLockMaybe no_lock(nullptr); }
}

}  // namespace kvt_synchronization_mutex_test
}  // namespace KVTx_corex
