/*
 * Checks that a linked hash map keeps its order, its entries' addresses and its lookups through
 * changes, index growth and copying, and that a set view follows the order of the map beneath it.
 * The first case runs on one map, so each expected key list depends on the steps before it.
 */
#include "corelib/container/btree_map.h"
#include "util/zvk/linked_hash_map.h"
#include "util/zvk/set_view.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zvk {
namespace {

std::vector<int> Keys(const linked_hash_map<int, std::string>& m) {
  std::vector<int> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  return keys;
}

TEST_CASE("a linked hash map keeps insertion order through inserts, assignments and erasures") {
  linked_hash_map<int, std::string> m;
  for (int k : {30, 10, 20}) m.insert({k, std::to_string(k)});
  // Taken before the later assignment, erasures and append, to show that none of them moves this
  // entry.
  const std::string* twenty = &m.find(20)->second;
  auto [it, inserted] = m.insert({10, "again"});
  CHECK_FALSE(inserted);
  CHECK(it->second == "10");  // the entry and its place stay
  m.insert_or_assign(30, "thirty");
  CHECK(Keys(m) == std::vector<int>{30, 10, 20});
  CHECK(m.find(30)->second == "thirty");
  CHECK(m.erase(10) == 1);
  CHECK(m.erase(10) == 0);
  // The key is absent, so an empty string is appended first and then assigned to.
  m[40] = "forty";
  CHECK(Keys(m) == std::vector<int>{30, 20, 40});
  CHECK(&m.find(20)->second == twenty);  // entries never move
  CHECK(m.size() == 3);
  CHECK(m.find(99) == m.end());

  // Enough entries to grow the index several times; order and lookups hold.
  for (int k = 100; k < 1100; ++k) m.try_emplace(k, "x");
  // Three entries were left, and keys 100 to 1099 add 1000.
  CHECK(m.size() == 1003);
  CHECK(m.contains(777));
  CHECK(m.begin()->first == 30);
  const linked_hash_map<int, std::string> copy = m;
  CHECK(Keys(copy) == Keys(m));
  // Goes through the copy's own index, which was rebuilt by inserting each entry.
  CHECK(copy.find(40)->second == "forty");

  linked_hash_map<int, std::unique_ptr<int>> owning;
  // A unique_ptr cannot be copied, so this compiles only if the value is forwarded and built in
  // place.
  owning.try_emplace(1, std::make_unique<int>(5));
  CHECK(*owning.find(1)->second == 5);
}

TEST_CASE("a set view walks a map's keys in the map's own order") {
  KVTx_corex::btree_map<unsigned long long, std::string> ordered;
  // Inserted as 3, 1, 2, but the B-tree map sorts its keys, so the view must yield 1, 2, 3.
  for (unsigned long long k : {3ull, 1ull, 2ull}) ordered[k] = "v";
  const SetView<unsigned long long> view(ordered);
  std::vector<unsigned long long> seen;
  view.ForEach([&](unsigned long long k) { seen.push_back(k); });
  CHECK(seen == std::vector<unsigned long long>{1, 2, 3});
  CHECK(view.contains(2));
  CHECK_FALSE(view.contains(4));
  CHECK(view.size() == 3);
}

}  // namespace
}  // namespace zvk
