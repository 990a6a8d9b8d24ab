/*
 * Exercises the map through its typed interface and through its untyped base: when buckets grow
 * and shrink, how nodes are replaced, unlinked and laid out, and where copied values live. Cases
 * that need table state read it through base(), and some cast that base to its keyed type to
 * insert or erase a node directly. Each case builds its own maps, so the cases do not depend on
 * their order. An arena is declared before the maps that use it and therefore outlives them.
 */
#include "messages/arena.h"
#include "messages/map.h"
#include "messages/message_lite.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <map>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace kvt_messages_map_test {

using internal::KeyMapBase;
using internal::NodeBase;
using internal::UntypedMapBase;
using TypeKind = UntypedMapBase::TypeKind;
using kvt_test::TestItem;

// Copies into an ordered std::map so that comparisons do not depend on the hash map's iteration
// order.
template <typename K, typename V>
std::map<K, V> Contents(const Map<K, V>& m) {
  std::map<K, V> out;
  for (const auto& [k, v] : m) out.emplace(k, v);
  return out;
}

const std::string kLong(40, 'z');  // owns a heap buffer

TEST_CASE("buckets grow at the load limits and a fresh map shares the empty table") {
  Map<int32_t, int32_t> m;
  CHECK(m.base().num_buckets() == 1);
  CHECK(m.base().index_of_first_non_null() == 1);
  // Entry count after which the bucket count changes, and the new count.
  const std::vector<std::pair<int, uint32_t>> steps = {{1, 2},  {3, 4},   {5, 8},
                                                       {9, 16}, {13, 32}, {25, 64}};
  // Each step fills to one entry short of its count, then adds the entry that must trigger growth.
  // For {13, 32}, 12 entries still fit in 16 buckets and the 13th moves the table to 32.
  int inserted = 0;
  for (const auto& [count, buckets] : steps) {
    while (inserted < count - 1) m[inserted++] = 0;
    const uint32_t before = m.base().num_buckets();
    m[inserted++] = 0;
    CAPTURE(count);
    CHECK(before < buckets);
    CHECK(m.base().num_buckets() == buckets);
  }
  CHECK(internal::kGlobalEmptyTable[0] == nullptr);
  // Both cutoffs are three quarters of the bucket count: 16 * 3 / 4 = 12 and 32 * 3 / 4 = 24.
  CHECK(KeyMapBase<unsigned int>::CalculateHiCutoff(16) == 12);
  CHECK(KeyMapBase<unsigned int>::CalculateHiCutoff(32) == 24);
}

TEST_CASE("erasing never shrinks the table; the next insertion into a sparse table does") {
  Map<int64_t, int64_t> m;
  for (int64_t i = 0; i < 40; ++i) m[i * 1000003] = i;
  REQUIRE(m.base().num_buckets() == 64);
  // Starts at 2, so the entries for i = 0 and i = 1 stay behind in a table of 64 buckets.
  for (int64_t i = 2; i < 40; ++i) CHECK(m.erase(i * 1000003) == 1);
  CHECK(m.size() == 2);
  CHECK(m.base().num_buckets() == 64);
  m[-5] = 7;
  CHECK(m.base().num_buckets() == 8);
  CHECK(Contents(m) == std::map<int64_t, int64_t>{{0, 0}, {1000003, 1}, {-5, 7}});
}

TEST_CASE("replacing a node keeps the count and the newer value") {
  Map<std::string, std::string> m;
  m[kLong] = kLong + "old";
  auto& base = static_cast<KeyMapBase<std::string>&>(m.base());
  using KeyNode = KeyMapBase<std::string>::KeyNode;
  // The node is raw storage at first, so key and value are constructed in place before it is
  // handed over. The result is false because the key was already present.
  auto* node = static_cast<KeyNode*>(base.AllocNode());
  new (&node->key) std::string(kLong);
  new (base.GetValue<std::string>(node)) std::string(kLong + "new");
  CHECK_FALSE(base.InsertOrReplaceNode(node));
  CHECK(m.size() == 1);
  CHECK(m.at(kLong) == kLong + "new");
}

