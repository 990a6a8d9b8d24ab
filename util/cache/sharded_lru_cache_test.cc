/*
 * Drives the unlocked cache directly for eviction, pinning and deferral, then the sharded one for
 * shard choice, copying lookups and two threads asking for one key. A SimpleLRUCache needs Clear()
 * before it goes out of scope, while the sharded cache clears itself on destruction; either way,
 * pins must be released by then. The last test breaks such rules on purpose and matches the fatal
 * message.
 */
#include "testing/subprocess.h"
#include "util/cache/sharded_lru_cache.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kvt_sharded_lru_cache_test {
using util::cache::ShardedLRUCache;
using util::cache::SimpleLRUCache;
using util::cache::SimpleLRUCacheOptions;

using Cache = SimpleLRUCache<int, std::string>;

// Inserts and releases at once: an unpinned entry on the recency list.
void Put(Cache* cache, int key) {
  std::string* value = cache->InsertPinned(key, new std::string(std::to_string(key)), 1);
  cache->ReleaseWithOptions(key, value, {});
}

// A hit is not a neutral probe: when its release drops the last pin, the entry moves to the most
// recent end, or is discarded if the cache is over capacity, so the order of calls matters.
bool Has(Cache* cache, int key) {
  auto* e = cache->LookupElementWithOptions(key, {});
  if (e == nullptr) return false;
  cache->ReleaseWithOptions(key, e->value, {});
  return true;
}

TEST_CASE("a full cache evicts the least recently released entry") {
  Cache cache(3);
  for (int k : {1, 2, 3}) Put(&cache, k);
  CHECK(Has(&cache, 1));  // 1 becomes most recent
  Put(&cache, 4);         // evicts 2
  CHECK_FALSE(Has(&cache, 2));
  CHECK(Has(&cache, 1));
  CHECK(Has(&cache, 3));
  CHECK(Has(&cache, 4));
  CHECK(cache.Units() == 3);
  cache.Clear();
}

TEST_CASE("pinned entries outlive eviction and replacement until released") {
  Cache cache(2);
  auto* pinned = cache.LookupElementWithOptions(1, {});
  CHECK(pinned == nullptr);
  std::string* one = cache.InsertPinned(1, new std::string("one"), 1);
  Put(&cache, 2);
  Put(&cache, 3);  // over capacity: 2 goes, the pinned 1 stays
  CHECK(*one == "one");
  CHECK_FALSE(Has(&cache, 2));

  // Replacing a pinned entry defers it; its holder still releases it safely.
  std::string* newer = cache.InsertPinned(1, new std::string("uno"), 1);
  // A deferred entry still counts in the units: the insert brought them to 3 over a capacity of 2,
  // so key 3 was evicted while both values of key 1 live on.
  CHECK(cache.DebugString().find("is_deferred: 1") != std::string::npos);
  // Release searches the deferred entries by value pointer before the table, so the old pointer
  // frees the old value and leaves its replacement pinned.
  cache.ReleaseWithOptions(1, one, {});
  CHECK(cache.DebugString().find("is_deferred: 1") == std::string::npos);
  cache.ReleaseWithOptions(1, newer, {});
  CHECK(Has(&cache, 1));
  CHECK(cache.Units() <= 2);

  // Held above capacity by pins, an entry leaves the moment it is released.
  Cache tight(1);
  std::string* a = tight.InsertPinned(1, new std::string("a"), 1);
  std::string* b = tight.InsertPinned(2, new std::string("b"), 1);
  // Units are 2 over a capacity of 1, so this release discards key 1; that brings them down to 1,
  // and key 2 then survives its own release.
  tight.ReleaseWithOptions(1, a, {});
  CHECK_FALSE(Has(&tight, 1));
  tight.ReleaseWithOptions(2, b, {});
  CHECK(Has(&tight, 2));
  tight.Clear();
  cache.Clear();
}

TEST_CASE("a shard's 101st line evicts the shard's least recently released") {
  ShardedLRUCache<int, std::string> cache(10, 100);
  // 102 keys of one shard.
  std::vector<int> keys;
  const size_t shard = cache.GetShardIndexForKey(0);
  for (int k = 0; keys.size() < 102; ++k) {
    if (cache.GetShardIndexForKey(k) == shard) keys.push_back(k);
  }
  // Answers whether the key missed, since the maker runs only then; releasing at once leaves the
  // entry evictable.
  auto use = [&](int key) {
    bool made = false;
    std::string* v = cache.LookupOrInsertPinned(key, [&] {
      made = true;
      return new std::string("v");
    });
    cache.Release(key, v);
    return made;
  };
  for (int i = 0; i < 100; ++i) CHECK(use(keys[i]));
  CHECK_FALSE(use(keys[0]));  // a hit: keys[0] becomes most recent
  CHECK(use(keys[100]));      // the 101st evicts keys[1]
  CHECK(cache.EntriesInShard(shard) == 100);
  CHECK_FALSE(use(keys[0]));
  // keys[1] misses and is made anew, which in turn evicts keys[2], by now the least recent.
  CHECK(use(keys[1]));
}

