/*
 * Checks the counters through their public calls alone: each case bumps counters, takes the
 * records out and compares them with sums worked out by hand. `Flatten` turns the records into an
 * ordered map, so the totals compare equal whatever order records, counters and buckets are
 * reported in. The cases cover sums over concurrent threads, reading with and without reset,
 * counts made on separate threads that end in one record, and an empty dimension against none.
 */
#include "metrics/ravelog/ravelog_counters.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// (dimension bytes or "-" for none, hashed name, bucket or -1 for none) -> count.
using Totals = std::map<std::tuple<std::string, uint64_t, int64_t>, int64_t>;

// "-" and -1 mark what is absent, so a case that used bucket -1 as a real key would see it fall
// together with the unkeyed bucket.
Totals Flatten(const std::vector<ZRCRef<KVTx_RXKCCounters>>& records) {
  Totals totals;
  for (const auto& record : records) {
    const std::string dimension =
        record->hasDimensionsInstance() ? std::string(record->dimensionsInstance()) : "-";
    for (uint64_t i = 0; i < record->counterArray_Count(); ++i) {
      const auto* counter = record->counterArray()->objectAtIndexAs<KVTx_RXKCCounter>(i);
      for (uint64_t j = 0; j < counter->bucketArray_Count(); ++j) {
        const auto* bucket = counter->bucketArray()->objectAtIndexAs<KVTx_RXKCBucket>(j);
        // try_emplace leaves an existing entry alone, so a key reported twice fails the check
        // below instead of being added into a total that looks right.
        auto [it, inserted] = totals.try_emplace(
            {dimension, counter->hashedName(), bucket->hasKey() ? bucket->key() : -1},
            bucket->count());
        CHECK_MESSAGE(inserted, "a bucket reported twice");
      }
    }
  }
  return totals;
}

TEST_CASE("counters from many threads sum exactly, per dimension, name and bucket") {
  auto counters = KVTx_RVQRavelogCounters::create();
  auto first = KVTx_RVQLogContext::create();
  first->setPseudonymousId("a");
  auto second = KVTx_RVQLogContext::create();
  second->setPseudonymousId("b");
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        counters->incrementCounterWithName("tiles", nullptr, std::nullopt, 1);
        // Even rounds go to bucket 0 and odd ones to bucket 1: 1000 rounds * amount 2 * 8 threads
        // = 16000 in each.
        counters->incrementCounterWithName("tiles", first.get(), int64_t{i % 2}, 2);
        // The amount is the thread's number, so thread 0 adds 0 and the total is 2000 * 28 =
        // 56000.
        counters->incrementCounterWithName("labels", second.get(), std::nullopt, t);
      }
    });
  }
  // All threads end before the read, so every increment must be in the one set of records taken
  // below.
  for (auto& thread : threads) thread.join();

  const auto records = counters->countersProtosAndReset(true);
  // No dimension, and the two dimension messages: three records.
  REQUIRE(records.size() == 3);
  for (const auto& record : records) CHECK(record->hasUptimeMillis());
  const uint64_t tiles = KVTx_RVQRavelogCounters::HashedName("tiles");
  const uint64_t labels = KVTx_RVQRavelogCounters::HashedName("labels");
  const std::string a(first->data()->view()), b(second->data()->view());
  const Totals expected = {
      {{"-", tiles, -1}, kThreads * kRounds},
      {{a, tiles, 0}, kThreads * kRounds},  // half the rounds, amount 2
      {{a, tiles, 1}, kThreads * kRounds},
      {{b, labels, -1}, kRounds * (0 + 1 + 2 + 3 + 4 + 5 + 6 + 7)},
  };
  CHECK(Flatten(records) == expected);

  CHECK(counters->countersProtosAndReset(true).empty());
}

TEST_CASE("reading without reset keeps the counts; a reset starts from zero") {
  auto counters = KVTx_RVQRavelogCounters::create();
  counters->incrementCounterWithName("x", nullptr, int64_t{-5}, 3);
  const uint64_t x = KVTx_RVQRavelogCounters::HashedName("x");
  CHECK(Flatten(counters->countersProtosAndReset(false)) == Totals{{{"-", x, -5}, 3}});
  counters->incrementCounterWithName("x", nullptr, int64_t{-5}, 4);
  CHECK(Flatten(counters->countersProtosAndReset(true)) == Totals{{{"-", x, -5}, 7}});
  // The read before emptied the aggregate, so 1 is expected here, not 3 + 4 + 1 = 8.
  counters->incrementCounterWithName("x", nullptr, int64_t{-5}, 1);
  CHECK(Flatten(counters->countersProtosAndReset(true)) == Totals{{{"-", x, -5}, 1}});
}

TEST_CASE("threads counting apart report one record that started with the earliest") {
  auto counters = KVTx_RVQRavelogCounters::create();
  const auto nowMillis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // The name comes from a buffer the caller reuses: the counter keeps the name it was given.
  char name[] = "early";
  int64_t firstDone = 0;
  // Joined at once: the two threads never overlap, which fixes whose record starts first.
  std::thread([&] {
    counters->incrementCounterWithName(name, nullptr, std::nullopt, 1);
    firstDone = nowMillis();
  }).join();
  std::memcpy(name, "later", 5);
  // Puts the second thread's start measurably after `firstDone`, so that a record which kept the
  // later start would fail the uptime check.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread([&] {
    counters->incrementCounterWithName("early", nullptr, std::nullopt, 2);
    counters->incrementCounterWithName(name, nullptr, int64_t{7}, 3);
  }).join();

  const auto records = counters->countersProtosAndReset(true);
  REQUIRE(records.size() == 1);
  CHECK(records[0]->uptimeMillis() <= firstDone);
  const uint64_t early = KVTx_RVQRavelogCounters::HashedName("early");
  const uint64_t later = KVTx_RVQRavelogCounters::HashedName("later");
  // Both threads count "early", 1 + 2 = 3, though the second passes the name from other memory.
  CHECK(Flatten(records) == Totals{{{"-", early, -1}, 3}, {{"-", later, 7}, 3}});
}

TEST_CASE("an empty dimension message has its own record, apart from no dimension") {
  auto counters = KVTx_RVQRavelogCounters::create();
  auto empty = KVTx_RVQLogContext::create();
  counters->incrementCounterWithName("x", nullptr, std::nullopt, 1);
  counters->incrementCounterWithName("x", empty.get(), std::nullopt, 1);
  const auto records = counters->countersProtosAndReset(true);
  REQUIRE(records.size() == 2);
  // The order of the two records is not fixed, so the check asks only that exactly one of them has
  // a dimension.
  CHECK(records[0]->hasDimensionsInstance() != records[1]->hasDimensionsInstance());
}

}  // namespace
