/*
 * Checks how a repeated pointer field allocates, reuses, adopts, releases and swaps its elements,
 * using strings and string pieces on the heap and on arenas. Most cases save element addresses and
 * compare them after an operation, because equal contents alone could not tell a reused or moved
 * object from a copy. Block sizes and the absence of new blocks are read from a recorder that must
 * be alive while the allocations happen. Cleared elements are observed through ClearedCount() or
 * by reading data() past the live range.
 */
#include "messages/arena.h"
#include "messages/repeated_ptr_field.h"
#include "messages/sized_new_recorder_for_test.h"
#include "messages/string_piece_field.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using internal::StringPieceField;
using kvt_messages_testing::SizedNewRecorder;

const std::string kLong(64, 'q');  // long enough to own a heap buffer

// Copies the live elements only; cleared ones lie past end() and have to be checked separately.
std::vector<std::string> Contents(const RepeatedPtrField<std::string>& field) {
  return std::vector<std::string>(field.begin(), field.end());
}

TEST_CASE("pointer fields keep one element in place and then grow blocks of 3, 7, 15, 31") {
  SizedNewRecorder recorder;
  RepeatedPtrField<std::string> field;
  CHECK(field.Capacity() == 1);
  std::vector<int> capacities = {field.Capacity()};
  // Growth happens on the 2nd, 4th, 8th and 16th additions, so twenty of them pass through every
  // listed capacity and end inside the block of 31.
  for (int i = 0; i < 20; ++i) {
    field.Add()->assign(std::to_string(i));
    if (field.Capacity() != capacities.back()) capacities.push_back(field.Capacity());
    if (i == 0) CHECK(recorder.requests().empty());  // no block for one element
  }
  CHECK(capacities == std::vector<int>{1, 3, 7, 15, 31});
  // A block is an 8-byte header plus 8 bytes per slot: 8 + 8 * 3 = 32, up to 8 + 8 * 31 = 256. The
  // twenty string objects are not expected in this list.
  CHECK(recorder.requests() == std::vector<size_t>{32, 64, 128, 256});
  for (int i = 0; i < 20; ++i) CHECK(field.Get(i) == std::to_string(i));
}

TEST_CASE("cleared elements are handed out again before anything is allocated") {
  RepeatedPtrField<std::string> field;
  std::vector<std::string*> originals;
  for (int i = 0; i < 3; ++i) {
    originals.push_back(field.Add());
    *originals.back() = kLong;
  }
  // Created after the first three additions, so the block they needed is not recorded and any
  // request seen later would come from the reuse below.
  SizedNewRecorder recorder;
  for (int round = 0; round < 3; ++round) {
    field.Clear();
    CHECK(field.size() == 0);
    CHECK(field.ClearedCount() == 3);
    for (int i = 0; i < 3; ++i) {
      std::string* s = field.Add();
      CHECK(s == originals[i]);
      CHECK(s->empty());
      *s = kLong;
    }
  }
  // RemoveLast empties the string in slot 2 but leaves its pointer there, which is why the next
  // Add returns the same object.
  field.RemoveLast();
  std::string* again = field.Add();
  CHECK(again == originals[2]);
  CHECK(again->empty());

  // Moving a value in reuses a cleared element too.
  field.RemoveLast();
  std::string value = kLong;
  // With a cleared element present, Add move-assigns into it and never reaches the handler's New.
  field.Add(std::move(value));
  CHECK(field.Mutable(2) == originals[2]);
  CHECK(field.Get(2) == kLong);
  CHECK(value.empty());
  CHECK(recorder.requests().empty());
}

TEST_CASE("merging fills cleared elements first") {
  RepeatedPtrField<std::string> field;
  for (int i = 0; i < 4; ++i) field.Add()->assign("old");
  // Leaves four cleared strings; the next Add turns one live, so the merge finds one live and
  // three cleared.
  field.Clear();
  field.Add()->assign("live");
  RepeatedPtrField<std::string> from;
  from.Add()->assign("a");
  from.Add()->assign(kLong);
  // Two of the three cleared strings take the merged values, giving 3 live and 1 cleared with no
  // string created.
  field.MergeFrom(from);
  CHECK(Contents(field) == std::vector<std::string>{"live", "a", kLong});
  CHECK(field.ClearedCount() == 1);
  CHECK(field.size() + field.ClearedCount() == 4);

  // CopyFrom first clears the three live strings, making all four reusable, then fills slots 0 and
  // 1.
  field.CopyFrom(from);
  CHECK(Contents(field) == std::vector<std::string>{"a", kLong});
  CHECK(field.ClearedCount() == 2);
}