TEST_CASE("a copying lookup uses the entry like a pin and release, and never inserts") {
  ShardedLRUCache<int, std::string> cache(1, 2);
  for (int key : {1, 2}) {
    cache.Release(key,
                  cache.LookupOrInsertPinned(key, [&] { return new std::string(1, '0' + key); }));
  }
  std::string copy;
  CHECK(cache.LookupCopy(1, &copy));  // 1 becomes most recent
  CHECK(copy == "1");
  cache.Release(3, cache.LookupOrInsertPinned(3, [] { return new std::string("3"); }));
  CHECK_FALSE(cache.LookupCopy(2, &copy));  // evicted in place of 1
  CHECK(copy == "1");
  CHECK(cache.LookupCopy(1, &copy));
  CHECK(cache.EntriesInShard(0) == 2);

  // An entry another holder has pinned stays pinned through a copying lookup.
  ShardedLRUCache<int, std::string> one(1, 1);
  std::string* held = one.LookupOrInsertPinned(1, [] { return new std::string("held"); });
  CHECK(one.LookupCopy(1, &copy));
  CHECK(copy == "held");
  // The inner call returns and drops the shard's lock before Release takes it. With key 1 pinned,
  // units stand at 2 over a capacity of 1.
  one.Release(2, one.LookupOrInsertPinned(2, [] { return new std::string("2"); }));
  CHECK_FALSE(one.LookupCopy(2, &copy));  // over capacity: released, so gone at once
  CHECK(one.LookupCopy(1, &copy));
  one.Release(1, held);
  CHECK(one.LookupCopy(1, &copy));
}

TEST_CASE("shard indices follow the multiplied hash, masked or scaled into range") {
  ShardedLRUCache<int, std::string> one(1, 4), two(2, 4), ten(10, 4);
  const uint64_t h = static_cast<uint64_t>(KVTx_corex::Hash<int>()(12345));
  const uint32_t m = static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
  CHECK(one.GetShardIndexForKey(12345) == 0);
  CHECK(two.GetShardIndexForKey(12345) == (m & 1));
  // Scaling maps m from the 32-bit range onto 0 to 9: m = 2^31 gives 5, and the largest m gives 9.
  CHECK(ten.GetShardIndexForKey(12345) == (static_cast<uint64_t>(m) * 10) >> 32);
  // Every key lands in range, and a spread of keys reaches every shard.
  std::vector<int> per_shard(10);
  for (int key = 0; key < 1000; ++key) {
    const size_t shard = ten.GetShardIndexForKey(key);
    // REQUIRE rather than CHECK, because the index is used on the vector next and must not run
    // past its ten elements.
    REQUIRE(shard < 10);
    ++per_shard[shard];
  }
  CHECK(*std::min_element(per_shard.begin(), per_shard.end()) > 50);
}

TEST_CASE("a key in the making is made once; the second thread waits and hits") {
  ShardedLRUCache<int, std::string> cache(2, 10);
  std::atomic<int> made{0};
  std::atomic<bool> making{false};
  std::vector<std::string*> got(2);
  std::thread first([&] {
    got[0] = cache.LookupOrInsertPinned(7, [&] {
      making = true;
      // Hold the shard until the other thread is surely blocked on it or done.
      for (int i = 0; i < 1000; ++i) std::this_thread::yield();
      ++made;
      return new std::string("seven");
    });
  });
  while (!making) std::this_thread::yield();
  // Started only once the maker is running, hence while the first thread holds the shard's lock,
  // so this thread cannot be the one to insert key 7.
  std::thread second([&] {
    got[1] = cache.LookupOrInsertPinned(7, [&] {
      ++made;
      return new std::string("other");
    });
  });
  first.join();
  second.join();
  CHECK(made == 1);
  CHECK(got[0] == got[1]);
  // The second thread's hit added a pin to the same entry, so it takes two releases; a pin left
  // over would fail the check in the destructor's Clear.
  cache.Release(7, got[0]);
  cache.Release(7, got[1]);
}

TEST_CASE("misuse of pins ends the process naming the broken invariant") {
  using Sharded = ShardedLRUCache<int, std::string>;
  KVT_CHECK_DEATH(Sharded(0, 1), "Check failed: Shards() >= 1");
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        std::string stranger;
        cache.ReleaseWithOptions(1, &stranger, {});
      },
      "Tried to release an element not in the cache: ");
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        Put(&cache, 1);
        std::string other;
        cache.ReleaseWithOptions(1, &other, {});
      },
      "Check failed: e->value == value");
  // Capacity 2 keeps the entry in the table after the first release, so the second one finds it
  // with pin 0 and fails on the count, not as absent.
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        auto* v = cache.InsertPinned(1, new std::string("x"), 1);
        cache.ReleaseWithOptions(1, v, {});
        cache.ReleaseWithOptions(1, v, {});
      },
      "Check failed: e->pin > 0");
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        cache.InsertPinned(1, new std::string("x"), 1);
        cache.Clear();
      },
      "Check failed: e->pin == 0");
  // The pins of y go 1, 2, 1, 2, 1, 0, so Clear can discard it; x is still deferred with its pin,
  // which Clear's check after the loop catches.
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        cache.InsertPinned(1, new std::string("x"), 1);
        cache.InsertPinned(1, new std::string("y"), 1);  // defers the first, still pinned
        cache.ReleaseWithOptions(1, cache.LookupElementWithOptions(1, {})->value, {});
        auto* e = cache.LookupElementWithOptions(1, {});
        cache.ReleaseWithOptions(1, e->value, {});
        cache.ReleaseWithOptions(1, e->value, {});
        cache.Clear();
      },
      "Not all entries have been released.");
  KVT_CHECK_DEATH(
      {
        Cache cache(2);
        Put(&cache, 1);
      },
      "Need to call Clear() before destructing");
}

}  // namespace kvt_sharded_lru_cache_test
