/*
 * Pins down how RepeatedField behaves at its storage boundaries: inline slots, heap blocks, arena
 * blocks and the moves between them. GrowByAdding drives the growth cases by adding one value
 * repeatedly and noting each new capacity, while SizedNewRecorder lists the block sizes requested
 * during its lifetime. Later cases compare data pointers, or require an empty recorder, to tell
 * reuse from copying. The pointer comparisons depend on fields holding more elements than fit
 * inline, so the element counts chosen in these cases matter.
 */
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/port.h"
#include "messages/repeated_field.h"
#include "messages/sized_new_recorder_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using kvt_messages_testing::SizedNewRecorder;
using KVTx_corex::Cord;

struct Growth {
  std::vector<int> capacities;      // every capacity the field passes through
  std::vector<size_t> heap_blocks;  // the heap requests that took it there
};

// Adds one value n times to a fresh heap field and records a capacity only when it differs from
// the last one. The first entry is therefore the inline capacity, and each later entry pairs with
// one block request.
template <typename T>
Growth GrowByAdding(int n, const T& value) {
  Growth growth;
  // Must be constructed before the field grows, or the first block would be missing from the list.
  SizedNewRecorder recorder;
  RepeatedField<T> field;
  growth.capacities.push_back(field.Capacity());
  for (int i = 0; i < n; ++i) {
    field.Add(value);
    if (field.Capacity() != growth.capacities.back()) {
      growth.capacities.push_back(field.Capacity());
    }
  }
  growth.heap_blocks = recorder.requests();
  // Reads everything back after the last growth, which shows that elements survived each move from
  // the inline slots and from block to block.
  for (int i = 0; i < n; ++i) CHECK(field.Get(i) == value);
  return growth;
}

TEST_CASE("repeated fields grow through power-of-two blocks after their inline slots") {
  const std::string long_text(40, 'c');  // a cord that owns a tree
  SUBCASE("int") {
    const Growth g = GrowByAdding<int32_t>(20, 7);
    // An 8-byte header precedes 4-byte elements, so a 32-byte block holds (32 - 8) / 4 = 6, then
    // 64 bytes hold 14 and 128 hold 30.
    CHECK(g.capacities == std::vector<int>{2, 6, 14, 30});
    CHECK(g.heap_blocks == std::vector<size_t>{32, 64, 128});
  }
  SUBCASE("bool") {
    const Growth g = GrowByAdding<bool>(30, true);
    // One-byte elements can start from a smaller block: 16 - 8 = 8 slots, then 32 - 8 = 24 and 64
    // - 8 = 56.
    CHECK(g.capacities == std::vector<int>{3, 8, 24, 56});
    CHECK(g.heap_blocks == std::vector<size_t>{16, 32, 64});
  }
  SUBCASE("64-bit") {
    const Growth g = GrowByAdding<int64_t>(10, int64_t{1} << 40);
    // With 8-byte elements the header costs one slot: 32 / 8 - 1 = 3, then 7 and 15.
    CHECK(g.capacities == std::vector<int>{1, 3, 7, 15});
    CHECK(g.heap_blocks == std::vector<size_t>{32, 64, 128});
    CHECK(GrowByAdding<double>(10, 0.5).capacities == std::vector<int>{1, 3, 7, 15});
  }
  SUBCASE("float and uint32 like int") {
    CHECK(GrowByAdding<float>(7, 1.5f).capacities == std::vector<int>{2, 6, 14});
    CHECK(GrowByAdding<uint32_t>(7, 9u).capacities == std::vector<int>{2, 6, 14});
  }
  SUBCASE("Cord: no inline slots, 16-byte header") {
    const Growth g = GrowByAdding<Cord>(5, Cord(long_text));
    // The header fills one 16-byte element's worth of space: 32 / 16 - 1 = 1, then 64 / 16 - 1 = 3
    // and 128 / 16 - 1 = 7.
    CHECK(g.capacities == std::vector<int>{0, 1, 3, 7});
    REQUIRE(g.heap_blocks.size() >= 3);
    // Cord's own allocations are not sized requests; the field's blocks are.
    CHECK(std::vector<size_t>(g.heap_blocks.begin(), g.heap_blocks.begin() + 3) ==
          std::vector<size_t>{32, 64, 128});
  }
}

