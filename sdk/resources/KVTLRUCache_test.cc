/*
 * Exercises the cache through its order of keys, its counters and the events it reports, and the
 * reservations both through the cache and on their own. Most caches come from Filled, which makes
 * the starting order known. The integrity cases use KVTLRUCacheTestPeer to damage the private map
 * and links, compare the code returned, and then put everything back so that the cache can be
 * destroyed normally.
 */
#include "platform/foundation/object.h"
#include "sdk/resources/KVTLRUCache.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using Object = platform::foundation::Object;
using Cache = KVTLRUCache<std::string, std::shared_ptr<Object>>;

// Reaches into a cache to break its links, so that every inconsistency the integrity check
// names can be shown.
template <typename C>
struct KVTLRUCacheTestPeer {
  static auto* Oldest(C& cache) { return cache.oldest_; }
  // Returned by reference, so that a test can overwrite the cache's own pointer.
  static auto*& OldestRef(C& cache) { return cache.oldest_; }
  static auto*& YoungestRef(C& cache) { return cache.youngest_; }
  static auto& Map(C& cache) { return cache.map_; }
};
using Peer = KVTLRUCacheTestPeer<Cache>;

namespace {

std::shared_ptr<Object> NewObject() {
  return std::make_shared<Object>();
}

// Logs additions with a plus and removals with a minus in one list, so that their order across
// both callbacks can be compared.
struct Recorder : KVTLRUCacheDelegate<std::string, std::shared_ptr<Object>> {
  std::vector<std::string> events;
  void cacheRemovedKeyObject(Cache&, const std::string& key,
                             const std::shared_ptr<Object>&) override {
    events.push_back("-" + key);
  }
  void cacheDidAddKeyForObject(Cache&, const std::string& key,
                               const std::shared_ptr<Object>&) override {
    events.push_back("+" + key);
  }
};

// Keys are added in the given order, so the first is the oldest, and more keys than max evict from
// that end. With keys to add, max must be above zero, as the cache pointer is used unchecked.
std::shared_ptr<Cache> Filled(uint64_t max, std::vector<std::string> keys) {
  auto cache = Cache::initWithMaxEntries(max, "test");
  for (const std::string& key : keys) cache->setObject(NewObject(), key);
  return cache;
}

}  // namespace

TEST_CASE("evicts the least recently used entry first, reading makes an entry youngest") {
  auto cache = Filled(2, {"a", "b", "c"});
  CHECK(cache->allKeys() == std::vector<std::string>{"b", "c"});
  // This read turns the order from b, c into c, b, so adding d evicts c and not b. Together with
  // a, lost while filling, that makes two evictions.
  CHECK(cache->objectForKey("b") != nullptr);
  cache->setObject(NewObject(), "d");
  CHECK(cache->allKeys() == std::vector<std::string>{"b", "d"});
  CHECK(cache->ejectCounter() == 2);
  CHECK(cache->isValid());

  // A find leaves the order alone but counts.
  cache->findObjectForKey("b");
  CHECK(cache->allKeys() == std::vector<std::string>{"b", "d"});
  cache->objectForKey("zz");
  cache->objectForKey("d");
  // The hits are the reads of b and d and the find of b; zz is the one miss. 3 of 4 look-ups give
  // the ratio 0.75.
  CHECK(cache->hitCounter() == 3);
  CHECK(cache->missCounter() == 1);
  CHECK(cache->hitRatio() == doctest::Approx(0.75));
  cache->resetCounters();
  CHECK(cache->hitRatio() == 0.0f);
  CHECK(Cache::initWithMaxEntries(0, "none") == nullptr);
}

