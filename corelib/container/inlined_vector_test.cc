/*
 * Tests InlinedVector in two ways. A randomised test applies the same operations to an inlined
 * vector and to a std::vector and compares the two after each step, for several element types and
 * inline sizes. Fixed cases then pin down what the comparison cannot see: capacities, object size,
 * behaviour when a copy throws, destruction order and swaps between storage kinds. Tracked
 * supplies the evidence for many of these through static counters, which are shared by the test
 * cases, so a test that arms one has to reset it before it ends.
 */
#include "corelib/container/inlined_vector.h"
#include "corelib/strings/string_view.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

// Counts live objects, records destruction order and can be told to throw on a later copy.
struct Tracked {
  // Raised by each constructor that completes and lowered by the destructor. A value above the
  // expected one means a leaked element, a lower one a double destruction.
  static inline int live = 0;
  // The number of copy constructions that still succeed. With 3, three copies work and the fourth
  // throws; the counter then stays at 0, so later copies throw as well until it is reset.
  static inline int copies_until_throw = -1;  // -1: never
  // When set, receives the value of each object as it dies. It does not own the vector, so it must
  // be cleared before that vector goes away.
  static inline std::vector<int>* destroyed = nullptr;

  int value = 0;

  Tracked() { ++live; }
  Tracked(int v) : value(v) { ++live; }  // NOLINT: implicit for brevity in tables
  Tracked(const Tracked& o) : value(o.value) {
    // Throws before live is raised: no destructor runs for an object whose constructor threw, so
    // counting it would leave the total one too high.
    if (copies_until_throw == 0) throw std::runtime_error("copy failed");
    if (copies_until_throw > 0) --copies_until_throw;
    ++live;
  }
  Tracked(Tracked&& o) noexcept : value(o.value) {
    // The -1 marks a moved-from object, so a test can tell an element that was moved away from one
    // left alone.
    o.value = -1;
    ++live;
  }
  // Assignment neither counts nor throws; copies_until_throw governs copy construction only.
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&& o) noexcept {
    value = o.value;
    o.value = -1;
    return *this;
  }
  ~Tracked() {
    if (destroyed != nullptr) destroyed->push_back(value);
    --live;
  }
  bool operator==(const Tracked& o) const { return value == o.value; }
};

// The alignment also rounds the object's size up to 64 bytes, far more than its int needs, so
// offsets computed from the wrong size or alignment are likely to corrupt values.
struct alignas(64) OverAligned {
  int value = 0;
  OverAligned(int v = 0) : value(v) {}  // NOLINT
  bool operator==(const OverAligned& o) const { return value == o.value; }
};

// Distinct i give distinct values. For strings the letter repeats after 26, but the number at the
// end still differs: 0 and 26 both start with 30 times 'a' and end in "0" and "26".
template <typename T>
T MakeValue(int i) {
  if constexpr (std::is_same_v<T, std::string>) {
    // Long enough to leave the string's own inline buffer, so that a lost or doubled string
    // shows up as a leak or a double free.
    return std::string(30, static_cast<char>('a' + i % 26)) + std::to_string(i);
  } else {
    return T(i);
  }
}

template <typename T, size_t N>
void ExpectSame(const InlinedVector<T, N>& v, const std::vector<T>& model) {
  // REQUIRE ends the test case on a mismatch, which keeps the loop below from indexing past the
  // end of v.
  REQUIRE(v.size() == model.size());
  CHECK(v.capacity() >= v.size());
  CHECK(v.capacity() >= N);
  for (size_t i = 0; i < model.size(); ++i) CHECK(v[i] == model[i]);
}