TEST_CASE("a field adopts all the memory the allocator grants") {
  SizedNewRecorder recorder(/*extra=*/16);
  RepeatedField<int32_t> field;
  for (int i = 0; i < 3; ++i) field.Add(i);
  // The third Add asks for 32 bytes and is granted 48. Taking off the 8-byte header leaves 40
  // bytes, so the capacity is 10 instead of 6.
  CHECK(field.Capacity() == (32 + 16 - 8) / 4);
}

TEST_CASE("short fields report no heap space; long ones their block") {
  RepeatedField<int32_t> field;
  field.Add(1);
  field.Add(2);
  CHECK(field.Capacity() == 2);
  CHECK(field.SpaceUsedExcludingSelfLong() == 0);
  field.Add(3);
  CHECK(field.Capacity() == 6);
  CHECK(field.SpaceUsedExcludingSelfLong() == 32);

  RepeatedField<Cord> cords;
  cords.Add(Cord("abc"));
  cords.Add(Cord(std::string(100, 'x')));
  // For cords the total is built from the elements present, 32 bytes for two of them plus 103
  // bytes of text, which gives 135. Unused slots and the block header are not counted.
  CHECK(cords.SpaceUsedExcludingSelfLong() == 2 * 16 + 3 + 100);
}

TEST_CASE("reserve, resize and copy construction grow once to what they need") {
  RepeatedField<bool> flags;
  flags.Reserve(5);
  // Five exceeds the three inline slots, so the smallest bool block is taken and all of its 8
  // slots become usable.
  CHECK(flags.Capacity() == 8);
  CHECK(flags.empty());

  RepeatedField<int32_t> three;
  for (int i = 0; i < 3; ++i) three.Add(i);
  RepeatedField<int32_t> copy_of_three(three);
  // Three elements do not fit in two inline slots, so the copy goes straight to a 32-byte block.
  CHECK(copy_of_three.Capacity() == 6);
  CHECK(std::vector<int>(copy_of_three.begin(), copy_of_three.end()) == std::vector<int>{0, 1, 2});

  RepeatedField<int32_t> two;
  two.Add(4);
  two.Add(5);
  // Stays active to the end of the case, but is inspected right after the copy, before the doubles
  // below need a block.
  SizedNewRecorder recorder;
  RepeatedField<int32_t> copy_of_two(two);
  CHECK(copy_of_two.is_soo());
  CHECK(copy_of_two.Get(1) == 5);
  CHECK(recorder.requests().empty());

  RepeatedField<double> values;
  values.Resize(4, 2.5);
  CHECK(values.size() == 4);
  CHECK(values.Get(3) == 2.5);
  // Shrinking ignores the fill value: the surviving element stays 2.5, not 9.0.
  values.Resize(1, 9.0);
  CHECK(values.size() == 1);
  CHECK(values.Get(0) == 2.5);
}

TEST_CASE("clearing and refilling a field reuses its block") {
  RepeatedField<int64_t> field;
  for (int i = 0; i < 10; ++i) field.Add(i);
  const int64_t* block = field.data();
  const int capacity = field.Capacity();
  // Starts after the first fill, so requests made while building the block are left out and only
  // those from refilling would show.
  SizedNewRecorder recorder;
  for (int round = 0; round < 3; ++round) {
    field.Clear();
    CHECK(field.empty());
    CHECK(field.Capacity() == capacity);
    for (int i = 0; i < 10; ++i) field.Add(i * round);
  }
  CHECK(field.data() == block);
  CHECK(recorder.requests().empty());

  // Merging an empty field allocates nothing, even into a full short field.
  RepeatedField<int32_t> full_short;
  full_short.Add(1);
  full_short.Add(2);
  // The field is at its inline capacity of 2, but 2 + 0 elements still fit, so the merge has no
  // reason to grow.
  full_short.MergeFrom(RepeatedField<int32_t>());
  CHECK(full_short.is_soo());
  CHECK(recorder.requests().empty());
}

