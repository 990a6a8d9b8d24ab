/*
 * Exercises the B-tree map both through its public calls and through the layout of its nodes. An
 * accessor struct reaches the tree's root, rightmost leaf, shared empty node and node capacity,
 * and CheckShape walks down from that root to verify links, depth and order before it returns the
 * keys. Tests change a map first and then call CheckShape or compare with expected counts, a
 * std::map or a live-object counter. The label-engine instance sorts ids in descending order, so
 * the largest id is at begin(); the plain int maps sort ascending.
 */
#include "corelib/container/btree_map.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace KVTx_corex {
namespace container_internal {

// Reaches into the tree to check its shape.
struct btree_access {
  template <typename Map>
  static auto* root(const Map& m) {
    return m.tree_.root_;
  }
  template <typename Map>
  static auto* rightmost(const Map& m) {
    return m.tree_.rightmost_;
  }
  template <typename Map>
  static auto* empty_node() {
    return Map::tree_type::EmptyNode();
  }
  // This is the node's current capacity, which for a small root leaf can be lower than the
  // kNodeSlots limit that CheckShape tests against.
  template <typename Node>
  static int max_count(const Node* n) {
    return n->max_count_;
  }
};

}  // namespace container_internal

namespace {

using container_internal::btree_access;

// The label engine's instance: 64-bit ids, descending, owning their values.
using BundleMap = btree_map<uint64_t, std::unique_ptr<int>, std::greater<uint64_t>,
                            std::allocator<std::pair<const uint64_t, std::unique_ptr<int>>>, 256>;

// Checks every structural invariant of the tree and returns the keys in order.
template <typename Map>
std::vector<typename Map::key_type> CheckShape(const Map& m) {
  using Node = std::remove_pointer_t<decltype(btree_access::root(m))>;
  std::vector<typename Map::key_type> keys;
  const Node* root = btree_access::root(m);
  // An empty map has no node of its own to walk, so both pointers must refer to the shared empty
  // node and the walk is skipped.
  if (m.empty()) {
    CHECK(root == btree_access::empty_node<Map>());
    CHECK(btree_access::rightmost(m) == root);
    return keys;
  }
  // -1 means that no leaf has been reached yet; the first leaf sets the depth that every later
  // leaf must match.
  int leaf_depth = -1;
  const Node* leftmost = nullptr;
  const Node* rightmost = nullptr;
  std::function<void(const Node*, int)> walk = [&](const Node* n, int depth) {
    // REQUIRE ends the test case at the first failure, so the walk does not go on to index keys or
    // children with a count it already knows is bad.
    REQUIRE(n->count() <= Node::kNodeSlots);
    if (n != root) REQUIRE(n->count() >= 1);
    if (n->is_leaf()) {
      if (leaf_depth < 0) leaf_depth = depth;
      REQUIRE(depth == leaf_depth);
      // Leaves are reached in key order, so the first one seen is the leftmost and the last
      // assignment to rightmost is left standing.
      if (leftmost == nullptr) leftmost = n;
      rightmost = n;
      for (int i = 0; i < n->count(); ++i) keys.push_back(n->key(i));
      return;
    }
    // A node with n keys has n + 1 children, hence the <=. Key i sits between child i and child i
    // + 1, so it is pushed after child i has been walked, which keeps the collected keys in order.
    for (int i = 0; i <= n->count(); ++i) {
      const Node* c = n->child(i);
      REQUIRE(c->parent() == n);
      REQUIRE(c->position() == i);
      walk(c, depth + 1);
      if (i < n->count()) keys.push_back(n->key(i));
    }
  };
  walk(root, 0);
  // The root has no real parent, so its parent link must hold the leftmost leaf instead. When the
  // root is itself the only leaf, it points to itself.
  CHECK(root->parent() == leftmost);
  CHECK(btree_access::rightmost(m) == rightmost);
  CHECK(keys.size() == m.size());
  // Neighbours are compared with the map's own comparator, so this works for descending maps too.
  // Because the order is strict, a duplicate key fails as well.
  for (size_t i = 1; i < keys.size(); ++i) REQUIRE(m.key_comp()(keys[i - 1], keys[i]));
  return keys;
}

TEST_CASE("iteration visits ids in comparator order, largest id first") {
  BundleMap m;
  for (uint64_t id : {5u, 900u, 1u, 77u, 3u}) m.insert({id, std::make_unique<int>(int(id))});
  std::vector<uint64_t> order;
  for (const auto& [id, bundle] : m) {
    order.push_back(id);
    CHECK(*bundle == static_cast<int>(id));
  }
  CHECK(order == std::vector<uint64_t>{900, 77, 5, 3, 1});
  CHECK(m.begin()->first == 900);
  // Stepping back from end() must land on the last element, which is the smallest id here.
  CHECK((--m.end())->first == 1);
}

TEST_CASE("the root leaf grows 1, 2, 4, 8, 15 and the sixteenth value splits it") {
  BundleMap m;
  // Each pair is a value count and the capacity expected once that many values are stored. The
  // third value no longer fits in 2 slots, so capacity becomes 4; the ninth no longer fits in 8
  // and takes it to 15, not 16.
  const std::vector<std::pair<int, int>> steps = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {9, 15}};
  uint64_t next = 1;
  for (const auto& [values, capacity] : steps) {
    while (m.size() < static_cast<size_t>(values)) m.insert({next++, nullptr});
    const auto* root = btree_access::root(m);
    CAPTURE(values);
    CHECK(root->is_leaf());
    CHECK(btree_access::max_count(root) == capacity);
  }
  while (m.size() < 16) m.insert({next++, nullptr});
  const auto* root = btree_access::root(m);
  CHECK(root->is_internal());
  // One key moves up as the delimiter and the other fifteen stay in the two leaves.
  CHECK(root->count() == 1);
  CHECK(root->child(0)->is_leaf());
  CHECK(root->child(1)->is_leaf());
  CHECK(CheckShape(m).size() == 16);
}

