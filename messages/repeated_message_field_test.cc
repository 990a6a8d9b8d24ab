/*
 * Checks which message objects a RepeatedPtrField keeps, reuses, copies or hands over, on the heap
 * and on arenas. Removing or clearing leaves message objects behind the live ones as cleared
 * spares, and later merges refill those first. The cases save element addresses beforehand and
 * compare them afterwards, because equal ids alone cannot tell reuse from a new object.
 */
#include "messages/arena.h"
#include "messages/message_lite.h"
#include "messages/repeated_ptr_field.h"
#include "messages/test_messages_for_test.h"

#include <doctest/doctest.h>

#include <vector>

namespace KVTx_proto2 {
namespace {

using kvt_test::TestItem;

// Iteration covers live messages only, so cleared spares do not show up in the result.
std::vector<int> Ids(const RepeatedPtrField<TestItem>& field) {
  std::vector<int> ids;
  for (const TestItem& item : field) ids.push_back(item.id());
  return ids;
}

RepeatedPtrField<TestItem> Items(std::initializer_list<int> ids, Arena* arena = nullptr) {
  RepeatedPtrField<TestItem> field(arena);
  for (int id : ids) field.Add()->set_id(id);
  return field;
}

TEST_CASE("merging refills cleared messages before creating new ones") {
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena_storage;
    Arena* const arena = on_arena ? &arena_storage : nullptr;
    RepeatedPtrField<TestItem> field(arena);
    for (int id : {1, 2, 3}) field.Add()->set_id(id);
    std::vector<const TestItem*> before(field.pointer_begin(), field.pointer_end());
    // Each removal shortens the live range but keeps the object, leaving one live message and two
    // spares.
    field.RemoveLast();
    field.RemoveLast();
    REQUIRE(field.size() == 1);
    REQUIRE(field.ClearedCount() == 2);

    const RepeatedPtrField<TestItem> from = Items({10, 11, 12});
    // Four live messages are needed after one block of three slots, so the array may also grow
    // here. Growth has to carry the spare pointers along, or the address checks below would fail.
    field.MergeFrom(from);
    CHECK(Ids(field) == std::vector<int>{1, 10, 11, 12});
    CHECK(field.size() == 4);
    CHECK(field.ClearedCount() == 0);
    // The two cleared messages took the first two sources; only the third is new.
    CHECK(field.data()[1] == before[1]);
    CHECK(field.data()[2] == before[2]);
    CHECK(field.Get(3).GetArena() == arena);
  }
}

TEST_CASE("merged and copied messages live on the field's arena") {
  Arena arena;
  const RepeatedPtrField<TestItem> from = Items({4, 5});
  RepeatedPtrField<TestItem> merged(&arena);
  merged.MergeFrom(from);
  RepeatedPtrField<TestItem> copied(&arena);
  copied.CopyFrom(from);
  for (const RepeatedPtrField<TestItem>* field : {&merged, &copied}) {
    CHECK(Ids(*field) == std::vector<int>{4, 5});
    for (const TestItem& item : *field) {
      CHECK(item.GetArena() == &arena);
      CHECK(item.arena_word() == &arena);
    }
  }
  // Sources are copied, not shared.
  CHECK(&merged.Get(0) != &from.Get(0));
}

TEST_CASE("clearing and merging again reuses every message") {
  RepeatedPtrField<TestItem> field = Items({1, 2, 3});
  const std::vector<const TestItem*> objects(field.pointer_begin(), field.pointer_end());
  field.Clear();
  CHECK(field.size() == 0);
  CHECK(field.ClearedCount() == 3);
  // Three sources meet three spares, so no message needs to be created.
  field.MergeFrom(Items({7, 8, 9}));
  CHECK(Ids(field) == std::vector<int>{7, 8, 9});
  CHECK(std::vector<const TestItem*>(field.pointer_begin(), field.pointer_end()) == objects);
  // A cleared message that had a child keeps its (cleared) child object for reuse.
  field.Mutable(0)->mutable_child()->set_id(40);
  field.Clear();
  CHECK(field.ClearedCount() == 3);
}

TEST_CASE("copying replaces the contents and copying a field into itself changes nothing") {
  RepeatedPtrField<TestItem> field = Items({1, 2});
  // The field must be recognised as its own source; clearing it first would wipe the ids it is
  // about to copy.
  field.CopyFrom(field);
  CHECK(Ids(field) == std::vector<int>{1, 2});
  // Both messages become spares and one is refilled, which leaves a single spare.
  field.CopyFrom(Items({3}));
  CHECK(Ids(field) == std::vector<int>{3});
  // The message that held 1 was cleared and then refilled with 3.
  CHECK(field.ClearedCount() == 1);
  field.CopyFrom(RepeatedPtrField<TestItem>());
  CHECK(field.empty());
}

TEST_CASE("destroying the messages of an arena field frees nothing and leaves no storage") {
  Arena arena;
  // The field object is on the heap while its messages are on the arena. Its memory is released at
  // the end without running the destructor, so DestroyProtos is the only teardown exercised.
  auto* field = new RepeatedPtrField<TestItem>(&arena);
  for (int i = 0; i < 10; ++i) field->Add()->set_id(i);
  const TestItem* first = &field->Get(0);
  field->base().DestroyProtos();
  CHECK(field->base().allocated_size() == 0);
  // With the block pointer reset to null, the field is back in its single-element form, which has
  // one slot.
  CHECK(field->Capacity() == 1);
  // The arena still owns the messages.
  CHECK(first->id() == 0);
  ::operator delete(static_cast<void*>(field), sizeof(*field));
}

TEST_CASE("released and added messages cross between the heap and arenas by copying") {
  Arena arena;
  RepeatedPtrField<TestItem> field(&arena);
  field.Add()->set_id(3);
  // The field's message belongs to the arena, so the caller gets a heap copy that it owns until it
  // is added back.
  TestItem* released = field.ReleaseLast();
  CHECK(released->GetArena() == nullptr);
  CHECK(released->id() == 3);
  // A heap message given to an arena field becomes the arena's.
  field.AddAllocated(released);
  CHECK(&field.Get(0) == released);
  Arena other;
  auto* foreign = static_cast<TestItem*>(TestItem::default_instance().New(&other));
  foreign->set_id(9);
  // The message belongs to another arena, whose lifetime this field cannot rely on, so the field
  // stores a copy on its own arena.
  field.AddAllocated(foreign);
  CHECK(&field.Get(1) != foreign);
  CHECK(field.Get(1).id() == 9);
  CHECK(field.Get(1).GetArena() == &arena);
}

}  // namespace
}  // namespace KVTx_proto2
