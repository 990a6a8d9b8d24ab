/*
 * Checks that a scope runs its factory block once per identifier, both with threads competing for
 * it and when the result is null. The first case holds the threads at a counter until all have
 * started, then compares their results and flags; the second counts block calls and captures the
 * log.
 */
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/SRLMemoizingScope.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Object;

TEST_CASE("ten threads asking a scope at once make one instance, and flags tell who made it") {
  KVTx_SRLMemoizingScope scope;
  const int kKey = 0;
  std::atomic<int> calls{0};
  std::atomic<int> ready{0};
  constexpr int kThreads = 10;
  // Each flag starts true, so that a flag left alone reads true; the creator's flag is set true.
  bool flags[kThreads];
  std::shared_ptr<Object> results[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    flags[t] = true;
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      results[t] = scope.instanceForIdentifier(&kKey, &flags[t], [&] {
        calls.fetch_add(1);
        // Long enough for every other thread to arrive and wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::make_shared<Object>();
      });
    });
  }
  for (auto& thread : threads) thread.join();
  CHECK(calls == 1);
  int created = 0;
  for (int t = 0; t < kThreads; ++t) {
    CHECK(results[t] == results[0]);
    created += flags[t] ? 1 : 0;
  }
  // The other nine flags must have been set to false by waiting, since a thread that came after
  // the build would have kept its initial true.
  CHECK(created == 1);
  CHECK(results[0] != nullptr);

  bool late = false;
  // This block would give null, so getting the first instance back shows that it did not run.
  CHECK(scope.instanceForIdentifier(&kKey, &late, [] { return nullptr; }) == results[0]);
  CHECK(!late);  // untouched
  CHECK(scope.instances() == std::vector<std::shared_ptr<Object>>{results[0]});
}

TEST_CASE("a nil result is memoised like any other") {
  platform::oslog::ScopedCapture log;
  KVTx_SRLMemoizingScope scope;
  const int kKey = 0;
  int calls = 0;
  auto block = [&] {
    ++calls;
    return std::shared_ptr<Object>();
  };
  bool created = false;
  CHECK(scope.instanceForIdentifier(&kKey, &created, block) == nullptr);
  CHECK(created);
  // A null flag pointer is accepted, and the stored null is found without a second call.
  CHECK(scope.instanceForIdentifier(&kKey, nullptr, block) == nullptr);
  CHECK(calls == 1);
  CHECK(scope.instances().empty());
  CHECK_MESSAGE(log.messages().empty(), log.messages());
}

}  // namespace