TEST_CASE("a full leaf splits by where the insertion lands") {
  // Keys ascending with std::greater means each new larger id lands at the front; a new
  // smaller id lands at the end.
  struct Case {
    const char* name;
    uint64_t new_key;
    int left_count;
    int right_count;
  };
  // Fifteen stored values plus the new one make sixteen: one becomes the delimiter and fifteen are
  // shared out. Inserting 0 leaves 15..2 on the left, 1 as delimiter and 0 on the right. Inserting
  // 100 leaves 100 alone on the left, 15 as delimiter and 14..1 on the right. Either way the side
  // where the run would continue keeps the free room.
  const Case cases[] = {
      // Inserting at the end: the right node gets nothing but the new value.
      {"at the end", 0, 14, 1},
      // Inserting at the front: the right node receives 14 values.
      {"at the front", 100, 1, 14},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    BundleMap m;
    for (uint64_t id = 1; id <= 15; ++id) m.insert({id, nullptr});
    REQUIRE(btree_access::root(m)->is_leaf());
    m.insert({c.new_key, nullptr});
    const auto* root = btree_access::root(m);
    REQUIRE(root->is_internal());
    CHECK(root->child(0)->count() == c.left_count);
    CHECK(root->child(1)->count() == c.right_count);
    CheckShape(m);
  }
}

TEST_CASE("inserting an existing id keeps the stored value and leaves the offer with the caller") {
  BundleMap m;
  m.insert({7, std::make_unique<int>(1)});
  // std::move only casts, so whether the offered pointer is really taken depends on insert, which
  // must look up the key before it moves anything out.
  std::pair<const uint64_t, std::unique_ptr<int>> offer{7, std::make_unique<int>(2)};
  const auto [it, inserted] = m.insert(std::move(offer));
  CHECK_FALSE(inserted);
  CHECK(*it->second == 1);
  REQUIRE(offer.second != nullptr);
  CHECK(*offer.second == 2);
  CHECK(m.size() == 1);
}

TEST_CASE("erasing from an internal node returns the next position in order") {
  BundleMap m;
  for (uint64_t id = 1; id <= 100; ++id) m.insert({id, std::make_unique<int>(int(id))});
  const auto* root = btree_access::root(m);
  REQUIRE(root->is_internal());
  // A key of an internal root separates two subtrees, so erasing it means the gap must be filled
  // from elsewhere while the returned iterator still points to the successor.
  const uint64_t delimiter = root->key(0);
  auto next = m.erase(m.find(delimiter));
  REQUIRE(next != m.end());
  // The ids are contiguous and descending, so the successor is one less. It exists because a child
  // always follows the root's first key.
  CHECK(next->first == delimiter - 1);
  CHECK(*next->second == static_cast<int>(delimiter - 1));
  CHECK_FALSE(m.contains(delimiter));
  CheckShape(m);
}

