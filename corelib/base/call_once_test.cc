#include "corelib/base/call_once.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

TEST_CASE("call-once with many racing threads runs exactly once and waits for the winner") {
  for (const bool low_level : {false, true}) {
    CAPTURE(low_level);
    once_flag flag;
    std::atomic<int> runs{0};
    std::atomic<bool> finished{false};
    std::atomic<int> early_returns{0};
    std::atomic<bool> go{false};
    auto body = [&](int step) {
      runs.fetch_add(step);
      // Long enough that the other threads arrive while it runs and have to wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    };
    constexpr int kThreads = 16;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (low_level) {
          base_internal::LowLevelCallOnce(&flag, body, 1);
        } else {
          call_once(flag, body, 1);
        }
        if (!finished) early_returns.fetch_add(1);
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    CHECK(runs == 1);
    CHECK(early_returns == 0);

    call_once(flag, body, 1);  // already done: no second run
    CHECK(runs == 1);
  }
}

TEST_CASE("a once flag in zeroed static storage starts unrun") {
  static once_flag flag;  // zero-initialised before any constructor runs
  int value = 0;
  call_once(flag, [&] { value = 42; });
  CHECK(value == 42);
  call_once(flag, [&] { value = 7; });
  CHECK(value == 42);
}

}  // namespace
}  // namespace KVTx_corex
