/*
 * Tests the flat hash map, and the flat hash set beside it, through their public interface. The
 * cases cover lookup by other key types, moving elements between tables through node handles and
 * merge, copying, erasing, and what is left after a constructor throws. Helper types count live
 * objects or throw on demand, so that leaks and double destruction become visible in a counter.
 * Many cases use both one-element and larger tables, since a small entry can be held without
 * allocating.
 */
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"

#include <doctest/doctest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace {

TEST_CASE("string-keyed maps are searched with any string view") {
  flat_hash_map<std::string, int> map;
  map["alpha"] = 1;
  map.insert({"beta", 2});
  map.emplace("gamma", 3);
  const std::string long_key(100, 'x');  // takes the long-input hash path
  map[long_key] = 4;

  const char* c_string = "beta";
  CHECK(map.find(std::string_view("alpha"))->second == 1);
  CHECK(map.find(c_string)->second == 2);
  CHECK(map.at(std::string("gamma")) == 3);
  CHECK(map.contains(std::string_view(long_key)));
  CHECK(map.count("delta") == 0);
  CHECK(map.erase(std::string_view("alpha")) == 1);
  CHECK_FALSE(map.contains("alpha"));
  CHECK_THROWS_AS(map.at("alpha"), std::out_of_range);

  // doctest runs the test case again from the top for each subcase, so both start from the same
  // map, with "alpha" already erased.
  SUBCASE("try_emplace with a view builds a key only for a new entry") {
    const auto [it, inserted] = map.try_emplace(std::string_view("delta"), 5);
    CHECK(inserted);
    CHECK(it->first == "delta");
    const auto again = map.try_emplace(std::string_view("delta"), 6);
    CHECK_FALSE(again.second);
    // The second call finds the key and drops its argument, so the value stays 5.
    CHECK(again.first->second == 5);
  }
  SUBCASE("insert_or_assign inserts or overwrites") {
    CHECK(map.insert_or_assign("beta", 20).second == false);
    CHECK(map.at("beta") == 20);
    CHECK(map.insert_or_assign(std::string("epsilon"), 7).second);
    CHECK(map.at("epsilon") == 7);
  }
}

struct Feature {
  int id;
};

TEST_CASE("pointer keys are found through raw, const and shared pointers") {
  auto a = std::make_shared<Feature>(Feature{1});
  auto b = std::make_shared<Feature>(Feature{2});
  flat_hash_set<std::shared_ptr<Feature>> owners = {a};
  // A raw pointer finds the shared pointer that owns the same object, without a temporary
  // shared_ptr having to be made for the lookup.
  CHECK(owners.contains(a.get()));
  CHECK(owners.contains(a));
  CHECK_FALSE(owners.contains(b.get()));

  flat_hash_map<const Feature*, int> by_address;
  Feature* mutable_ptr = b.get();
  by_address[a.get()] = 10;
  by_address.emplace(mutable_ptr, 20);
  CHECK(by_address.find(mutable_ptr)->second == 20);
  CHECK(by_address.at(a.get()) == 10);
}

TEST_CASE("node handles move elements between maps without copying them") {
  flat_hash_map<int, std::unique_ptr<int>> source;
  for (int i = 0; i < 10; ++i) source.emplace(i, std::make_unique<int>(i * 10));
  flat_hash_map<int, std::unique_ptr<int>> target;
  // This entry shares key 3 with the source but holds a different value, which sets up the clash
  // in the first subcase.
  target.emplace(3, std::make_unique<int>(-3));

  auto node = source.extract(2);
  REQUIRE(node);
  CHECK(node.key() == 2);
  // The address of the owned int is kept so that the later check can show the same object arrived,
  // not a copy.
  const int* held = node.mapped().get();
  CHECK(source.size() == 9);
  auto result = target.insert(std::move(node));
  CHECK(result.inserted);
  CHECK(target.at(2).get() == held);
  // After a successful insert the returned handle is empty, because the element now belongs to the
  // target.
  CHECK_FALSE(result.node);

  SUBCASE("an existing key hands the node back untouched") {
    auto clash = source.extract(source.find(3));
    auto refused = target.insert(std::move(clash));
    CHECK_FALSE(refused.inserted);
    REQUIRE(refused.node);
    CHECK(*refused.node.mapped() == 30);
    CHECK(*refused.position->second == -3);
    // A key can be changed while its element is outside any table. With 33 instead of 3 there is
    // no clash, and the value 30 goes in.
    refused.node.key() = 33;
    CHECK(target.insert(std::move(refused.node)).inserted);
    CHECK(*target.at(33) == 30);
  }
  SUBCASE("extracting an absent key gives an empty node") {
    CHECK_FALSE(source.extract(100));
    // Inserting an empty handle has no effect and reports false.
    CHECK(target.insert(decltype(target)::node_type()).inserted == false);
  }
}

