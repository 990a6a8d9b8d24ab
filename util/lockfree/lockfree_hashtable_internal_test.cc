/*
 * Tests the lock-free map's growth, insert, ownership and concurrent lookup. The ownership and
 * concurrency tests run once with spread keys and once with every key in one bucket, because only
 * chained nodes need link nodes on a resize. Counted tracks object lifetimes through those resizes
 * up to the map's destruction.
 */
#include "corelib/hash/hash.h"
#include "util/lockfree/lockfree_hashtable_internal.h"

#include <doctest/doctest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace zvk {
namespace {

using IntMap = LockFreeHashMap<int, int, KVTx_corex::Hash<int>>;

// Every key in one bucket: each resize has to stand for chained nodes with link nodes.
struct OneBucket {
  size_t operator()(int) const { return 0; }
};

// Counts live values, so that the test sees every node freed exactly once.
struct Counted {
  // A plain int is enough because a single thread creates and destroys these objects.
  static inline int live = 0;
  int id;
  explicit Counted(int i) : id(i) { ++live; }
  // A moved-from object still runs its destructor, so the move has to count the new object as
  // well.
  Counted(Counted&& other) noexcept : id(other.id) { ++live; }
  ~Counted() { --live; }
};

TEST_CASE("the bucket count starts at the requested size rounded up and doubles at 70% load") {
  struct Case {
    size_t requested;
    uint64_t buckets;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{4, 4}, Case{5, 8}}) {
    CAPTURE(c.requested);
    CHECK(IntMap(c.requested).bucket_count() == c.buckets);
  }

  IntMap map(4);
  std::vector<uint64_t> after_insert;
  // The load is tested before the new key is added: 4 buckets grow once 3 keys are present (2.8
  // reached), 8 once 6 are (5.6) and 16 once 12 are (11.2).
  for (int key = 1; key <= 13; ++key) {
    CHECK(map.insert(key, key * 10).second);
    after_insert.push_back(map.bucket_count());
  }
  // The 4th, 7th and 13th inserts grow the array.
  CHECK(after_insert == std::vector<uint64_t>{4, 4, 4, 8, 8, 8, 16, 16, 16, 16, 16, 16, 32});
  for (int key = 1; key <= 13; ++key) {
    CAPTURE(key);
    REQUIRE(map.find(key) != map.end());
    CHECK(map.find(key).value() == key * 10);
  }
  // A failed find carries an array and index that end() lacks; they still match because equality
  // compares only the element pointer.
  CHECK(map.find(14) == map.end());
  CHECK(map.size() == 13);
}

TEST_CASE(
    "a second insert of a key keeps the first value and leaves the offered one to the caller") {
  LockFreeHashMap<int, std::unique_ptr<int>, KVTx_corex::Hash<int>> map(4);
  CHECK(map.insert(7, std::make_unique<int>(1)).second);
  auto offered = std::make_unique<int>(2);
  // std::move is only a cast here; insert finds the key and returns before it forwards the value,
  // so the pointer stays in offered.
  auto [it, inserted] = map.insert(7, std::move(offered));
  CHECK_FALSE(inserted);
  CHECK(*it.value() == 1);
  REQUIRE(offered != nullptr);
  CHECK(*offered == 2);
}

TEST_CASE("nodes shared between arrays are freed once, with the map") {
  struct Case {
    const char* name;
    bool one_bucket;
  };
  for (const Case& c : {Case{"spread", false}, Case{"one bucket", true}}) {
    CAPTURE(c.name);
    Counted::live = 0;
    {
      auto fill = [](auto& map) {
        // Starting from one bucket, 100 inserts resize eight times, up to 256 buckets, so early
        // nodes are re-chained repeatedly.
        for (int key = 0; key < 100; ++key) map.insert(key, Counted(key));
        for (int key = 0; key < 100; ++key) {
          REQUIRE(map.find(key) != map.end());
          CHECK(map.find(key).value().id == key);
        }
      };
      if (c.one_bucket) {
        LockFreeHashMap<int, Counted, OneBucket> map(1);
        fill(map);
      } else {
        LockFreeHashMap<int, Counted, KVTx_corex::Hash<int>> map(1);
        fill(map);
      }
    }
    // The map has left its scope by now; a positive count would mean a leak, a negative one a
    // double destruction.
    CHECK(Counted::live == 0);
  }
}

TEST_CASE("a lookup during resizes finds every key inserted before it") {
  struct Case {
    const char* name;
    bool one_bucket;
  };
  for (const Case& c : {Case{"spread", false}, Case{"one bucket", true}}) {
    CAPTURE(c.name);
    auto stress = [](auto& map) {
      constexpr int kKeys = 2000;
      std::atomic<int> published{0};
      std::atomic<bool> missed{false};
      std::vector<std::thread> readers;
      for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
          while (true) {
            // Pairs with the release store after each insert, so every key below known must be
            // found.
            const int known = published.load(std::memory_order_acquire);
            for (int key = known - 1; key >= 0 && key >= known - 64; --key) {
              auto it = map.find(key);
              if (it == map.end() || it.value() != key) missed = true;
            }
            // Tests the value loaded before the scan, so a reader leaves only after checking the
            // final 64 keys.
            if (known == kKeys) return;
          }
        });
      }
      for (int key = 0; key < kKeys; ++key) {
        map.insert(key, key);
        published.store(key + 1, std::memory_order_release);
      }
      // The readers use the map and these locals by reference, so they must end before stress
      // returns.
      for (std::thread& reader : readers) reader.join();
      CHECK_FALSE(missed.load());
    };
    if (c.one_bucket) {
      // One long chain makes each resize slow, so readers overlap it.
      LockFreeHashMap<int, int, OneBucket> map(1);
      stress(map);
    } else {
      IntMap map(1);
      stress(map);
    }
  }
}

}  // namespace
}  // namespace zvk
