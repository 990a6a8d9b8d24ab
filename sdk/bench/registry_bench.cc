// Injecting a memoised session service against the least a service lookup could cost: one
// mutex-guarded hash-map find copying a shared pointer. On one thread and on four threads
// injecting at once.

#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_fixtures.h"
#include "sdk/ServiceRegistry/Source/testdata/registry_test.srl.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kLookups = 20000;  // per thread and measured call

// Runs `body` on `threads` threads started together; returns when all are done.
template <typename F>
void OnThreads(int threads, F body) {
  if (threads == 1) {
    body();
    return;
  }
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      body();
    });
  }
  for (auto& thread : pool) thread.join();
}

TEST_CASE("memoised session injection") {
  const auto& session = KVTMapSessionIDMake();
  REQUIRE(InjectTestClock(session) != nullptr);

  KVTx_corex::Mutex mutex;
  KVTx_corex::flat_hash_map<const void*, std::shared_ptr<platform::foundation::Object>> map;
  static const int kKey = 0;
  map[&kKey] = std::make_shared<TestSystemClock>(session.get());

  // bench-goals: {n}=1
  // bench-goals: {n}=4
  for (int threads : {1, 4}) {
    const std::string n = std::to_string(threads);
    kvt::bench::Compare(
        "memoised session injection, " + n + " thread(s)",
        "Mutex-guarded flat_hash_map find copying a shared_ptr, " + n + " thread(s)",
        kvt::bench::Goal::Within(3.0),
        [&] {
          OnThreads(threads, [&] {
            for (int i = 0; i < kLookups; ++i) {
              auto clock = InjectTestClock(session);
              kvt::bench::DoNotOptimize(clock);
            }
          });
        },
        [&] {
          OnThreads(threads, [&] {
            for (int i = 0; i < kLookups; ++i) {
              std::shared_ptr<platform::foundation::Object> found;
              {
                KVTx_corex::MutexLock lock(&mutex);
                found = map.find(&kKey)->second;
              }
              kvt::bench::DoNotOptimize(found);
            }
          });
        });
  }
}

}  // namespace