TEST_CASE("merge moves only the keys that are absent from the target") {
  flat_hash_map<std::string, int> target = {{"a", 1}, {"b", 2}};
  flat_hash_map<std::string, int> source = {{"b", 20}, {"c", 30}, {"d", 40}};
  target.merge(source);
  CHECK(target.size() == 4);
  CHECK(target.at("b") == 2);
  CHECK(target.at("d") == 40);
  // "b" already exists in the target, so it stays behind in the source with its own value, 20.
  REQUIRE(source.size() == 1);
  CHECK(source.at("b") == 20);

  // Here the source holds one element and ends up empty after the merge.
  flat_hash_set<int> single = {7};
  flat_hash_set<int> into = {1, 2, 3, 4, 5};
  into.merge(single);
  CHECK(single.empty());
  CHECK(into.contains(7));
}

TEST_CASE("equality compares contents whatever the capacities") {
  flat_hash_map<int, int> a = {{1, 10}, {2, 20}, {3, 30}};
  flat_hash_map<int, int> b;
  // The reserve gives b a different capacity, and the reversed insertion order makes a matching
  // layout still less likely, so equality has to look keys up.
  b.reserve(1000);
  b.insert({{3, 30}, {2, 20}, {1, 10}});
  CHECK(a == b);
  b[2] = 21;
  CHECK_FALSE(a == b);
  // After this the sizes differ, 3 against 2.
  b.erase(2);
  CHECK_FALSE(a == b);
}

TEST_CASE("erase_if removes the matching elements and counts them") {
  flat_hash_set<int> set;
  for (int i = 0; i < 100; ++i) set.insert(i);
  // The multiples of 3 in 0..99 are 0, 3, ..., 99, which is 34 values and leaves 66.
  CHECK(erase_if(set, [](int v) { return v % 3 == 0; }) == 34);
  CHECK(set.size() == 66);
  for (int v : set) CHECK(v % 3 != 0);
  // A one-entry map checks both results: a predicate that matches nothing, and one that removes
  // the last entry.
  flat_hash_map<int, std::string> single = {{1, "one"}};
  CHECK(erase_if(single, [](const auto& kv) { return kv.second == "two"; }) == 0);
  CHECK(erase_if(single, [](const auto& kv) { return kv.first == 1; }) == 1);
  CHECK(single.empty());
}

