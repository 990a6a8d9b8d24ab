/*
 * Checks the per-thread identity records and the semaphore on which their threads block. Every
 * case starts its own threads, because an identity belongs to a thread, and results come back
 * through atomics or after a join. The tests with a waiter poll in short sleeps until it has begun
 * to wait, then act on its identity, which they use only before joining it.
 */
#include "corelib/synchronization/create_thread_identity.h"
#include "corelib/synchronization/per_thread_sem.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace KVTx_corex::synchronization_internal {
namespace {

using base_internal::ThreadIdentity;

TEST_CASE("identities are 256-aligned, per thread and reused with cleared queue fields") {
  ThreadIdentity* first = nullptr;
  std::thread([&] {
    first = GetOrCreateCurrentThreadIdentity();
    CHECK(GetOrCreateCurrentThreadIdentity() == first);
    // This alignment leaves the low eight bits of the address zero.
    CHECK(reinterpret_cast<uintptr_t>(first) % 256 == 0);
    // Leave state behind, as a thread that used locks would.
    first->per_thread_synch.priority = 7;
    first->per_thread_synch.skip = &first->per_thread_synch;
    first->per_thread_synch.suppress_fatal_errors = true;
    first->scheduling_disable_depth = 3;
    // Any non-null value will do here; the test does not read through the pointer.
    first->blocked_count_ptr = reinterpret_cast<std::atomic<int>*>(first);
  }).join();
  REQUIRE(first != nullptr);

  ThreadIdentity* second = nullptr;
  // The first thread has been joined, so its record is already free when this one asks for an
  // identity.
  std::thread([&] {
    second = GetOrCreateCurrentThreadIdentity();
    CHECK(second->per_thread_synch.priority == 0);
    CHECK(second->per_thread_synch.skip == nullptr);
    CHECK_FALSE(second->per_thread_synch.suppress_fatal_errors);
    CHECK(second->scheduling_disable_depth == 0);
    CHECK(second->blocked_count_ptr == nullptr);
    CHECK(second->per_thread_synch.state.load() == base_internal::PerThreadSynch::kAvailable);
  }).join();
  CHECK(second == first);  // the exited thread's record came back from the free list
}

TEST_CASE("the per-thread semaphore keeps posts and times out without one") {
  std::thread([] {
    ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
    PerThreadSem::Post(self);  // before the wait: not lost
    // Never() sets no deadline, so a lost post would show as a hang here, not as a failed check.
    CHECK(PerThreadSem::Wait(KernelTimeout::Never()));
    // The first wait used up the post, so this one runs out its 10 ms and returns false.
    CHECK_FALSE(PerThreadSem::Wait(KernelTimeout(Milliseconds(10))));
    CHECK(self->wait_start.load() == 0);
    CHECK_FALSE(PerThreadSem::Wait(KernelTimeout(Now() - Seconds(1))));
  }).join();
}

TEST_CASE("a thread blocked on its semaphore is counted and woken by a post") {
  std::atomic<int> blocked{0};
  std::atomic<ThreadIdentity*> waiter_identity{nullptr};
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    PerThreadSem::SetThreadBlockedCounter(&blocked);
    CHECK(PerThreadSem::GetThreadBlockedCounter() == &blocked);
    waiter_identity = GetOrCreateCurrentThreadIdentity();
    // The limit only bounds a failure: if the post were missed, Wait would return false after 30
    // seconds.
    woken = PerThreadSem::Wait(KernelTimeout(Seconds(30)));
  });
  while (blocked.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The waiter stores its identity before it blocks, so a non-zero counter means that the pointer
  // is set.
  ThreadIdentity* identity = waiter_identity.load();
  CHECK(identity->wait_start.load() != 0);  // waiting
  PerThreadSem::Post(identity);
  waiter.join();
  CHECK(woken.load());
  CHECK(blocked.load() == 0);
}

TEST_CASE("ticks poke a long waiter so that it reports itself idle") {
  std::atomic<ThreadIdentity*> waiter_identity{nullptr};
  std::atomic<bool> became_idle{false};
  std::thread waiter([&] {
    ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
    waiter_identity = self;
    PerThreadSem::Wait(KernelTimeout(Seconds(30)));
    // Records only that Wait returned; the idle flag is checked separately, before the post.
    became_idle = true;
  });
  // The null test comes first because the identity may not be published yet.
  while (waiter_identity.load() == nullptr || waiter_identity.load()->wait_start.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ThreadIdentity* identity = waiter_identity.load();
  for (int i = 0; i < 70 && !identity->is_idle.load(); ++i) {
    PerThreadSem::Tick(identity);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The waiter raises the flag on its own thread, so it gets about two more seconds after the last
  // tick.
  for (int i = 0; i < 2000 && !identity->is_idle.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CHECK(identity->is_idle.load());
  PerThreadSem::Post(identity);
  waiter.join();
  CHECK(became_idle.load());
}

}  // namespace
}  // namespace KVTx_corex::synchronization_internal