TEST_CASE("erasing through a stale bucket still unlinks the node") {
  Map<uint32_t, int32_t> m;
  m[1] = 10;
  auto& base = static_cast<KeyMapBase<unsigned int>&>(m.base());
  const auto found = base.FindHelper(1);
  REQUIRE(found.node != nullptr);
  for (uint32_t k = 2; k < 50; ++k) m[k] = 0;  // resizes: the bucket above is stale
  // With one entry the table had 2 buckets, so found.bucket + 1 is at most 2 and still a valid
  // index after growth, though not necessarily the bucket of key 1. Passing the old node pointer
  // also relies on resizing to relink nodes rather than reallocate them.
  base.EraseImpl(found.bucket + 1, static_cast<KeyMapBase<unsigned int>::KeyNode*>(found.node),
                 true);
  CHECK_FALSE(m.contains(1));
  CHECK(m.size() == 48);
}

TEST_CASE("erasing the first non-empty bucket's only node moves that index on") {
  Map<int32_t, int32_t> m;
  m[5] = 1;
  m[6] = 2;
  m[7] = 3;
  const uint32_t buckets = m.base().num_buckets();
  while (!m.empty()) {
    // Erasing from begin() empties the lowest occupied bucket first, so this index can only stay
    // or rise. When nothing is left it equals the bucket count, as in a fresh map, where both are
    // 1.
    const uint32_t first = m.base().index_of_first_non_null();
    m.erase(m.begin());
    const uint32_t next = m.base().index_of_first_non_null();
    CHECK(next >= first);
    if (m.empty()) CHECK(next == buckets);
  }
}

TEST_CASE("merging copies entries and the source wins for equal keys") {
  // The source is on the heap in both passes, so the arena pass has to copy strings between
  // different owners.
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Map<std::string, std::string> to(on_arena ? &arena : nullptr);
    to["a"] = "to-a";
    to[kLong] = "to-long";
    to["c"] = "to-c";
    Map<std::string, std::string> from;
    from[kLong] = kLong;
    from["d"] = "from-d";
    to.MergeFrom(from);
    CHECK(Contents(to) == std::map<std::string, std::string>{
                              {"a", "to-a"}, {kLong, kLong}, {"c", "to-c"}, {"d", "from-d"}});
    CHECK(Contents(from).size() == 2);
  }
}

TEST_CASE("message values are made on the map's arena and merged, not shared") {
  Arena arena;
  Map<int32_t, TestItem> from;
  from[1].set_id(11);
  from[2].mutable_child()->set_id(22);
  Map<int32_t, TestItem> to(&arena);
  to[1].set_count(5);
  to.MergeFrom(from);
  REQUIRE(to.size() == 2);
  // An entry of the source replaces the destination's: count 5 is gone.
  CHECK(to.at(1).id() == 11);
  CHECK(to.at(1).count() == 0);
  CHECK(to.at(2).child().id() == 22);
  CHECK(to.at(1).GetArena() == &arena);
  CHECK(&to.at(2) != &from.at(2));
}

TEST_CASE("swapping maps of different arenas copies, keeping each side's storage") {
  Arena arena;
  Map<int32_t, TestItem> heap;
  heap[1].set_id(100);
  Map<int32_t, TestItem> on_arena(&arena);
  on_arena[2].set_id(200);
  on_arena[3].set_id(300);
  // Exchanging the nodes themselves would leave the heap map holding arena memory, so the values
  // are copied; the GetArena checks confirm where each copy lives.
  heap.swap(on_arena);
  CHECK(heap.size() == 2);
  CHECK(heap.at(2).id() == 200);
  CHECK(heap.at(2).GetArena() == nullptr);
  CHECK(on_arena.size() == 1);
  CHECK(on_arena.at(1).id() == 100);
  CHECK(on_arena.at(1).GetArena() == &arena);
  CHECK(on_arena.arena() == &arena);

  // Same arena: the headers are exchanged and the nodes stay where they are.
  Map<int32_t, TestItem> other(&arena);
  const TestItem* node_value = &on_arena.at(1);
  other.swap(on_arena);
  CHECK(&other.at(1) == node_value);
  CHECK(on_arena.empty());
}

TEST_CASE("signed and bool keys are distinct entries") {
  Map<int32_t, std::string> by_int;
  by_int[-1] = "minus one";
  by_int[1] = "one";
  by_int[0] = "zero";
  CHECK(Contents(by_int) ==
        std::map<int32_t, std::string>{{-1, "minus one"}, {0, "zero"}, {1, "one"}});
  Map<bool, int32_t> by_bool;
  by_bool[true] = 1;
  by_bool[false] = 2;
  by_bool[true] = 3;
  CHECK(by_bool.size() == 2);
  CHECK(by_bool.at(true) == 3);
  CHECK(by_bool.at(false) == 2);
}