TEST_CASE("copies are independent and moves leave the source empty") {
  SUBCASE("one element held inline, moved by its move constructor") {
    flat_hash_map<int, std::unique_ptr<int>> a;
    a.emplace(1, std::make_unique<int>(5));
    const int* held = a.at(1).get();
    flat_hash_map<int, std::unique_ptr<int>> b(std::move(a));
    CHECK(a.empty());  // NOLINT: the moved-from state is specified
    CHECK(b.at(1).get() == held);
    flat_hash_map<int, std::unique_ptr<int>> c;
    c.emplace(2, std::make_unique<int>(6));
    c.emplace(3, std::make_unique<int>(7));
    // The swap pairs a one-element table with a two-element one, so the two sides may store their
    // elements differently.
    swap(b, c);
    CHECK(c.at(1).get() == held);
    CHECK(b.size() == 2);
    // The assignment must release b's two old values and take over the single one from c.
    b = std::move(c);
    CHECK(b.at(1).get() == held);
    CHECK(b.size() == 1);
  }
  SUBCASE("copies of small and large tables") {
    for (int n : {0, 1, 2, 50}) {
      CAPTURE(n);
      flat_hash_map<std::string, int> a;
      for (int i = 0; i < n; ++i) a[std::to_string(i)] = i;
      flat_hash_map<std::string, int> b(a);
      CHECK(b == a);
      b["extra"] = 1;
      CHECK(a.size() == static_cast<size_t>(n));
      flat_hash_map<std::string, int> c;
      // An entry that exists before the assignment must be gone afterwards, or the comparison with
      // a fails.
      c["old"] = 0;
      c = a;
      CHECK(c == a);
      const flat_hash_map<std::string, int>& same = c;
      c = same;  // self-assignment keeps the contents
      CHECK(c == a);
    }
  }
}

// Throws from its constructor when asked to.
struct Fragile {
  explicit Fragile(bool fail) {
    if (fail) throw std::runtime_error("construction failed");
  }
};

TEST_CASE("a throwing element constructor leaves the table as it was") {
  flat_hash_map<int, Fragile> map;
  for (int i = 0; i < 20; ++i) map.try_emplace(i, false);
  // The constructor throws after the table has begun the insertion, so the key must not be
  // findable and the size must not count it. The retry with the same key then has to succeed.
  CHECK_THROWS_AS(map.try_emplace(100, true), std::runtime_error);
  CHECK(map.size() == 20);
  CHECK_FALSE(map.contains(100));
  CHECK(map.try_emplace(100, false).second);
  // The same failure on the very first insertion must leave a table that still iterates as empty.
  flat_hash_map<int, Fragile> small;
  CHECK_THROWS_AS(small.try_emplace(1, true), std::runtime_error);
  CHECK(small.empty());
  CHECK(small.begin() == small.end());
}

// Counts its live instances; the copy that brings the shared countdown to zero throws.
struct CopyBomb {
  static inline int live = 0;
  static inline int copies_left = 0;  // 0: never throw

  explicit CopyBomb(int v) : value(v) { ++live; }
  CopyBomb(const CopyBomb& other) : value(other.value) {
    // The throw comes before live is incremented, and C++ runs no destructor for an object whose
    // constructor failed, so the count stays balanced. With copies_left at 3, two copies succeed
    // and the third throws; the countdown is then 0 and later copies work again.
    if (copies_left > 0 && --copies_left == 0) throw std::runtime_error("copy failed");
    ++live;
  }
  ~CopyBomb() { --live; }
  CopyBomb& operator=(const CopyBomb&) = delete;

  int value;
};

// Copies `source` while the `failing_copy`th element copy throws, by construction and by
// assignment, and checks that every element made was destroyed exactly once.
template <typename Map>
void CheckThrowingCopies(const Map& source, int failing_copy) {
  // The count already includes the elements of source, so only a change from it points to a leak
  // or a double destruction.
  const int live_before = CopyBomb::live;
  CopyBomb::copies_left = failing_copy;
  CHECK_THROWS_AS(Map{source}, std::runtime_error);
  CHECK(CopyBomb::live == live_before);

  Map target;
  // This entry stands for the old contents: a failed assignment must leave it in place, not a
  // half-filled table.
  target.try_emplace(typename Map::key_type(), -1);
  CopyBomb::copies_left = failing_copy;
  CHECK_THROWS_AS(target = source, std::runtime_error);
  CopyBomb::copies_left = 0;
  // The one extra live object is the target's original entry.
  CHECK(CopyBomb::live == live_before + 1);
  REQUIRE(target.size() == 1);
  CHECK(target.begin()->second.value == -1);
}