TEST_CASE("adopting an element into a full array drops a cleared element instead of growing") {
  RepeatedPtrField<std::string> field;
  for (int i = 0; i < 3; ++i) field.Add();
  field.Clear();
  // One live and two cleared strings now fill all three slots, the state in which adoption must
  // drop a cleared one.
  field.Add()->assign("kept");
  REQUIRE(field.Capacity() == 3);
  std::string* adopted = new std::string(kLong);
  field.AddAllocated(adopted);  // the cleared element in slot 1 is deleted
  CHECK(field.Capacity() == 3);
  CHECK(field.Mutable(1) == adopted);
  CHECK(field.size() == 2);
  CHECK(field.ClearedCount() == 1);
  for (int round = 0; round < 3; ++round) {
    field.Clear();
    // Each round begins with three cleared strings; the one in slot 0 is deleted to make room, and
    // the field owns the new one.
    field.AddAllocated(new std::string("x"));
    CHECK(field.Capacity() == 3);
  }
}

TEST_CASE("an arena field hands heap copies out and lets the arena delete what it adopts") {
  Arena arena;
  RepeatedPtrField<std::string> field(&arena);
  std::string* adopted = new std::string(kLong);
  // A string reports no arena, so the field takes it for a heap object: it registers the deletion
  // with its arena and stores the same pointer, without copying.
  field.AddAllocated(adopted);
  CHECK(field.Mutable(0) == adopted);
  const std::vector<void*> cleanups = arena.PeekCleanupListForTesting();
  CHECK(std::find(cleanups.begin(), cleanups.end(), adopted) != cleanups.end());

  field.Add()->assign("b");
  field.Add()->assign("c");
  std::string* last = field.ReleaseLast();
  CHECK(*last == "c");
  CHECK(field.size() == 2);
  delete last;  // a heap copy: the arena keeps its own string

  std::string* out[2];
  // Each output is a heap clone the caller must delete; the adopted original stays with the arena.
  field.ExtractSubrange(0, 2, out);
  CHECK(*out[0] == kLong);
  CHECK(out[0] != adopted);
  CHECK(*out[1] == "b");
  CHECK(field.empty());
  delete out[0];
  delete out[1];
}

TEST_CASE("releasing and closing gaps keep cleared elements right behind the live ones") {
  SUBCASE("release the last of two live elements with two cleared behind them") {
    RepeatedPtrField<std::string> field;
    for (int i = 0; i < 4; ++i) field.Add()->assign(std::to_string(i));
    std::string* slot3 = field.Mutable(3);
    field.RemoveLast();
    field.RemoveLast();
    std::string* slot1 = field.Mutable(1);
    // Slot 1 is vacated while slots 2 and 3 hold cleared strings. The last cleared pointer, from
    // slot 3, moves into the hole, so no gap is left between live and cleared.
    std::string* released = field.UnsafeArenaReleaseLast();
    CHECK(released == slot1);
    CHECK(field.size() == 1);
    CHECK(field.ClearedCount() == 2);
    CHECK(field.data()[1] == slot3);
    delete released;
  }
  SUBCASE("close the gap of the first of two live elements") {
    RepeatedPtrField<std::string> field;
    for (int i = 0; i < 3; ++i) field.Add()->assign(std::to_string(i));
    std::string* slot2 = field.Mutable(2);
    field.RemoveLast();
    std::string* out[1];
    // Live "1" shifts down to slot 0 and the cleared string follows it to slot 1. A heap field
    // gives out the element itself, hence the delete below.
    field.UnsafeArenaExtractSubrange(0, 1, out);
    CHECK(*out[0] == "0");
    CHECK(field.size() == 1);
    CHECK(field.ClearedCount() == 1);
    CHECK(field.Get(0) == "1");
    CHECK(field.data()[1] == slot2);
    delete out[0];
  }
  SUBCASE("erase deletes the elements of a heap field") {
    RepeatedPtrField<std::string> field;
    for (int i = 0; i < 5; ++i) field.Add()->assign(kLong + std::to_string(i));
    CHECK(field.erase(field.cbegin() + 1, field.cbegin() + 3) == field.begin() + 1);
    CHECK(Contents(field) == std::vector<std::string>{kLong + "0", kLong + "3", kLong + "4"});
    // A range whose end precedes its start removes nothing.
    field.erase(field.cbegin() + 2, field.cbegin() + 1);
    CHECK(field.size() == 3);
    field.DeleteSubrange(0, 1);
    CHECK(Contents(field) == std::vector<std::string>{kLong + "3", kLong + "4"});
  }
}

