/*
 * Drives the hash set and map through their public operations and, after each step of interest,
 * reads the raw table fields through a white-box accessor to check capacity, growth left, control
 * bytes and seed. Collisions are made on purpose with an identity hasher and keys equal in their
 * low 32 bits. Allocation balance and object lifetime are tracked in static counters shared by the
 * whole process, so a test first resets or snapshots the counter it uses and lets its containers
 * die before the last check. The final tests run long random sequences against std::unordered_map
 * to cover combinations the targeted cases do not.
 */
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/container/internal/raw_hash_set.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVTx_corex {
namespace container_internal {

// White-box view of a table.
struct RawHashSetTestOnlyAccess {
  template <typename C>
  static const CommonFields& Common(const C& c) {
    // Callers may hold this reference across insertions and erasures: it then shows the table's
    // current state, which the rehash test relies on.
    return c.common();
  }
  // The slot index of the element an iterator points to.
  template <typename C>
  static size_t IndexOf(const C& c, typename C::const_iterator it) {
    // A difference of typed slot pointers, so the result is already in slots, not bytes. The
    // iterator must point to an element of this same table.
    return static_cast<size_t>(it.inner_.slot() - c.slot_array());
  }
};

namespace {

using Access = RawHashSetTestOnlyAccess;

// Bytes allocated and not yet freed by CountingAllocator, over all element types.
struct AllocationCounter {
  // Kept outside the allocator template because the table rebinds its allocator to an alignment
  // unit type; a counter per T would split the figures between the two types.
  static inline int64_t live_bytes = 0;
  static inline int64_t allocations = 0;
};

template <typename T>
struct CountingAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;

  // The allocator is empty and default constructible, so the table core makes one on the spot
  // instead of looking for a stored object. All state therefore has to be static.
  CountingAllocator() = default;
  // The core needs this to turn the table's allocator into the one for backing-array units.
  template <typename U>
  CountingAllocator(const CountingAllocator<U>&) {}  // NOLINT: rebinding converts implicitly.

  T* allocate(size_t n) {
    AllocationCounter::live_bytes += static_cast<int64_t>(n * sizeof(T));
    ++AllocationCounter::allocations;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) {
    // Balances only when the size passed here equals the one passed to allocate, so a layout
    // computed differently on freeing shows up as a nonzero live_bytes.
    AllocationCounter::live_bytes -= static_cast<int64_t>(n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(const CountingAllocator&, const CountingAllocator&) { return true; }
};

// The hasher and equality are spelled out only to reach the allocator parameter; they are the
// defaults.
template <typename T>
using CountingSet =
    flat_hash_set<T, DefaultHashContainerHash<T>, DefaultHashContainerEq<T>, CountingAllocator<T>>;

// Not a default hasher: the table XORs its seed into the value. Keys that agree in their low
// bits share a probe start, which is how these tests build collisions.
struct IdentityHash {
  size_t operator()(uint64_t v) const { return v; }
};
using CollidingSet = flat_hash_set<uint64_t, IdentityHash>;

// Keys that all start probing at the same slot.
uint64_t CollidingKey(uint64_t i) {
  // The low 32 bits are all zero, and XOR with the table's one seed changes them alike for every
  // key. Example: i = 1 gives 0x100000000. Below i = 2^25 the top 7 bits agree too, so the control
  // bytes are equal and only key comparison tells the elements apart.
  return i << 32;
}

// Counts the slots whose control byte equals `value`. The range stops before the sentinel and the
// clones, otherwise a slot among the first 7 could be counted twice. Tables below capacity 3 have
// no control bytes to read.
template <typename C>
size_t CountCtrl(const C& c, ctrl_t value) {
  const CommonFields& common = Access::Common(c);
  if (common.capacity() < 3) return 0;
  return static_cast<size_t>(
      std::count(common.control(), common.control() + common.capacity(), value));
}

TEST_CASE("successive inserts give the fixed sequence of capacities") {
  struct Case {
    size_t inserted;
    size_t soo_capacity;   // small-object table: 8-byte slots
    size_t heap_capacity;  // no small-object mode: 24-byte slots
  };
  // The counts sit on both sides of each growth limit. Capacity 31 holds 31 - 3 - 0 = 28 elements,
  // so 28 stay at 31 and the 29th moves to 63. Capacity 7 stops at 6, one less than the plain
  // formula gives.
  const Case cases[] = {{0, 1, 0},    {1, 1, 1},    {2, 3, 3},     {3, 3, 3},    {4, 7, 7},
                        {6, 7, 7},    {7, 15, 15},  {14, 15, 15},  {15, 31, 31}, {28, 31, 31},
                        {29, 63, 63}, {55, 63, 63}, {56, 127, 127}};
  for (const Case& c : cases) {
    CAPTURE(c.inserted);
    flat_hash_set<int64_t> soo;
    flat_hash_set<std::string> heap;
    for (size_t i = 0; i < c.inserted; ++i) {
      soo.insert(static_cast<int64_t>(i));
      heap.insert(std::to_string(i));
    }
    CHECK(soo.capacity() == c.soo_capacity);
    CHECK(heap.capacity() == c.heap_capacity);
    // With fewer than two elements the small-object table has no backing array, and so no growth
    // word in front of its control bytes.
    if (c.inserted >= 2) {
      CHECK(Access::Common(soo).growth_left() == CapacityToGrowth(c.soo_capacity) - c.inserted);
    }
  }
}

TEST_CASE("growth left after filling a fresh table is the capacity's growth minus the size") {
  flat_hash_set<int64_t> set;
  for (int64_t i = 0; i < 8; ++i) set.insert(i);
  CHECK(set.capacity() == 15);
  // The seventh insertion outgrew capacity 7; the new array of 15 holds 14, and 14 - 8 leaves 6.
  CHECK(Access::Common(set).growth_left() == 6);
  CHECK(CapacityToGrowth(7) == 6);
  const size_t growths[][2] = {{1, 1},   {3, 3},     {15, 14},  {31, 28},
                               {63, 55}, {127, 109}, {255, 217}};
  for (const auto& g : growths) CHECK(CapacityToGrowth(g[0]) == g[1]);
}

TEST_CASE("a small-object table holds its first element without allocating") {
  AllocationCounter::live_bytes = 0;
  const int64_t before = AllocationCounter::allocations;
  {
    // The inner scope destroys the set before the live byte count is checked.
    CountingSet<int64_t> set;
    set.insert(42);
    CHECK(set.capacity() == 1);
    CHECK(AllocationCounter::allocations == before);
    // One element at bit 17 and nothing below it: 1 << 17 = 0x20000, so the seed bits are still 0.
    CHECK(Access::Common(set).size_word() == 0x20000);
    CHECK(set.contains(42));
    // The inline slot holds one element, so the second insertion needs exactly one array, of
    // capacity 3.
    set.insert(43);
    CHECK(AllocationCounter::allocations == before + 1);
  }
  CHECK(AllocationCounter::live_bytes == 0);
}

struct Triple {
  int32_t a, b, c;
  friend bool operator==(const Triple&, const Triple&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const Triple& t) {
    return H::combine(std::move(state), t.a, t.b, t.c);
  }
};

// Inserts 200 keys, erases every second one and checks what remains. `make_key` must return equal
// keys for equal arguments and distinct keys for 0 to 199, which even uint8_t can represent.
template <typename T, typename MakeKey>
void FillAndDrain(MakeKey make_key) {
  flat_hash_set<T> set;
  for (int i = 0; i < 200; ++i) {
    CHECK(set.insert(make_key(i)).second);
    CHECK_FALSE(set.insert(make_key(i)).second);
  }
  CHECK(set.size() == 200);
  for (int i = 0; i < 200; ++i) CHECK(set.contains(make_key(i)));
  for (int i = 0; i < 200; i += 2) CHECK(set.erase(make_key(i)) == 1);
  for (int i = 0; i < 200; ++i) CHECK(set.contains(make_key(i)) == (i % 2 == 1));
}

TEST_CASE("inline slots of every size grow out of small-object mode intact") {
  std::vector<std::string> storage;
  // Filled completely before any view is taken: a later push_back could reallocate the vector and
  // leave string_view keys pointing at moved strings.
  for (int i = 0; i < 200; ++i) storage.push_back("word" + std::to_string(i));
  FillAndDrain<uint8_t>([](int i) { return static_cast<uint8_t>(i); });
  FillAndDrain<int32_t>([](int i) { return i * 7; });
  FillAndDrain<Triple>([](int i) { return Triple{i, -i, i * i}; });  // 12 bytes
  FillAndDrain<std::string_view>([&](int i) { return std::string_view(storage[i]); });
}

TEST_CASE("reserve on an empty table gives the smallest capacity that fits") {
  // 6 fits capacity 7, whose growth is 6, but 7 does not and goes to 15. In the same way 109 is
  // the last size that fits 127.
  const size_t cases[][2] = {{1, 1},   {3, 3},     {6, 7},     {7, 15},   {14, 15},
                             {15, 31}, {100, 127}, {109, 127}, {110, 255}};
  for (const auto& c : cases) {
    CAPTURE(c[0]);
    flat_hash_set<int64_t> soo;
    soo.reserve(c[0]);
    CHECK(soo.capacity() == c[1]);
    flat_hash_set<std::string> heap;
    heap.reserve(c[0]);
    CHECK(heap.capacity() == c[1]);
    // Also holds for capacity 1: a heap table of one slot has a growth word although it has no
    // control bytes.
    CHECK(Access::Common(heap).growth_left() == CapacityToGrowth(c[1]));
  }
  SUBCASE("a reserve that already fits changes nothing") {
    flat_hash_set<int64_t> set;
    set.reserve(20);
    // An unchanged control pointer later proves that no new array was allocated; equal capacity
    // alone would not.
    const ctrl_t* ctrl = Access::Common(set).control();
    for (int64_t i = 0; i < 10; ++i) set.insert(i);
    // The argument is a total, not an addition to the 10 elements present: 28 is exactly what
    // capacity 31 can hold.
    set.reserve(28);
    CHECK(set.capacity() == 31);
    CHECK(Access::Common(set).control() == ctrl);
  }
  SUBCASE("a full small-object table moves its element to the reserved array") {
    flat_hash_set<int64_t> set = {5};
    set.reserve(2);
    CHECK(set.capacity() == 3);
    CHECK(set.contains(5));
    // Capacity 3 may fill completely, so 3 minus the moved element leaves 2.
    CHECK(Access::Common(set).growth_left() == 2);
  }
}

TEST_CASE("erasing from tables of one group never leaves deleted slots") {
  // A fixed seed makes every run use the same keys and erase order.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 50; ++round) {
    flat_hash_set<int64_t> set;
    std::vector<int64_t> keys;
    for (int64_t i = 0; i < 6; ++i) {
      keys.push_back(static_cast<int64_t>(rng()));
      set.insert(keys.back());
    }
    // At this capacity one group read covers all slots, and the growth limit of 6 keeps one byte
    // empty. No probe can go past the group, so an erased slot can become empty at once.
    REQUIRE(set.capacity() == 7);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int64_t key : keys) {
      set.erase(key);
      CHECK(CountCtrl(set, ctrl_t::kDeleted) == 0);
      // Each erasure has to give its slot back to the growth budget, which a deleted slot would
      // not do.
      CHECK(Access::Common(set).growth_left() == 6 - set.size());
    }
  }
}

TEST_CASE("erasing inside a crowded probe run leaves a deleted slot, at a free end an empty one") {
  CollidingSet set;
  // Reserving first keeps the 28 insertions from triggering growth, which would rearrange the
  // probe run this test depends on.
  set.reserve(50);  // capacity 63, growth 55
  // From their common start p the keys fill the probe groups at p, p + 8, p + 24 (8 keys
  // each) and the first four slots of the group at p + 48, which has empty slots around it.
  for (uint64_t i = 0; i < 28; ++i) set.insert(CollidingKey(i));
  REQUIRE(set.capacity() == 63);
  set.erase(CollidingKey(0));  // inside a full group: lookups may have passed it
  CHECK(CountCtrl(set, ctrl_t::kDeleted) == 1);
  CHECK_FALSE(Access::Common(set).growth_info().HasNoDeleted());
  // A deleted slot still uses up growth, so the figure stays at 27 although the size fell to 27 as
  // well.
  CHECK(Access::Common(set).growth_left() == 55 - 28);
  set.erase(CollidingKey(27));  // fewer than 8 full slots around it: no lookup passed it
  CHECK(CountCtrl(set, ctrl_t::kDeleted) == 1);
  // This slot became empty and returned its unit: 27 + 1 = 28. The deleted flag stays set because
  // of the first erasure.
  CHECK(Access::Common(set).growth_left() == 55 - 28 + 1);
  // These lookups have to continue past the deleted slot; treating it as empty could end them too
  // early.
  for (uint64_t i = 1; i < 27; ++i) CHECK(set.contains(CollidingKey(i)));
}

TEST_CASE("an insertion without room rehashes in place when the table is sparse, else doubles") {
  std::mt19937_64 rng(11);
  int in_place = 0;
  int doubled = 0;
  for (int round = 0; round < 40; ++round) {
    CollidingSet set;
    std::vector<uint64_t> keys;
    // Never reset, even after erasures, so each key is new and the insertion below always adds an
    // element.
    uint64_t next = 0;
    // Keys collide in a few probe runs, so erasures leave deleted slots behind.
    const auto new_key = [&] { return CollidingKey(next++) | (rng() % 4); };
    for (int step = 0; step < 600; ++step) {
      if (!keys.empty() && rng() % 3 == 0) {
        const size_t victim = rng() % keys.size();
        set.erase(keys[victim]);
        keys[victim] = keys.back();
        keys.pop_back();
        continue;
      }
      const CommonFields& common = Access::Common(set);
      const bool no_room =
          common.capacity() >= 15 && common.growth_info().HasNoGrowthLeftAndDeleted();
      // Copied before the insertion, since `common` is a reference and changes with the table.
      const size_t capacity = common.capacity();
      const size_t size = common.size();
      keys.push_back(new_key());
      set.insert(keys.back());
      if (!no_room) continue;
      // The limit is 25/32 of the slots, counted before the insertion. At capacity 63, 49 elements
      // (1568 <= 1575) rehash in place and 50 (1600) double.
      if (size * 32 <= capacity * 25) {
        ++in_place;
        CHECK(set.capacity() == capacity);
        CHECK(CountCtrl(set, ctrl_t::kDeleted) == 0);
        CHECK(common.growth_info().HasNoDeleted());
        // Rehashing drops every deleted slot, so the full growth is available again, less the
        // elements including the new one.
        CHECK(common.growth_left() == CapacityToGrowth(capacity) - set.size());
      } else {
        ++doubled;
        CHECK(set.capacity() == 2 * capacity + 1);
      }
      for (uint64_t key : keys) REQUIRE(set.contains(key));
    }
    CHECK(set.size() == keys.size());
  }
  // Without these two checks the test could pass without ever having reached one of the branches.
  CHECK(in_place > 0);
  CHECK(doubled > 0);
}

TEST_CASE("clear keeps arrays below capacity 128 and frees larger ones") {
  AllocationCounter::live_bytes = 0;
  // doctest runs the test case from the top for each subcase, so the counter reset above applies
  // to each of them.
  SUBCASE("small-object table") {
    CountingSet<int64_t> set;
    set.reserve(100);
    REQUIRE(set.capacity() == 127);
    for (int64_t i = 0; i < 100; ++i) set.insert(i);
    const ctrl_t* ctrl = Access::Common(set).control();
    const size_t seed = Access::Common(set).seed();
    set.clear();
    CHECK(set.empty());
    CHECK(set.capacity() == 127);
    CHECK(Access::Common(set).control() == ctrl);
    // Clearing in place zeroes the element count but leaves the seed bits of the size word alone.
    CHECK(Access::Common(set).seed() == seed);
    CHECK(Access::Common(set).growth_left() == 109);
    CHECK(CountCtrl(set, ctrl_t::kEmpty) == 127);
    for (int64_t i = 0; i < 200; ++i) set.insert(i);
    REQUIRE(set.capacity() == 255);
    set.clear();
    // Back to the inline slot: capacity 1 without any allocation.
    CHECK(set.capacity() == 1);
    CHECK(AllocationCounter::live_bytes == 0);
    set.insert(3);
    CHECK(set.contains(3));
  }
  SUBCASE("table without small-object mode") {
    // Only backing arrays are counted; the strings' own memory comes from their own allocator.
    CountingSet<std::string> set;
    for (int i = 0; i < 200; ++i) set.insert(std::to_string(i));
    REQUIRE(set.capacity() == 255);
    set.clear();
    // Without an inline slot, a table that gave up its array has capacity 0.
    CHECK(set.capacity() == 0);
    CHECK(AllocationCounter::live_bytes == 0);
    set.insert("a");
    set.clear();
    CHECK(set.capacity() == 1);  // a capacity-1 array is kept
    CHECK(set.empty());
  }
  CHECK(AllocationCounter::live_bytes == 0);
}

TEST_CASE("rehash(0) shrinks to fit and returns a single element to the inline slot") {
  AllocationCounter::live_bytes = 0;
  SUBCASE("one element, small-object mode") {
    CountingSet<int64_t> set;
    for (int64_t i = 0; i < 5; ++i) set.insert(i);
    for (int64_t i = 1; i < 5; ++i) set.erase(i);
    // Erasing does not shrink the array, so the single survivor still sits in the one made for
    // five.
    REQUIRE(set.capacity() == 7);
    set.rehash(0);
    CHECK(set.capacity() == 1);
    // The seed is dropped along with the array; a small-object table must have seed 0.
    CHECK(Access::Common(set).size_word() == 0x20000);
    CHECK(AllocationCounter::live_bytes == 0);
    CHECK(set.contains(0));
    CHECK(*set.begin() == 0);
  }
  SUBCASE("empty table") {
    CountingSet<int64_t> set;
    set.reserve(50);
    set.rehash(0);
    CHECK(set.capacity() == 1);
    CHECK(AllocationCounter::live_bytes == 0);
    CountingSet<std::string> strings;
    strings.reserve(50);
    strings.rehash(0);
    CHECK(strings.capacity() == 0);
    CHECK(AllocationCounter::live_bytes == 0);
  }
  SUBCASE("one element without small-object mode keeps a capacity-1 array") {
    CountingSet<std::string> set;
    for (int i = 0; i < 5; ++i) set.insert(std::to_string(i));
    for (int i = 1; i < 5; ++i) set.erase(std::to_string(i));
    set.rehash(0);
    CHECK(set.capacity() == 1);
    CHECK(set.contains("0"));
    // The string slot does not fit inline, so even one element needs an array, freed only when the
    // set is destroyed.
    CHECK(AllocationCounter::live_bytes > 0);
  }
  SUBCASE("many elements") {
    flat_hash_set<int64_t> set;
    for (int64_t i = 0; i < 200; ++i) set.insert(i);
    for (int64_t i = 100; i < 200; ++i) set.erase(i);
    REQUIRE(set.capacity() == 255);
    set.rehash(0);
    // 100 elements fit the growth of 109; capacity 63 would hold only 55.
    CHECK(set.capacity() == 127);
    for (int64_t i = 0; i < 100; ++i) CHECK(set.contains(i));
  }
  SUBCASE("rehash(n) grows to hold n, never shrinks") {
    flat_hash_set<int64_t> set = {1, 2, 3};
    set.rehash(100);
    CHECK(set.capacity() == 127);
    // Only an argument of 0 asks for shrinking; 10 is already covered by capacity 127.
    set.rehash(10);
    CHECK(set.capacity() == 127);
    CHECK(set.size() == 3);
  }
  CHECK(AllocationCounter::live_bytes == 0);
}

TEST_CASE("a size above the maximum stops the process with the overflow message") {
  flat_hash_set<int64_t> set;
  // The growth of capacity 2^47 - 1, that is 2^47 - 2^44 - 2^42 + 1, the largest count for small
  // slots.
  CHECK(set.max_size() == size_t{0x6C0000000001});
  KVT_CHECK_DEATH(set.reserve(size_t{0x6C0000000002}),
                  "[raw_hash_set : 64] RAW: Hash table size overflow");
  KVT_CHECK_DEATH(set.rehash(size_t{1} << 48), "Hash table size overflow");
  // The byte size of an array with this many slots does not fit in size_t, so the limit has to be
  // enforced before the layout is computed.
  KVT_CHECK_DEATH((flat_hash_set<int64_t>(~size_t{0})), "Hash table size overflow");
}

TEST_CASE("the control byte holds the top 7 bits of the seeded hash") {
  SUBCASE("default hasher: mixed from the table's seed") {
    flat_hash_set<int32_t> set;
    for (int32_t i = -100; i < 100; ++i) set.insert(i);
    const CommonFields& common = Access::Common(set);
    const size_t seed = common.seed();
    // Stored seeds have bit 15 set and are read back sign-extended, so the smallest possible value
    // is 0xFFFFFFFFFFFF8000.
    CHECK(seed >= 0xFFFFFFFFFFFF8000ULL);
    for (auto it = set.begin(); it != set.end(); ++it) {
      // The cast to 32 bits matters for negative keys: -1 must become 0x00000000FFFFFFFF, while
      // direct widening would set the upper half too and give another hash.
      const uint64_t word = static_cast<uint32_t>(*it);  // zero-extended
      const size_t hash = hash_internal::Mix(seed ^ word, hash_internal::kMul);
      CHECK(static_cast<h2_t>(common.control()[Access::IndexOf(set, it)]) == H2(hash));
    }
  }
  SUBCASE("other hashers: their value XOR the seed") {
    CollidingSet set;
    for (uint64_t i = 0; i < 100; ++i) set.insert(i * 0x0123456789ULL);
    const CommonFields& common = Access::Common(set);
    for (auto it = set.begin(); it != set.end(); ++it) {
      CHECK(static_cast<h2_t>(common.control()[Access::IndexOf(set, it)]) ==
            H2(*it ^ common.seed()));
    }
  }
}

TEST_CASE("tables take a new seed when they get an array, and keep it when they double") {
  flat_hash_set<int64_t> set;
  set.insert(1);
  CHECK(Access::Common(set).seed() == 0);
  set.insert(2);
  const size_t seed = Access::Common(set).seed();
  CHECK(seed >= 0xFFFFFFFFFFFF8000ULL);
  for (int64_t i = 3; i < 100; ++i) set.insert(i);
  // Growth by doubling compares an element's old index with its hash to find the new place, which
  // works only while both arrays use the same seed.
  CHECK(Access::Common(set).seed() == seed);

  flat_hash_set<int64_t> a;
  flat_hash_set<int64_t> b;
  // Reserving gives an empty table its array and seed. No other table may take a seed between
  // these two calls, or the difference checked below changes.
  a.reserve(10);
  b.reserve(10);
  // Consecutive seeds on one thread are 0xAD53 apart (bit 15 is forced on when stored).
  CHECK(((Access::Common(b).seed() - Access::Common(a).seed()) & 0x7FFF) == (0xAD53 & 0x7FFF));
}

TEST_CASE("growth from the inline slot and from one group moves elements to fixed places") {
  flat_hash_set<int64_t> set = {100};
  set.insert(200);
  REQUIRE(set.capacity() == 3);
  // The inline element always goes to the middle slot, which leaves both ends open for the second
  // one.
  CHECK(Access::IndexOf(set, set.find(100)) == 1);
  const size_t second = Access::IndexOf(set, set.find(200));
  CHECK((second == 0 || second == 2));
  set.insert(300);
  REQUIRE(set.capacity() == 3);
  std::vector<std::pair<int64_t, size_t>> before;
  // Recorded before the next insertion, because growth to capacity 7 moves all three.
  for (int64_t key : {100, 200, 300}) before.push_back({key, Access::IndexOf(set, set.find(key))});
  set.insert(400);
  REQUIRE(set.capacity() == 7);
  // Old slots 0, 1, 2 become 1, 2, 3, so the block stays together and the new element goes to one
  // of the two ends.
  for (const auto& [key, index] : before) CHECK(Access::IndexOf(set, set.find(key)) == index + 1);
  const size_t fourth = Access::IndexOf(set, set.find(400));
  CHECK((fourth == 0 || fourth == 6));
}

TEST_CASE("growth places every element when most of them were probed past their group") {
  // Keys in 64 long colliding runs: most elements lie outside their first probe group, so
  // each doubling parks them in the stack buffer, the old array and finally marks in the old
  // control bytes, for every item width.
  CollidingSet set;
  std::vector<uint64_t> keys;
  size_t capacity = set.capacity();
  for (uint64_t i = 0; i < 20000; ++i) {
    // The low 6 bits choose one of 64 probe starts; the upper part keeps the keys distinct.
    keys.push_back(CollidingKey(i) | (i & 63));
    set.insert(keys.back());
    // Checking all keys after every insertion would take quadratic time, so it is done only when
    // an element may have moved.
    if (set.capacity() != capacity) {
      capacity = set.capacity();
      for (uint64_t key : keys) REQUIRE(set.contains(key));
      CHECK(CountCtrl(set, ctrl_t::kDeleted) == 0);
    }
  }
  // 20000 exceeds the growth of 16383, which is 13825, and fits that of 32767, which is 27649.
  CHECK(capacity == 32767);
  // Lookups cannot reveal an element that was placed twice; counting by iteration can.
  CHECK(static_cast<size_t>(std::distance(set.begin(), set.end())) == keys.size());
}

// Counts live instances, so that every construction is matched by one destruction.
struct Tracked {
  static inline int64_t live = 0;
  explicit Tracked(int64_t v) : value(v) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // The source still counts as live until its own destructor runs. Moving a slot by construct and
  // destroy, or by a plain byte copy that runs neither, therefore leaves the total unchanged.
  Tracked(Tracked&& other) noexcept : value(other.value) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
  int64_t value;
};

// Applies the same random operations to the map and to a std::unordered_map and compares each
// result. Out of 100 draws, 50 insert, 40 erase, 7 look up, and one each rehashes, reserves or may
// clear. Clearing happens about once in 800 steps, so the table refills from empty many times.
template <typename Map, typename MakeKey>
void RunDifferential(uint64_t seed, int steps, uint64_t key_range, MakeKey make_key) {
  std::mt19937_64 rng(seed);
  Map map;
  std::unordered_map<typename Map::key_type, int64_t> model;
  for (int step = 0; step < steps; ++step) {
    const auto key = make_key(rng() % key_range);
    const uint64_t op = rng() % 100;
    if (op < 50) {
      const auto value = static_cast<int64_t>(rng());
      // Neither container overwrites the value of a key already present, so both keep the first
      // one.
      const bool inserted = map.try_emplace(key, value).second;
      CHECK(inserted == model.emplace(key, value).second);
    } else if (op < 90) {
      CHECK(map.erase(key) == model.erase(key));
    } else if (op < 97) {
      const auto it = map.find(key);
      const auto model_it = model.find(key);
      // Must stop the test on a mismatch, because the next line dereferences both iterators.
      REQUIRE((it == map.end()) == (model_it == model.end()));
      if (it != map.end()) CHECK(it->second.value == model_it->second);
    } else if (op < 98) {
      // Rehashing and reserving must not change the contents, so the model needs no matching step.
      map.rehash(0);
    } else if (op < 99) {
      map.reserve(map.size() + rng() % 100);
    } else if (rng() % 8 == 0) {
      map.clear();
      model.clear();
    }
    // A full comparison costs time in proportion to the size, so it runs every 512 steps and once
    // more at the end.
    if (step % 512 == 0 || step == steps - 1) {
      REQUIRE(map.size() == model.size());
      size_t seen = 0;
      for (const auto& [k, v] : map) {
        const auto model_it = model.find(k);
        REQUIRE(model_it != model.end());
        CHECK(v.value == model_it->second);
        ++seen;
      }
      // The loop finds elements that the model lacks; this count finds elements that the map lost.
      CHECK(seen == model.size());
    }
  }
}

TEST_CASE("random insertions and erasures agree with std::unordered_map") {
  const int64_t live_before = Tracked::live;
  SUBCASE("64-bit keys, inline slot, trivially relocatable") {
    RunDifferential<flat_hash_map<int64_t, Tracked>>(0x5eed, 60000, 3000, [](uint64_t k) {
      // Multiplying by an odd number modulo 2^64 maps distinct k to distinct keys.
      return static_cast<int64_t>(k * 0x9E3779B97F4A7C15ULL);
    });
  }
  SUBCASE("string keys moved between slots") {
    RunDifferential<flat_hash_map<std::string, Tracked>>(
        0x5eed + 1, 40000, 2000, [](uint64_t k) { return "key-" + std::to_string(k); });
  }
  SUBCASE("colliding keys with deleted slots and rehashing in place") {
    // k % 5 gives five probe starts for up to 1500 keys, which makes long runs and leaves deleted
    // slots on erasure.
    RunDifferential<flat_hash_map<uint64_t, Tracked, IdentityHash>>(
        0x5eed + 2, 40000, 1500, [](uint64_t k) { return CollidingKey(k) | (k % 5); });
  }
  // Each map is destroyed when its run returns, so a difference means a missed or a doubled
  // destruction.
  CHECK(Tracked::live == live_before);
}

}  // namespace
}  // namespace container_internal
}  // namespace KVTx_corex