TEST_CASE("node layouts computed at run time") {
  struct Case {
    TypeKind key;
    TypeKind value;
    uint16_t node_size;
    uint8_t value_offset;
  };
  // The key starts at byte 8, the value at the next offset its alignment allows, and the total is
  // rounded up to 8. A kU32 key ends at 12, so a kDouble value moves to 16 and ends at 24. The
  // string rows assume a 24-byte std::string: key from 8 to 32, kU32 value to 36, rounded to 40.
  const Case cases[] = {
      {TypeKind::kBool, TypeKind::kBool, 16, 9},   {TypeKind::kU32, TypeKind::kU32, 16, 12},
      {TypeKind::kU32, TypeKind::kDouble, 24, 16}, {TypeKind::kU64, TypeKind::kFloat, 24, 16},
      {TypeKind::kString, TypeKind::kU32, 40, 32}, {TypeKind::kBool, TypeKind::kString, 40, 16},
  };
  for (const Case& c : cases) {
    const UntypedMapBase::TypeInfo info =
        UntypedMapBase::GetTypeInfoDynamic(c.key, c.value, nullptr);
    CAPTURE(static_cast<int>(c.key));
    CAPTURE(static_cast<int>(c.value));
    CHECK(info.node_size == c.node_size);
    CHECK(info.value_offset == c.value_offset);
    CHECK(info.key_type_kind() == c.key);
    CHECK(info.value_type_kind() == c.value);
  }
  const UntypedMapBase::TypeInfo message = UntypedMapBase::GetTypeInfoDynamic(
      TypeKind::kU64, TypeKind::kMessage, &TestItem::default_instance());
  CHECK(message.value_offset == 16);
  CHECK(message.node_size == 16 + sizeof(TestItem));
  // The typed map's nodes follow the same layout.
  Map<uint64_t, TestItem> typed;
  CHECK(typed.base().type_info().node_size == message.node_size);
  CHECK(typed.base().type_info().value_offset == message.value_offset);
}

// A message type whose objects are too large for a map node's 16-bit size.
class HugeMessage final : public KVTx_MessageLite {
 public:
  ~HugeMessage() override = default;
  void Clear() override {}
  size_t ByteSizeLong() const override { return 0; }
  const internal::ClassData* GetClassData() const override { return &kData; }
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream*) const override {
    return target;
  }
  // 70000 is above 65535, the largest uint16_t; narrowed, it would become 4464. The object itself
  // is small, only its class data claims this size.
  static constexpr internal::ClassData kData = {
      nullptr, nullptr, nullptr,
      nullptr, nullptr, internal::MessageCreator(internal::MessageCreator::kZeroFill, 70000, 0),
      0,       true,    false,
      0};
};

TEST_CASE("a node too large to describe ends the process") {
  HugeMessage huge;
  KVT_CHECK_DEATH(UntypedMapBase::GetTypeInfoDynamic(TypeKind::kU32, TypeKind::kMessage, &huge),
                  "map:242] Check failed: value == static_cast<T>(value)");
  Map<int32_t, int32_t> m;
  // Unlike operator[], at() does not insert a missing key, so it has nothing to return and ends
  // the process.
  KVT_CHECK_DEATH(m.at(3), "Check failed");
}

TEST_CASE("space used counts buckets, nodes and owned strings") {
  Map<std::string, std::string> m;
  CHECK(m.SpaceUsedExcludingSelfLong() == 8);
  m["short"] = "v";
  const size_t node = m.base().type_info().node_size;
  CHECK(m.SpaceUsedExcludingSelfLong() == 2 * 8 + node);
  m[kLong] = "w";
  // Two entries still fit in 2 buckets. Only kLong adds heap space, its capacity plus the
  // terminator; the short strings sit inside their string objects.
  CHECK(m.SpaceUsedExcludingSelfLong() == 2 * 8 + 2 * node + kLong.capacity() + 1);
}

TEST_CASE("clearing keeps the table; destroying an arena map frees nothing") {
  Map<std::string, TestItem> m;
  for (int i = 0; i < 10; ++i) m[std::to_string(i) + kLong].set_id(i);
  const uint32_t buckets = m.base().num_buckets();
  m.clear();
  CHECK(m.empty());
  CHECK(m.base().num_buckets() == buckets);
  CHECK(m.begin() == m.end());

  Arena arena;
  auto* on_arena = new Map<std::string, std::string>(&arena);
  for (int i = 0; i < 10; ++i) (*on_arena)[kLong + std::to_string(i)] = kLong;
  delete on_arena;  // the arena runs the string destructors
}

}  // namespace kvt_messages_map_test
}  // namespace KVTx_proto2