TEST_CASE("every addition and removal is reported, delegate first, then the block") {
  auto cache = Cache::initWithMaxEntries(2, "test");
  // The cache holds its delegate weakly, so this pointer has to stay alive for events to be
  // recorded.
  auto recorder = std::make_shared<Recorder>();
  cache->setDelegate(recorder);
  std::vector<std::string> removed_by_block;
  cache->setDidRemoveBlock([&](const std::string& key, const std::shared_ptr<Object>&) {
    removed_by_block.push_back(key);
  });
  auto first = NewObject();
  cache->setObject(first, "a");
  cache->setObject(NewObject(), "b");
  // Replacing reports the old object's removal and makes the key youngest, evicting nothing.
  cache->setObject(NewObject(), "a");
  CHECK(cache->allKeys() == std::vector<std::string>{"b", "a"});
  CHECK(cache->ejectCounter() == 0);
  cache->setObject(NewObject(), "c");  // evicts b
  CHECK(cache->removeObjectForKey("a") != nullptr);
  CHECK(cache->removeObjectForKey("a") == nullptr);
  // Replacing a put it behind b, which is why adding c evicts b. The second removal of a finds
  // nothing and so reports nothing.
  CHECK(recorder->events == std::vector<std::string>{"+a", "+b", "-a", "+a", "-b", "+c", "-a"});
  CHECK(removed_by_block == std::vector<std::string>{"a", "b", "a"});
  // The replaced object is released with its removal.
  CHECK(first.use_count() == 1);
}

TEST_CASE("reserved keys survive eviction, and the cache may grow past its maximum") {
  auto cache = Filled(2, {"a", "b"});
  int client = 0;
  cache->reserveSet({"a"}, &client);
  // The oldest entry, a, is reserved, so adding c evicts b, and adding d then evicts c.
  cache->setObject(NewObject(), "c");
  cache->setObject(NewObject(), "d");
  CHECK(cache->allKeys() == std::vector<std::string>{"a", "d"});

  // Two reserved keys of a maximum of 2, and a third entry: over the maximum but consistent.
  int other = 0;
  cache->reserveSet({"d"}, &other);
  // Both entries are reserved, so trimming to 1 evicts nothing and e makes three. The integrity
  // check accepts this because the two reserved keys reach the maximum of 2.
  cache->setObject(NewObject(), "e");
  CHECK(cache->count() == 3);
  CHECK(cache->integrityCheck() == 0);
  cache->removeAllUnreservedObjects();
  CHECK(cache->allKeys() == std::vector<std::string>{"a", "d"});

  // Dropping one reservation trims back to the maximum at once.
  cache->setObject(NewObject(), "f");  // evicts nothing unreserved but itself is new
  CHECK(cache->count() == 3);
  // The order is a, d, f at this point. The first client still reserves a, but d is now free, so d
  // is evicted and the count is back at 2.
  cache->cancelReservationForClient(&other);
  CHECK(cache->allKeys() == std::vector<std::string>{"a", "f"});

  cache->removeAllObjects();
  CHECK(cache->count() == 0);
  CHECK(cache->isValid());
}

TEST_CASE("reservations answer for the union of every client's keys") {
  KVTReservations<std::string> reservations;
  int a = 0, b = 0;
  CHECK_FALSE(reservations.isReserved("x"));
  reservations.reserveSet({"x", "y"}, &a);
  reservations.reserveSet({"z"}, &b);
  const std::vector<std::string> keys = {"w", "x", "z"};
  // The result holds positions in keys: w at 0 is unreserved, while x at 1 and z at 2 are held by
  // different clients.
  CHECK(reservations.indexesOfReservedItemsForArray(keys) == std::vector<size_t>{1, 2});
  reservations.reserveSet({"y"}, &a);  // replaces a's set
  CHECK_FALSE(reservations.isReserved("x"));
  reservations.removeAllReservations();
  CHECK_FALSE(reservations.isReserved("z"));
}