// Runs the same random operations on an inlined vector and on a standard vector.
template <typename T, size_t N>
void RunAgainstModel(uint32_t seed) {
  // The output of mt19937 for a given seed is fixed by the standard, so the captured seed, step
  // and op are a good start for replaying a failure.
  std::mt19937 rng(seed);
  InlinedVector<T, N> v;
  std::vector<T> model;
  int next = 0;
  // Picks from 0 to bound inclusive, so that an insertion position may also be the end.
  auto pick = [&](size_t bound) { return bound == 0 ? 0 : rng() % (bound + 1); };
  for (int step = 0; step < 400; ++step) {
    CAPTURE(step);
    const int op = static_cast<int>(rng() % 15);
    CAPTURE(op);
    switch (op) {
    case 0:
    case 1: {
      T x = MakeValue<T>(next++);
      v.push_back(x);
      model.push_back(x);
      break;
    }
    case 2:
      if (!model.empty()) {  // an argument that is an element of the vector itself
        const size_t i = rng() % model.size();
        // Passes a reference into the vector itself. When the vector is full, growth must not lose
        // that element before it has been copied.
        v.push_back(v[i]);
        model.push_back(model[i]);
      }
      break;
    case 3: {
      const size_t at = pick(model.size());
      T x = MakeValue<T>(next++);
      v.insert(v.begin() + at, x);
      model.insert(model.begin() + at, x);
      break;
    }
    case 4: {
      const size_t at = pick(model.size());
      const size_t n = rng() % 6;
      if (!model.empty() && rng() % 2 == 0) {
        const size_t src = rng() % model.size();
        // The model gets a separate copy, so the expected value does not depend on how std::vector
        // treats an argument of its own; only v is given the aliased reference.
        T x = model[src];
        v.insert(v.begin() + at, n, v[src]);
        model.insert(model.begin() + at, n, x);
      } else {
        T x = MakeValue<T>(next++);
        v.insert(v.begin() + at, n, x);
        model.insert(model.begin() + at, n, x);
      }
      break;
    }
    case 5: {
      const size_t at = pick(model.size());
      std::vector<T> range;
      for (size_t k = rng() % 7; k > 0; --k) range.push_back(MakeValue<T>(next++));
      v.insert(v.begin() + at, range.begin(), range.end());
      model.insert(model.begin() + at, range.begin(), range.end());
      break;
    }
    case 6:
      if (!model.empty()) {
        const size_t first = rng() % model.size();
        // last lies between first and the size, inclusive. With 5 elements and first at 3 it is 3,
        // 4 or 5, so empty erasures and erasures up to the end both occur.
        const size_t last = first + pick(model.size() - first);
        v.erase(v.begin() + first, v.begin() + last);
        model.erase(model.begin() + first, model.begin() + last);
      }
      break;
    case 7: {
      // Runs from 0 to 2N + 5, so resizes land on either side of the inline limit.
      const size_t n = rng() % (2 * N + 6);
      if (rng() % 2 == 0) {
        // Elements added without a value must match those of std::vector, which value-initialises
        // them: 0 for int, an empty string for std::string.
        v.resize(n);
        model.resize(n);
      } else {
        T x = MakeValue<T>(next++);
        v.resize(n, x);
        model.resize(n, x);
      }
      break;
    }
    case 8: {
      std::vector<T> range;
      for (size_t k = rng() % (2 * N + 4); k > 0; --k) range.push_back(MakeValue<T>(next++));
      v.assign(range.begin(), range.end());
      model.assign(range.begin(), range.end());
      break;
    }
    case 9:
      v.reserve(rng() % (3 * N + 4));
      break;
    case 10:
      v.shrink_to_fit();
      // A capacity of exactly N shows that the elements have gone back inside the object.
      if (v.size() <= N) CHECK(v.capacity() == N);
      break;
    case 11: {
      InlinedVector<T, N> other;
      std::vector<T> other_model;
      for (size_t k = rng() % (2 * N + 2); k > 0; --k) {
        // Both calls use the same next and only the second advances it, so the two containers get
        // equal values.
        other.push_back(MakeValue<T>(next));
        other_model.push_back(MakeValue<T>(next++));
      }
      v.swap(other);
      model.swap(other_model);
      ExpectSame(other, other_model);
      break;
    }
    case 12: {
      InlinedVector<T, N> copy(v);
      ExpectSame(copy, model);
      InlinedVector<T, N> moved(std::move(copy));
      ExpectSame(moved, model);
      // By now v is only replaced by contents equal to its own, here and at the end of the case,
      // so the model needs no change. target starts with one element so that move assignment has
      // something to replace.
      v = moved;
      InlinedVector<T, N> target{MakeValue<T>(next++)};
      target = std::move(moved);
      ExpectSame(target, model);
      v = std::move(target);
      break;
    }
    case 13:
      if (!model.empty()) {
        v.pop_back();
        model.pop_back();
      }
      break;
    case 14:
      // Clears on only a quarter of these draws; otherwise the vector would seldom grow long
      // enough to exercise the heap paths.
      if (rng() % 4 == 0) {
        v.clear();
        model.clear();
        CHECK(v.capacity() == N);
      }
      break;
    }
    ExpectSame(v, model);
  }
}