TEST_CASE("swapping pointer fields keeps each field's elements on its own arena") {
  Arena arena_a;
  Arena arena_b;
  RepeatedPtrField<StringPieceField> a(&arena_a);
  RepeatedPtrField<StringPieceField> b(&arena_b);
  a.Add()->CopyFrom("a1");
  a.Add()->CopyFrom("a2");
  b.Add()->CopyFrom(kLong);
  // The arenas differ, so contents cross by copying through a temporary field on b's arena.
  a.Swap(&b);
  REQUIRE(a.size() == 1);
  REQUIRE(b.size() == 2);
  CHECK(a.Get(0).Get() == kLong);
  CHECK(b.Get(1).Get() == "a2");
  for (const StringPieceField& piece : a) CHECK(piece.arena() == &arena_a);
  for (const StringPieceField& piece : b) CHECK(piece.arena() == &arena_b);
  CHECK(a.GetArena() == &arena_a);
  CHECK(b.GetArena() == &arena_b);

  // On the same arena everything but the arena is exchanged.
  RepeatedPtrField<StringPieceField> c(&arena_b);
  c.Add()->CopyFrom("c");
  // b has two elements and therefore a block, whose address travels with the swap. With a single
  // element, data() would point into the field object itself.
  const StringPieceField* const* b_slots = b.data();
  b.Swap(&c);
  CHECK(c.data() == b_slots);
  CHECK(b.Get(0).Get() == "c");

  // Heap pieces are deleted with their field.
  RepeatedPtrField<StringPieceField> heap;
  heap.Add()->CopyFrom(kLong);
  heap.Swap(&c);
  CHECK(heap.size() == 2);
  CHECK(heap.Get(0).arena() == nullptr);
  CHECK(c.Get(0).arena() == &arena_b);
}

TEST_CASE("a pointer block replaced on an arena goes back to the arena") {
  Arena arena;
  arena.ReturnArrayMemory(arena.Allocate(64), 64);  // the arena's lists of returned blocks
  RepeatedPtrField<std::string> first(&arena);
  for (int i = 0; i < 3; ++i) first.Add();
  const void* three_block = first.data();
  first.Add();  // 3 -> 7: the 32-byte block is offered back
  RepeatedPtrField<std::string> second(&arena);
  second.Add();
  // The first element sits in the field; this one needs a block of three slots, 32 bytes, the size
  // just given back.
  second.Add();
  CHECK(static_cast<const void*>(second.data()) == static_cast<const char*>(three_block));
}

TEST_CASE("space of a string field counts blocks, objects and long strings' buffers") {
  RepeatedPtrField<std::string> field;
  field.Add()->assign("short");
  // One element needs no block, and a short string's characters lie inside the string object, so
  // only the object counts.
  CHECK(field.SpaceUsedExcludingSelfLong() == sizeof(std::string));
  field.Add()->assign(kLong);
  CHECK(field.SpaceUsedExcludingSelfLong() ==
        8 + 8 * 3 + 2 * sizeof(std::string) + field.Get(1).capacity());
}

TEST_CASE("moving a pointer field takes heap elements and copies arena ones") {
  RepeatedPtrField<std::string> heap;
  heap.Add()->assign(kLong);
  heap.Add()->assign("b");
  const std::string* first = &heap.Get(0);
  RepeatedPtrField<std::string> taken(std::move(heap));
  CHECK(&taken.Get(0) == first);
  CHECK(heap.empty());

  Arena arena;
  RepeatedPtrField<std::string> on_arena(&arena, taken);
  // The source has an arena, so its elements are cloned to the heap and it keeps both of its own.
  RepeatedPtrField<std::string> copied(std::move(on_arena));
  CHECK(Contents(copied) == Contents(taken));
  CHECK(on_arena.size() == 2);
  CHECK(&copied.Get(0) != &on_arena.Get(0));
}

TEST_CASE("checked access to a pointer field aborts with the failed bound") {
  KVT_CHECK_DEATH(
      {
        RepeatedPtrField<std::string> field;
        field.Add();
        field.at(-1);
      },
      "Check failed: index >= 0 (-1 vs. 0)");
  // Index 2 lies within the capacity of 3 but equals the size: the bound is the live count, not
  // the slots available.
  KVT_CHECK_DEATH(
      {
        RepeatedPtrField<std::string> field;
        field.Add();
        field.Add();
        field.at(2);
      },
      "Check failed: index < current_size_ (2 vs. 2)");
}

TEST_CASE("the parser appends elements it made itself") {
  Arena arena;
  RepeatedPtrField<std::string> field(&arena);
  for (int i = 0; i < 5; ++i) {
    std::string* s = new (arena.AllocateFromStringBlock()) std::string(std::to_string(i));
    // This append ignores cleared elements and would overwrite their pointers, so it needs a field
    // without them, as this new one is.
    field.AddAllocatedForParse(s);
  }
  CHECK(Contents(field) == std::vector<std::string>{"0", "1", "2", "3", "4"});
  CHECK(field.Capacity() == 7);
}

}  // namespace
}  // namespace KVTx_proto2