TEST_CASE("the integrity check names the first inconsistency") {
  SUBCASE("over the maximum with too few reserved") {
    auto cache = Filled(2, {"a", "b"});
    auto& map = Peer::Map(*cache);
    // A third entry slipped past eviction.
    auto extra = Filled(2, {"c"});
    // The entry stays owned by extra; the other map only borrows it until the erase below. With
    // three keys in the map, a maximum of 2 and none reserved, the check returns before it walks
    // the list.
    auto* entry = Peer::Oldest(*extra);
    map.emplace("c", entry);
    CHECK(cache->integrityCheck() == 2);
    map.erase("c");
  }
  struct Case {
    const char* name;
    int code;
    void (*corrupt)(Cache&);
  };
  // Each corruption is applied to a full list of a, b and c, and has to get past the checks that
  // run earlier to reach its own code.
  const Case cases[] = {
      {"ends set without entries", 3, [](Cache& c) { Peer::Map(c).clear(); }},
      {"an end missing", 4, [](Cache& c) { Peer::YoungestRef(c) = nullptr; }},
      {"one entry, two ends", 5,
       [](Cache& c) {
         // One key left makes the count 1, while oldest_ is still a and youngest_ is still c.
         Peer::Map(c).erase("b");
         Peer::Map(c).erase("c");
       }},
      {"list shorter than the count", 6, [](Cache& c) { Peer::Oldest(c)->younger = nullptr; }},
      {"older neighbour's younger link wrong", 7,
       [](Cache& c) {
         // The third entry now names the first as its older neighbour, whose younger one is the
         // second. The walk therefore stops with 7 before it compares against the previous entry.
         auto* third = Peer::Oldest(c)->younger->younger;
         third->older = Peer::Oldest(c);
       }},
      {"older link not the previous entry", 8,
       [](Cache& c) { Peer::Oldest(c)->younger->older = nullptr; }},
      {"key maps to another entry", 9,
       [](Cache& c) { Peer::Map(c)[Peer::Oldest(c)->key] = Peer::Oldest(c)->younger; }},
      {"list longer than the count", 10,
       [](Cache& c) { Peer::Map(c).erase(Peer::Oldest(c)->younger->younger->key); }},
      {"last entry not the youngest", 11,
       [](Cache& c) { Peer::YoungestRef(c) = Peer::Oldest(c)->younger; }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto cache = Filled(3, {"a", "b", "c"});
    REQUIRE(cache->integrityCheck() == 0);
    auto* a = Peer::Oldest(*cache);
    auto* b = a->younger;
    auto* last = b->younger;
    // Some cases drop or redirect map entries, so the map is copied to be put back later. Its
    // values are pointers, so the copy refers to the same entries.
    auto saved_map = Peer::Map(*cache);
    auto* saved_youngest = Peer::YoungestRef(*cache);
    c.corrupt(*cache);
    CHECK(cache->integrityCheck() == c.code);
    // Restore the links so that the cache tears down cleanly.
    a->older = nullptr, a->younger = b, b->older = a, b->younger = last, last->older = b,
    last->younger = nullptr;
    // The destructor walks from oldest_ along the younger links, so a chain cut short, as in the
    // case for 6, would leave entries undeleted.
    Peer::OldestRef(*cache) = a;
    Peer::YoungestRef(*cache) = saved_youngest;
    Peer::Map(*cache) = saved_map;
    CHECK(cache->isValid());
  }
}

TEST_CASE("keys iterate from oldest to youngest; changing the cache meanwhile fails a check") {
  auto cache = Filled(3, {"a", "b", "c"});
  // Reading a moves it from the oldest place to the youngest, giving b, c, a.
  cache->objectForKey("a");
  std::vector<std::string> keys;
  for (const std::string& key : *cache) keys.push_back(key);
  CHECK(keys == std::vector<std::string>{"b", "c", "a"});

  // Here c is not the youngest, so reading it relinks the list and raises the mutation counter,
  // and the loop's next step fails the CHECK. Reading a, already the youngest, would change
  // nothing and pass.
  KVT_CHECK_DEATH(
      {
        for (const std::string& key : *cache) {
          if (key == "b") cache->objectForKey("c");
        }
      },
      "was changed while being enumerated");
}