TEST_CASE("behaves as a standard vector under random operations") {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    CAPTURE(seed);
    RunAgainstModel<int, 1>(seed);
    RunAgainstModel<int, 4>(seed);
    RunAgainstModel<std::string, 1>(seed);
    RunAgainstModel<std::string, 3>(seed);
    RunAgainstModel<Tracked, 2>(seed);
    RunAgainstModel<OverAligned, 2>(seed);
    // The vectors of the runs are gone by now, so a Tracked still alive was leaked.
    CHECK(Tracked::live == 0);
  }
}

TEST_CASE("doubles the capacity when it leaves and outgrows the inline elements") {
  struct Location {
    uint32_t line;
    const char* file;
  };
  InlinedVector<Location, 1> locations;
  CHECK(locations.capacity() == 1);
  locations.push_back({1, "a"});
  CHECK(locations.capacity() == 1);
  locations.push_back({2, "b"});
  // The lower bounds follow the doubling from 1 to 2 to 4, while >= leaves room for a larger
  // block.
  CHECK(locations.capacity() >= 2);
  locations.push_back({3, "c"});
  CHECK(locations.capacity() >= 4);
  CHECK(locations[2].line == 3);

  InlinedVector<string_view, 16> views;
  for (int i = 0; i < 16; ++i) views.push_back("piece");
  CHECK(views.capacity() == 16);
  views.push_back("seventeenth");
  CHECK(views.capacity() >= 32);
  CHECK(views.back() == "seventeenth");

  SUBCASE("a copy of a heap vector goes to the heap with room for twice the inline count") {
    InlinedVector<std::string, 1> one;
    one.push_back("x");
    one.push_back("y");
    // Leaves one element, which would fit inline, in a heap block. The copy is expected to follow
    // the source's kind of storage and not its size: capacity 2 for N = 1, where an inline copy
    // would report 1.
    one.pop_back();
    CHECK(one.capacity() >= 2);
    const InlinedVector<std::string, 1> copy(one);
    CHECK(copy.capacity() == 2);
    CHECK(copy[0] == "x");
  }
  SUBCASE("a copy of an inline vector stays inline") {
    InlinedVector<std::string, 3> small{"a", "b"};
    const InlinedVector<std::string, 3> copy(small);
    CHECK(copy.capacity() == 3);
    CHECK(copy == small);
  }
}

// doctest runs the test case again for each SUBCASE, so each one starts with a new vector of five
// elements, past the two inline ones.
TEST_CASE("keeps its contents when an element copy throws") {
  Tracked::copies_until_throw = -1;
  {
    InlinedVector<Tracked, 2> v;
    for (int i = 0; i < 5; ++i) v.emplace_back(i);

    SUBCASE("copy construction destroys the copies already made") {
      // The fourth of five copies throws. The three finished ones have to be destroyed, which
      // leaves the five originals.
      Tracked::copies_until_throw = 3;
      using Vector = InlinedVector<Tracked, 2>;
      CHECK_THROWS_AS(Vector{v}, std::runtime_error);
      CHECK(Tracked::live == 5);
    }
    SUBCASE("growth that fails to copy the new element leaves the old block") {
      // Makes the block exactly full, so that the push_back below has to allocate. Without this,
      // spare capacity would let it bypass the growth path.
      v.shrink_to_fit();
      const size_t capacity = v.capacity();
      REQUIRE(capacity == v.size());
      const Tracked extra(9);
      Tracked::copies_until_throw = 0;
      CHECK_THROWS_AS(v.push_back(extra), std::runtime_error);
      CHECK(v.size() == 5);
      CHECK(v.capacity() == capacity);
      // Had the old elements been moved before the new one was copied, this one would now hold -1.
      CHECK(v[4].value == 4);
    }
    SUBCASE("assignment into a larger block frees it again") {
      InlinedVector<Tracked, 2> target{1};
      // Four copies succeed in the new block and the fifth throws. Live objects are then the five
      // in v and the one target still holds, six in all.
      Tracked::copies_until_throw = 4;
      CHECK_THROWS_AS(target = v, std::runtime_error);
      CHECK(target.size() == 1);
      CHECK(Tracked::live == 6);
    }
    Tracked::copies_until_throw = -1;
  }
  CHECK(Tracked::live == 0);
}

