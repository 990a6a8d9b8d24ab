/*
 * Checks eviction order, refreshing, erasing and value lifetime on maps small enough that the
 * recency order can be followed by hand at each step.
 */
#include "util/cache/count_limited_lru_map.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace kvt_count_limited_lru_map_test {

using Map = kvt_util::CountLimitedLRUMap<std::string, int>;

TEST_CASE("the least recently used entry goes first; finding or storing refreshes a key") {
  Map map(3, "test");
  map.Insert("a", 1);
  map.Insert("b", 2);
  map.Insert("c", 3);
  REQUIRE(map.Find("a") != nullptr);  // order now a, c, b
  map.Insert("d", 4);
  CHECK(map.Find("b") == nullptr);
  map.Insert("c", 30);  // replaces and refreshes: c, d, a
  // The map is full at three, so the last entry, a, goes and e, c, d remain; replacing c had added
  // no entry.
  map.Insert("e", 5);
  CHECK(map.Find("a") == nullptr);
  CHECK(*map.Find("c") == 30);
  CHECK(*map.Find("d") == 4);
  CHECK(*map.Find("e") == 5);
  CHECK(map.size() == 3);
  CHECK(map.Erase("d"));
  CHECK_FALSE(map.Erase("d"));
  CHECK(map.size() == 2);
}

TEST_CASE("capacity 0 stores nothing; evicted values are destroyed") {
  Map none(0, "none");
  CHECK(none.Insert("a", 1) == nullptr);
  CHECK(none.size() == 0);

  auto value = std::make_shared<int>(7);
  kvt_util::CountLimitedLRUMap<int, std::shared_ptr<int>> map(1, "one");
  map.Insert(1, value);
  CHECK(value.use_count() == 2);
  // At capacity 1 the new key first evicts key 1, which destroys the map's shared_ptr copy and
  // leaves only the local owner.
  map.Insert(2, nullptr);
  CHECK(value.use_count() == 1);
}

}  // namespace kvt_count_limited_lru_map_test