TEST_CASE("a copy that throws part-way leaves no element behind and destroys none twice") {
  for (const int size : {1, 2, 3, 6, 7, 8, 20, 100}) {
    // The throw is placed at the first, a middle and the last copy. For size 7 those are copies 1,
    // 4 and 7, so cleanup is checked with zero, three and six finished elements.
    for (const int failing_copy : {1, (size + 1) / 2, size}) {
      CAPTURE(size);
      CAPTURE(failing_copy);
      flat_hash_map<int, CopyBomb> inline_slot;         // one element fits in the table
      flat_hash_map<std::string, CopyBomb> heap_slots;  // every element in the array
      for (int i = 1; i <= size; ++i) {
        inline_slot.try_emplace(i, i);
        heap_slots.try_emplace(std::to_string(i), i);
      }
      CheckThrowingCopies(inline_slot, failing_copy);
      CheckThrowingCopies(heap_slots, failing_copy);
    }
  }
  // Each pair of maps ends with its loop iteration, so nothing may be alive here.
  CHECK(CopyBomb::live == 0);
}

// A key built only explicitly from an int.
struct ExplicitId {
  explicit ExplicitId(int v) : value(v) {}
  bool operator==(const ExplicitId&) const = default;
  int value;
};
struct ExplicitIdHash {
  size_t operator()(const ExplicitId& id) const { return std::hash<int>()(id.value); }
};

TEST_CASE("emplace from arguments that convert to the key only explicitly builds the element") {
  flat_hash_set<ExplicitId, ExplicitIdHash> ids;
  CHECK(ids.emplace(7).second);
  // An int cannot be hashed as an ExplicitId, so emplace has to build the key before it can
  // search. The second one is found equal and discarded.
  CHECK_FALSE(ids.emplace(7).second);
  CHECK(ids.contains(ExplicitId(7)));

  flat_hash_map<ExplicitId, std::string, ExplicitIdHash> names;
  CHECK(names.emplace(3, "three").second);
  CHECK_FALSE(names.emplace(3, "again").second);
  CHECK(names.at(ExplicitId(3)) == "three");

  // std::hash<std::string> takes only strings, and a string_view converts to std::string only
  // explicitly, so here too the element must be built before it can be hashed.
  flat_hash_set<std::string, std::hash<std::string>> words;
  CHECK(words.emplace(std::string_view("tile")).second);
  CHECK(words.contains("tile"));
}

TEST_CASE("lazy_emplace constructs only for a new key") {
  flat_hash_set<std::string, container_internal::StringHash, container_internal::StringEq> set;
  int built = 0;
  const auto make = [&](std::string_view key) {
    // The inner lambda runs only if the key is absent, and it must call ctor to build the element
    // in the slot chosen for it. The second call for "tile" skips it, so built stays at 1.
    return set.lazy_emplace(key, [&](const auto& ctor) {
      ++built;
      ctor(key);
    });
  };
  CHECK(*make("tile") == "tile");
  CHECK(*make("tile") == "tile");
  CHECK(built == 1);
}

TEST_CASE("iteration visits every element once and range erase removes a span") {
  flat_hash_map<int, int> map;
  for (int i = 0; i < 1000; ++i) map[i] = -i;
  std::vector<bool> seen(1000);
  for (const auto& [k, v] : map) {
    CHECK(v == -k);
    // A second visit to the same key would find its flag already set.
    CHECK_FALSE(seen[static_cast<size_t>(k)]);
    seen[static_cast<size_t>(k)] = true;
  }
  auto first = map.begin();
  auto last = first;
  // last ends ten steps past first, so the half-open range erases ten elements and leaves 990.
  // Which ten they are depends on the unspecified iteration order.
  for (int i = 0; i < 10; ++i) ++last;
  map.erase(first, last);
  CHECK(map.size() == 990);
  map.erase(map.begin(), map.end());
  CHECK(map.empty());
  // An absent key yields an empty range, so both ends are equal even in a table that has just been
  // emptied.
  const auto range = map.equal_range(3);
  CHECK(range.first == range.second);
}

}  // namespace
}  // namespace KVTx_corex