TEST_CASE("destroys elements from the last to the first") {
  std::vector<int> order;
  Tracked::destroyed = &order;
  {
    InlinedVector<Tracked, 2> v;
    for (int i = 1; i <= 5; ++i) v.emplace_back(i);
    // Growth during the loop has already destroyed moved-from elements, so the record is emptied
    // to leave only what erase does.
    order.clear();
    v.erase(v.begin() + 1, v.begin() + 3);  // 1 4 5, then the two vacated tail slots go
    // The values 4 and 5 are moved down over 2 and 3, so the two slots destroyed at the tail hold
    // the moved-from mark, not the erased values.
    CHECK(order == std::vector<int>{-1, -1});
    order.clear();
  }
  // Leaving the block destroyed the remaining 1, 4, 5 in reverse order.
  CHECK(order == std::vector<int>{5, 4, 1});
  Tracked::destroyed = nullptr;
}

TEST_CASE("swaps every pairing of inline and heap storage") {
  struct Case {
    size_t left, right;
  };
  // With three inline elements, sizes up to 3 stay inline and larger ones are on the heap: the
  // first three cases are inline on both sides, {2, 7} and {7, 2} are mixed in either direction,
  // and {6, 9} is heap on both.
  for (const Case c : {Case{0, 0}, Case{1, 3}, Case{3, 1}, Case{2, 7}, Case{7, 2}, Case{6, 9}}) {
    CAPTURE(c.left);
    CAPTURE(c.right);
    InlinedVector<std::string, 3> a, b;
    for (size_t i = 0; i < c.left; ++i) a.push_back(MakeValue<std::string>(static_cast<int>(i)));
    for (size_t i = 0; i < c.right; ++i) {
      // The offset of 100 keeps the values in b apart from those in a, so an element left on the
      // wrong side is noticed.
      b.push_back(MakeValue<std::string>(static_cast<int>(100 + i)));
    }
    const InlinedVector<std::string, 3> a0 = a, b0 = b;
    swap(a, b);
    CHECK(a == b0);
    CHECK(b == a0);
  }
}

TEST_CASE("checked access throws out of range") {
  InlinedVector<int, 2> v{1, 2, 3};
  // Index 2 is the last valid one and 3 the first invalid one, which pins the bound exactly. The
  // const overload has a check of its own and is tested separately.
  CHECK(v.at(2) == 3);
  CHECK_THROWS_AS(v.at(3), std::out_of_range);
  const auto& cv = v;
  CHECK_THROWS_AS(cv.at(7), std::out_of_range);
}

TEST_CASE("an inline vector of two-word elements with one inline slot is three words") {
  struct Location {
    uint32_t line;
    const char* file;
  };
  // Two words are the element, so everything else must fit in one word. With 8-byte pointers that
  // is 24 bytes in all; the stateless default allocator must add nothing.
  CHECK(sizeof(InlinedVector<Location, 1>) == 3 * sizeof(void*));
  CHECK(sizeof(InlinedVector<string_view, 16>) == sizeof(void*) + 16 * sizeof(string_view));
}

}  // namespace
}  // namespace KVTx_corex
