/*
 * Checks the B-tree set in two ways: with a comparator that orders ints by strings held outside
 * the set, and against std::set under random inserts. In the first test the stored keys are only
 * indexes, so each comparison goes through the comparator's pointer to the text vector, which has
 * to outlive the set. The second test applies the same keys to both containers and then compares
 * contents, bounds and backward iteration.
 */
#include "corelib/container/btree_set.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

// Orders indexes by the strings they point at, as an index over outside data does.
struct ByText {
  // The pointer does not own the vector, and changing a text whose index is stored could break the
  // set's order.
  const std::vector<std::string>* texts;
  bool operator()(int a, int b) const { return (*texts)[a] < (*texts)[b]; }
  // The two mixed overloads let a lookup pass a string directly, in either argument position,
  // without an index for it.
  bool operator()(const std::string& a, int b) const { return a < (*texts)[b]; }
  bool operator()(int a, const std::string& b) const { return (*texts)[a] < b; }
};

TEST_CASE("a stateful comparator orders keys by outside data and finds them by other types") {
  const std::vector<std::string> texts = {"pear", "apple", "fig", "apple", "kiwi"};
  btree_set<int, ByText> set(ByText{&texts});
  std::vector<bool> inserted;
  for (int i = 0; i < 5; ++i) inserted.push_back(set.insert(i).second);
  // Index 3 compares equal to index 1: refused, and the stored key stays 1.
  CHECK(inserted == std::vector<bool>{true, true, true, false, true});
  // Looking up index 3 compares "apple" with "apple" and so finds the stored key 1.
  CHECK(*set.find(3) == 1);

  std::vector<std::string> in_order;
  for (int i : set) in_order.push_back(texts[i]);
  CHECK(in_order == std::vector<std::string>{"apple", "fig", "kiwi", "pear"});

  CHECK(*set.find(std::string("kiwi")) == 4);
  CHECK(set.find(std::string("plum")) == set.end());
  CHECK(*set.lower_bound(std::string("fig")) == 2);
  CHECK(*set.upper_bound(std::string("fig")) == 4);
  // "g" is not stored and falls between "fig" and "kiwi", so the lower bound is kiwi's index, 4.
  CHECK(*set.lower_bound(std::string("g")) == 4);
  CHECK(set.upper_bound(std::string("pear")) == set.end());
  CHECK(set.upper_bound(std::string("a")) == set.begin());
}

TEST_CASE("bounds, hinted inserts and walks in both directions agree with std::set") {
  std::mt19937 random(7);
  btree_set<int> set;
  std::set<int> reference;
  for (int i = 0; i < 5000; ++i) {
    const int key = static_cast<int>(random() % 20000);
    // Half the inserts carry a hint: sometimes the right place, sometimes a wrong one.
    if (i % 2 == 0) {
      // When i is a multiple of 4 the hint is the exact position. Otherwise it is begin(), which
      // is wrong for any key that belongs further on, and the set must then find the place itself.
      const auto hint = (i % 4 == 0) ? set.lower_bound(key) : set.begin();
      const auto it = set.insert(hint, key);
      // The returned iterator must point to the key whether it was inserted just now or already
      // present.
      CHECK(*it == key);
      reference.insert(key);
    } else {
      CHECK(set.insert(key).second == reference.insert(key).second);
    }
  }
  REQUIRE(set.size() == reference.size());
  // The four-iterator form also fails when the lengths differ.
  CHECK(std::equal(set.begin(), set.end(), reference.begin(), reference.end()));

  // Keys lie in 0..19999, so the first probe, -1, is below them all. The step of 97 then hits both
  // stored and absent values.
  for (int probe = -1; probe <= 20001; probe += 97) {
    const auto lower = set.lower_bound(probe);
    const auto upper = set.upper_bound(probe);
    const auto ref_lower = reference.lower_bound(probe);
    const auto ref_upper = reference.upper_bound(probe);
    CHECK((lower == set.end()) == (ref_lower == reference.end()));
    if (lower != set.end()) CHECK(*lower == *ref_lower);
    CHECK((upper == set.end()) == (ref_upper == reference.end()));
    if (upper != set.end()) CHECK(*upper == *ref_upper);
  }

  // Walking backwards from end() visits the keys in descending order.
  std::vector<int> backwards;
  // The decrement comes before the read, so end() itself is never dereferenced.
  for (auto it = set.end(); it != set.begin();) backwards.push_back(*--it);
  CHECK(std::equal(backwards.begin(), backwards.end(), reference.rbegin(), reference.rend()));

  set.clear();
  CHECK(set.empty());
  CHECK(set.begin() == set.end());
}

}  // namespace
}  // namespace KVTx_corex