TEST_CASE("on an arena, a replaced block goes back to the arena for the next array") {
  Arena arena;
  // Give the arena its lists of returned blocks first, so the next returned block is kept.
  arena.ReturnArrayMemory(arena.Allocate(64), 64);

  RepeatedField<int32_t> first(&arena);
  for (int i = 0; i < 6; ++i) first.Add(i);
  CHECK(first.Capacity() == 6);
  const void* six_block = first.heap_rep();
  first.Add(6);  // 6 -> 14: the 32-byte block is offered back
  CHECK(first.Capacity() == 14);
  CHECK(first.GetArena() == &arena);
  CHECK(first.Get(6) == 6);

  RepeatedField<int32_t> second(&arena);
  for (int i = 0; i < 3; ++i) second.Add(i);
  // The third Add outgrows the inline slots and asks for 32 bytes, the size that the first field
  // gave back when it grew.
  CHECK(static_cast<const void*>(second.heap_rep()) == six_block);

  // A field's destructor on an arena offers nothing back.
  const void* destroyed_block;
  {
    RepeatedField<int32_t> scoped(&arena);
    // Seven elements pass through a 32-byte block and end in a 64-byte one, since 8 + 14 * 4 = 64.
    // The request after the scope uses that same size, so it would receive this block if the
    // destructor had returned it.
    for (int i = 0; i < 7; ++i) scoped.Add(i);
    CHECK(scoped.Capacity() == 14);
    destroyed_block = scoped.heap_rep();
  }
  CHECK(arena.AllocateForArray(64) != destroyed_block);
}

TEST_CASE("swapping fields keeps each one's storage on its own arena") {
  Arena arena_a;
  Arena arena_b;
  RepeatedField<int32_t> a(&arena_a);
  RepeatedField<int32_t> b(&arena_b);
  for (int i = 0; i < 5; ++i) a.Add(i);
  b.Add(100);
  // The arenas differ, so the contents must be copied across; exchanging the blocks would tie each
  // field to the other arena's lifetime.
  a.Swap(&b);
  CHECK(std::vector<int>(a.begin(), a.end()) == std::vector<int>{100});
  CHECK(std::vector<int>(b.begin(), b.end()) == std::vector<int>{0, 1, 2, 3, 4});
  CHECK(a.GetArena() == &arena_a);
  CHECK(b.GetArena() == &arena_b);
  CHECK(b.heap_rep()->arena == &arena_b);

  // Same arena (or none): the objects are exchanged without copying.
  RepeatedField<int32_t> c(&arena_b);
  // Three elements force a block. Inline elements sit inside the field object, so their data()
  // address could not follow the swap.
  for (int i = 0; i < 3; ++i) c.Add(i);
  const int32_t* b_data = b.data();
  const int32_t* c_data = c.data();
  b.Swap(&c);
  CHECK(b.data() == c_data);
  CHECK(c.data() == b_data);

  RepeatedField<Cord> heap_x;
  RepeatedField<Cord> arena_y(&arena_a);
  heap_x.Add(Cord(std::string(30, 'x')));
  arena_y.Add(Cord("y"));
  arena_y.Add(Cord("z"));
  // A heap field and an arena field also count as different owners, so the cords cross over while
  // each field keeps its own arena setting.
  heap_x.Swap(&arena_y);
  CHECK(heap_x.size() == 2);
  CHECK(heap_x.Get(1) == "z");
  CHECK(heap_x.GetArena() == nullptr);
  CHECK(arena_y.Get(0) == std::string(30, 'x'));
  CHECK(arena_y.GetArena() == &arena_a);
}

