#include "corelib/scheduling/per_thread.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Tracked {
  Tracked() { live.fetch_add(1); }
  ~Tracked() { live.fetch_sub(1); }
  int value = 0;
  static std::atomic<int> live;
};
std::atomic<int> Tracked::live{0};

std::atomic<int> tracked_key{0};

TEST_CASE("each thread has its own per-thread value, destroyed at thread exit") {
  Tracked* main_value = PerThread::Get<Tracked>(&tracked_key);
  main_value->value = -1;
  CHECK(tracked_key.load() % 8 == 0);
  CHECK(tracked_key.load() > 0);
  const int live_before = Tracked::live.load();

  std::vector<std::thread> threads;
  std::atomic<int> distinct{0};
  for (int t = 1; t <= 4; ++t) {
    threads.emplace_back([&, t] {
      Tracked* mine = PerThread::Get<Tracked>(&tracked_key);
      if (mine != main_value && mine->value == 0) distinct.fetch_add(1);
      mine->value = t;
      // Deeper frames may sit on other stack pages: still the same value.
      std::vector<char> pad(20000, 1);
      auto deeper = [&]() { return PerThread::Get<Tracked>(&tracked_key); };
      CHECK(deeper() == mine);
      CHECK(pad[0] == 1);
    });
  }
  for (auto& th : threads) th.join();
  CHECK(distinct.load() == 4);
  CHECK(Tracked::live.load() == live_before);  // the threads' values are gone
  CHECK(PerThread::Get<Tracked>(&tracked_key)->value == -1);
  // The main thread's values outlive it (no thread-exit step runs for it); tidy up for the
  // leak checker.
  delete main_value;
  *PerThread::Slot(&tracked_key, nullptr) = nullptr;
}

std::atomic<int> rearm_key{0};
std::atomic<int> destructor_runs{0};

void Rearm(void*) {
  destructor_runs.fetch_add(1);
  // Store a new value into the slot being destroyed: it is destroyed again, at most four
  // passes in all.
  *PerThread::Slot(&rearm_key, Rearm) = &rearm_key;
}

TEST_CASE("slot destructors that store new values run again, four passes at most") {
  std::thread([] { *PerThread::Slot(&rearm_key, Rearm) = &rearm_key; }).join();
  CHECK(destructor_runs.load() == 4);
}

// Says whether it is still alive when read.
struct Alive {
  bool alive = true;
  ~Alive() { alive = false; }
};

constinit PerThreadValue<Alive> kept_past_exit;
std::atomic<int> ended_threads_value_destroyed{0};

struct CountsDestruction {
  ~CountsDestruction() { ended_threads_value_destroyed.fetch_add(1); }
};
constinit PerThreadValue<CountsDestruction> destroyed_at_thread_end;

TEST_CASE("a per-thread value outlives the thread-locals of the thread that ends the process") {
  std::thread([] { (void)destroyed_at_thread_end.get(); }).join();
  CHECK(ended_threads_value_destroyed.load() == 1);

  const auto child = kvt_testing::RunInChild([] {
    (void)kept_past_exit.get();
    // Exit handlers run after the exiting thread's thread_local objects are gone.
    std::atexit([] {
      std::printf(kept_past_exit.get().alive ? "alive\n" : "gone\n");
      std::fflush(stdout);
    });
    std::exit(0);
  });
  CHECK(child.exited);
  CHECK(child.out == "alive\n");
}

TEST_CASE("the 512th per-thread key is fatal and the 511 before it get slots 1 to 511") {
  const auto child = kvt_testing::RunInChild([] {
    static std::atomic<int> keys[600];
    for (auto& k : keys) {
      PerThread::KVTx_AllocateInternal(&k, nullptr);
      std::printf("%d\n", k.load() / 8);
      std::fflush(stdout);
    }
  });
  CHECK_FALSE(child.exited);
  CHECK(child.err.find("[per_thread : 168] RAW: Check next_free_key < kPerThreadSlots failed: "
                       "too many PerThread keys in use") != std::string::npos);
  REQUIRE(child.out.size() >= 4);
  CHECK(child.out.substr(child.out.size() - 4) == "511\n");
}

TEST_CASE("a stack on page frame 1 is fatal") {
  KVT_CHECK_DEATH(
      {
        PerThread::CacheEntry entry{};
        PerThread::KVTx_DataSlowPathNonTLS(true, 0, 1, &entry);
      },
      "[per_thread : 265] RAW: Check sp != 1 failed: PerThread can't tolerate using page frame 1 "
      "in a stack");
}

}  // namespace