TEST_CASE("erasing every value returns the tree to the shared empty node") {
  // The forward pass erases through iterators from the front, starting at id 300. The other pass
  // erases by key from 1 upwards, which is the back of the descending order, so the tree shrinks
  // from both ends.
  for (const bool forward : {true, false}) {
    CAPTURE(forward);
    BundleMap m;
    for (uint64_t id = 1; id <= 300; ++id) m.insert({id, std::make_unique<int>(1)});
    if (forward) {
      auto it = m.begin();
      while (it != m.end()) it = m.erase(it);
    } else {
      for (uint64_t id = 1; id <= 300; ++id) CHECK(m.erase(id) == 1);
    }
    CHECK(m.empty());
    CHECK(btree_access::root(m) == btree_access::empty_node<BundleMap>());
    CHECK(btree_access::rightmost(m) == btree_access::root(m));
    CHECK(m.begin() == m.end());
    // A map that has been emptied must still accept a value, starting again from the shared empty
    // node.
    m.insert({4, nullptr});
    CHECK(m.size() == 1);
  }
}

TEST_CASE("random insertions and erasures agree with an ordered reference") {
  using IntMap = btree_map<int, int>;
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 rng(12345);
  for (int round = 0; round < 4; ++round) {
    IntMap m;
    std::map<int, int> ref;
    // The key ranges are 50, 200, 800 and 3200. Narrow ranges produce many duplicates and
    // successful erasures, while wide ones let the tree grow larger.
    const int range = 50 << (2 * round);
    for (int op = 0; op < 4000; ++op) {
      const int key = static_cast<int>(rng() % range);
      switch (rng() % 4) {
      case 0:
      case 1: {
        // The value is the operation number, so a duplicate insert that wrongly overwrote the old
        // value shows up in the final value comparison.
        const bool inserted = m.insert({key, op}).second;
        CHECK(inserted == ref.insert({key, op}).second);
        break;
      }
      case 2:
        CHECK(m.erase(key) == ref.erase(key));
        break;
      case 3: {
        auto lb = m.lower_bound(key);
        auto rlb = ref.lower_bound(key);
        // Both iterators are dereferenced below, so a disagreement about end() has to stop the
        // test here.
        REQUIRE((lb == m.end()) == (rlb == ref.end()));
        if (lb != m.end()) {
          CHECK(lb->first == rlb->first);
          // Erase through the iterator and check where it lands.
          auto after = m.erase(lb);
          auto rafter = ref.erase(rlb);
          REQUIRE((after == m.end()) == (rafter == ref.end()));
          if (after != m.end()) CHECK(after->first == rafter->first);
        }
        break;
      }
      }
    }
    const std::vector<int> keys = CheckShape(m);
    std::vector<int> ref_keys;
    for (const auto& [k, v] : ref) ref_keys.push_back(k);
    CHECK(keys == ref_keys);
    // Both directions of iteration.
    std::vector<int> backwards;
    // The iterator is decremented before it is read because end() has no element.
    for (auto it = m.end(); it != m.begin();) backwards.push_back((--it)->first);
    CHECK(std::vector<int>(backwards.rbegin(), backwards.rend()) == ref_keys);
    for (const auto& [k, v] : ref) CHECK(m.find(k)->second == v);
  }
}

TEST_CASE("hinted insertion in key order builds the same map and keeps existing keys") {
  btree_map<int, int> m;
  for (int i = 0; i < 1000; i += 2) m.try_emplace(m.end(), i, i);
  CHECK(m.size() == 500);
  // Each odd key belongs directly before the even key above it, so the hint is exact. For 999 the
  // lower bound of 1000 is end().
  for (int i = 1; i < 1000; i += 2) m.try_emplace(m.lower_bound(i + 1), i, -i);
  CHECK(m.size() == 1000);
  // A hint at an equal key returns it untouched.
  const auto it = m.try_emplace(m.find(10), 10, 99);
  CHECK(it->second == 10);
  int expected = 0;
  for (const auto& [k, v] : m) CHECK(k == expected++);
  CheckShape(m);
}

TEST_CASE("destroying a map deletes every owned value") {
  static int live = 0;
  struct Counted {
    Counted() { ++live; }
    ~Counted() { --live; }
  };
  {
    btree_map<int, std::unique_ptr<Counted>> m;
    // 7 and 5003 share no factor, so the 5000 keys are distinct but arrive out of order: i = 714
    // gives 4998 and i = 715 gives 2. Only 4982, 4989 and 4996 stay unused, so the 2000 erasures
    // below all hit and 3000 values remain.
    for (int i = 0; i < 5000; ++i) m.try_emplace(i * 7 % 5003, std::make_unique<Counted>());
    CHECK(live == 5000);
    for (int i = 0; i < 2000; ++i) m.erase(i);
    CHECK(live == static_cast<int>(m.size()));
    // Moving the map must hand over its values without creating or destroying any, so the live
    // count still equals the size.
    btree_map<int, std::unique_ptr<Counted>> moved(std::move(m));
    CHECK(m.empty());
    CHECK(live == static_cast<int>(moved.size()));
  }
  CHECK(live == 0);
}

}  // namespace
}  // namespace KVTx_corex