TEST_CASE("moving a field takes heap storage and copies arena storage") {
  RepeatedField<int32_t> heap;
  // Four elements exceed the inline slots, so the move has a block to hand over and the pointer
  // check means something.
  for (int i = 0; i < 4; ++i) heap.Add(i);
  const int32_t* data = heap.data();
  RepeatedField<int32_t> taken(std::move(heap));
  CHECK(taken.data() == data);
  CHECK(heap.empty());

  Arena arena;
  RepeatedField<int32_t> on_arena(&arena);
  for (int i = 0; i < 4; ++i) on_arena.Add(i);
  // The new field has no arena and cannot own arena memory, so it copies, and the source keeps its
  // four elements.
  RepeatedField<int32_t> copied(std::move(on_arena));
  CHECK(copied.GetArena() == nullptr);
  CHECK(copied.data() != on_arena.data());
  CHECK(on_arena.size() == 4);
  CHECK(copied.size() == 4);

  RepeatedField<int32_t> assigned(&arena);
  assigned = std::move(copied);  // different arenas: copied
  CHECK(assigned.GetArena() == &arena);
  CHECK(assigned.size() == 4);
}

TEST_CASE("removing elements shifts the rest down") {
  RepeatedField<int32_t> field;
  for (int i = 0; i < 6; ++i) field.Add(i);
  const auto contents = [&] { return std::vector<int>(field.begin(), field.end()); };

  // Three removals of nothing: truncating to the current size, erasing an empty range, and
  // extracting zero elements with a null output.
  field.Truncate(6);
  field.erase(field.cbegin() + 2, field.cbegin() + 2);
  field.ExtractSubrange(1, 0, nullptr);
  CHECK(contents() == std::vector<int>{0, 1, 2, 3, 4, 5});

  CHECK(field.erase(field.cbegin() + 1) == field.begin() + 1);
  CHECK(contents() == std::vector<int>{0, 2, 3, 4, 5});
  int out[2];
  // Indexes 2 and 3 of {0, 2, 3, 4, 5} are copied out as 3 and 4, and the 5 slides down to index
  // 2.
  field.ExtractSubrange(2, 2, out);
  CHECK(out[0] == 3);
  CHECK(out[1] == 4);
  CHECK(contents() == std::vector<int>{0, 2, 5});
  field.SwapElements(0, 2);
  field.RemoveLast();
  CHECK(contents() == std::vector<int>{5, 2});

  RepeatedField<Cord> cords;
  for (const char* s : {"a", "b", "c", "d"}) cords.Add(Cord(std::string(20, *s)));
  Cord extracted[1];
  cords.ExtractSubrange(1, 1, extracted);
  CHECK(extracted[0] == std::string(20, 'b'));
  // After b is extracted, a, c and d remain; erasing the first two leaves d.
  cords.erase(cords.cbegin(), cords.cbegin() + 2);
  REQUIRE(cords.size() == 1);
  CHECK(cords.Get(0) == std::string(20, 'd'));
  cords.SwapElements(0, 0);
  CHECK(cords.Get(0) == std::string(20, 'd'));
}

TEST_CASE("checked access aborts with the failed bound") {
  // The lower bound is tested first, so an index of -1 reports the comparison with 0 and not the
  // one with the size.
  KVT_CHECK_DEATH(
      {
        RepeatedField<int32_t> field;
        field.Add(1);
        field.at(-1);
      },
      "Check failed: index >= 0 (-1 vs. 0)");
  KVT_CHECK_DEATH(
      {
        RepeatedField<int32_t> field;
        for (int i = 0; i < 3; ++i) field.Add(i);
        field.at(3);
      },
      "Check failed: index < size() (3 vs. 3)");
  RepeatedField<int32_t> field;
  field.Add(8);
  CHECK(field.at(0) == 8);
}

// The first two calls run with the flag unset and must return. The flag is set only inside the
// statement that is expected to abort, so the order of these steps matters.
TEST_CASE("the index hardening hook aborts only when the flag is set") {
  internal::LogIndexOutOfBoundsAndAbort(5, 3);
  internal::LogIndexOutOfBounds(5, 3);
  KVT_CHECK_DEATH(
      {
        internal::SetProtobufEnableHardening(true);
        internal::LogIndexOutOfBoundsAndAbort(5, 3);
      },
      "index: 5, size: 3");
}

}  // namespace
}  // namespace KVTx_proto2
