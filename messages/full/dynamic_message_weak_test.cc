// Weak fields of dynamic messages (no slot, one weak-field map; set, read, listed, written,
// parsed, cleared and moved between owners; a missing type keeping its bytes) and the eager
// parse of lazily parsed fields, which refuses types with weak fields.

#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/dynamic_message_for_test.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/map.h"
#include "messages/repeated_field.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/standard_error.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace dynamic_message_weak_test {

using namespace dynamic_message_for_test;

// Weak fields: a holder whose field 3 is a weak Sub, whose field 5 is weak and of a type no
// file of the pool declares (its import is missing), between plain fields 1 and 4.
struct WeakPool {
  // Owns every descriptor the pointers below refer to. The tests declare their WeakPool before the
  // factory, so that reverse destruction order takes the factory down first.
  DescriptorPool pool;
  const Descriptor* holder = nullptr;
  const FieldDescriptor* weak = nullptr;
  const FieldDescriptor* gone = nullptr;
  const FieldDescriptor* plain = nullptr;

  // Builds the files in dependency order, each before the one that names it. missing.schema is
  // deliberately never built; building weak.schema must succeed all the same because that import
  // is marked weak.
  WeakPool() {
    // The pool needs proto2.Empty because the field whose type is missing resolves to it, which
    // the layout test checks by name.
    FileDescriptorProto empty;
    empty.set_name("empty.schema");
    empty.set_package("proto2");
    AddMessage(&empty, "Empty");
    REQUIRE(pool.BuildFile(empty) != nullptr);
    FileDescriptorProto sub;
    sub.set_name("sub.schema");
    sub.set_package("dyn");
    AddField(AddMessage(&sub, "Sub"), "x", 1);
    REQUIRE(pool.BuildFile(sub) != nullptr);
    FileDescriptorProto file;
    file.set_name("weak.schema");
    file.set_package("dyn");
    file.add_dependency("empty.schema");
    file.add_dependency("sub.schema");
    file.add_dependency("missing.schema");
    // The arguments are positions in the dependency list, not field numbers: 1 is sub.schema and 2
    // is missing.schema. Position 0, empty.schema, stays an ordinary import.
    file.add_weak_dependency(1);
    file.add_weak_dependency(2);
    DescriptorProto* m = AddMessage(&file, "Holder");
    // Field numbers and field indexes differ here. `a` is field(0), which the tests rely on when
    // they set it by index, while `w` has number 3 but index 1.
    AddField(m, "a", 1);
    AddField(m, "w", 3, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Sub")
        ->mutable_options()
        ->set_weak(true);
    AddField(m, "plain", 4, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Sub");
    AddField(m, "gone", 5, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Gone")
        ->mutable_options()
        ->set_weak(true);
    // A null result would mean that the unresolvable weak type made the whole file fail, so this
    // must hold before any pointer is taken from it.
    const FileDescriptor* built = pool.BuildFile(file);
    REQUIRE(built != nullptr);
    holder = built->message_type(0);
    weak = holder->FindFieldByName("w");
    gone = holder->FindFieldByName("gone");
    plain = holder->FindFieldByName("plain");
  }
};

TEST_CASE("weak fields have no slot: one weak-field map closes the layout") {
  WeakPool p;
  DynamicMessageFactory factory;
  // Called for its effect: making the prototype computes the layout that FindTypeInfo looks up
  // next. The returned message is not needed.
  factory.GetPrototype(p.holder);
  const TypeInfo* info = factory.FindTypeInfo(p.holder);
  // The field with a known type and the one whose type is missing carry the same marker in place
  // of a byte offset, so the layout does not depend on whether the import was found.
  CHECK(info->offsets[p.weak->index()] == 0x40000000u);
  CHECK(info->offsets[p.gone->index()] == 0x40000000u);
  // Weak fields take no has-bit.
  CHECK(info->has_bit_indices[p.weak->index()] == 0xFFFFFFFFu);
  // `plain` has the last slot, a pointer of 8 bytes, so the end of the ordinary fields is its
  // offset plus 8. The expected numbers hold for a 64-bit layout.
  const uint32_t plain_end = info->offsets[p.plain->index()] + 8;
  CHECK(info->weak_field_map_offset == static_cast<int32_t>(plain_end));
  // Two weak fields still cost one map of 16 bytes, and nothing is laid out after it.
  CHECK(info->size() == info->weak_field_map_offset + 16);
  // The missing import's type reads as the empty message.
  CHECK(p.gone->message_type()->full_name() == "proto2.Empty");
}

TEST_CASE("weak fields are set, read, listed, written, parsed and cleared through reflection") {
  WeakPool p;
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(p.holder);
  const FieldDescriptor* sub_x = p.weak->message_type()->field(0);
  // Both passes run the same steps. On the heap the test owns `m` and `parsed` and deletes them at
  // the end of the pass; on the arena they go away with `arena`, which is new for each pass.
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Message* m = NewMessage(prototype, on_arena ? &arena : nullptr);
    const Reflection* r = m->GetReflection();
    CHECK_FALSE(r->HasField(*m, p.weak));
    // Unset: the sub-type's default, and no tree made for a read.
    CHECK(&r->GetMessage(*m, p.weak) == factory.GetPrototype(p.weak->message_type()));

    // Gives each present field its own value, a = 1, plain.x = 2 and w.x = 7, so that a mix-up
    // between the weak and the plain Sub shows in the bytes below.
    r->SetInt32(m, p.holder->field(0), 1);
    Message* plain = r->MutableMessage(m, p.plain);
    plain->GetReflection()->SetInt32(plain, sub_x, 2);
    Message* w = r->MutableMessage(m, p.weak);
    w->GetReflection()->SetInt32(w, sub_x, 7);
    // A sub-message made on demand must share its parent's arena. In the heap pass both sides are
    // null.
    CHECK(w->GetArena() == m->GetArena());
    CHECK(r->HasField(*m, p.weak));
    CHECK(&r->GetMessage(*m, p.weak) == w);

    // `gone` was never set, so three of the four fields are listed. The weak one comes from the
    // map and has to be merged into the order of the slots.
    std::vector<const FieldDescriptor*> listed;
    r->ListFields(*m, &listed);
    REQUIRE(listed.size() == 3);
    CHECK(listed[1] == p.weak);  // in number order, between the plain fields

    // On the wire exactly like an ordinary message field.
    const std::string bytes = Serialize(*m, false);
    // 08 01 is a = 1. 1A is (3 << 3) | 2, the weak field, with length 2 and x = 7 inside. 22 is (4
    // << 3) | 2, the plain field, with x = 2.
    CHECK(Hex(bytes) == "08 01 1A 02 08 07 22 02 08 02");
    // The message is parsed from bytes alone, so finding the weak field in it shows that the
    // parser fills the map too.
    Message* parsed = NewMessage(prototype, on_arena ? &arena : nullptr);
    REQUIRE(parsed->ParseFromString(bytes));
    CHECK(r->HasField(*parsed, p.weak));
    const Message& read = r->GetMessage(*parsed, p.weak);
    CHECK(read.GetReflection()->GetInt32(read, sub_x) == 7);

    // Merging into a present weak field merges the messages.
    Message* other = NewMessage(prototype);
    r->MutableMessage(other, p.weak);  // present, empty
    other->CheckTypeAndMergeFrom(*parsed);
    // `other` held nothing but an empty weak Sub, so after the merge it must write exactly what
    // `parsed` was read from.
    CHECK(Serialize(*other, false) == bytes);
    delete other;

    r->ClearField(m, p.weak);
    CHECK_FALSE(r->HasField(*m, p.weak));
    // The four bytes 1A 02 08 07 are gone and the neighbours are untouched. An empty sub-message
    // left behind would still show as 1A 00.
    CHECK(Hex(Serialize(*m, false)) == "08 01 22 02 08 02");
    r->ClearField(m, p.weak);  // absent: nothing changes
    // Clear has to empty the weak-field map along with the slots; a leftover entry would give a
    // byte size above zero.
    parsed->Clear();
    CHECK_FALSE(r->HasField(*parsed, p.weak));
    CHECK(parsed->ByteSizeLong() == 0);
    // Arena messages belong to the arena and must not be deleted one by one.
    if (!on_arena) {
      delete m;
      delete parsed;
    }
  }
}

TEST_CASE("weak sub-messages change owners like other sub-messages") {
  WeakPool p;
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(p.holder);
  const Message* sub_prototype = factory.GetPrototype(p.weak->message_type());
  const FieldDescriptor* sub_x = p.weak->message_type()->field(0);
  // Takes the reflection from the message it is given, so it works for a Sub on either side,
  // whether it was copied or moved.
  const auto x_of = [&](const Message& sub) { return sub.GetReflection()->GetInt32(sub, sub_x); };
  // Declared after the pool and the factory, so it is destroyed before them, while the types of
  // its messages still exist. doctest runs the body again for each subcase, so each one starts
  // with an empty arena.
  Arena arena;

  SUBCASE("released from an arena message: a heap copy; the arena keeps its own") {
    Message* m = NewMessage(prototype, &arena);
    const Reflection* r = m->GetReflection();
    Message* held = r->MutableMessage(m, p.weak);
    held->GetReflection()->SetInt32(held, sub_x, 4);
    // The caller of ReleaseMessage becomes the owner and will delete the result. A pointer into
    // the arena could not be handed out that way, hence the copy; `held` stays with the arena.
    std::unique_ptr<Message> released(r->ReleaseMessage(m, p.weak));
    REQUIRE(released != nullptr);
    CHECK(released->GetArena() == nullptr);
    CHECK(released.get() != held);
    CHECK(x_of(*released) == 4);
    CHECK_FALSE(r->HasField(*m, p.weak));
    // The first release emptied the field, and releasing an absent field gives null instead of
    // creating a message.
    CHECK(r->ReleaseMessage(m, p.weak) == nullptr);
  }
  SUBCASE("a heap sub-message handed to an arena message is copied there") {
    Message* m = NewMessage(prototype, &arena);
    const Reflection* r = m->GetReflection();
    Message* sub = NewMessage(sub_prototype);
    sub->GetReflection()->SetInt32(sub, sub_x, 9);
    // Ownership of `sub` passes to the call, so the test neither deletes it nor reads it
    // afterwards.
    r->SetAllocatedMessage(m, sub, p.weak);
    // A heap message that was merely handed to the arena for later deletion would still report a
    // null arena. This check therefore tells a real copy from an adopted original.
    CHECK(r->GetMessage(*m, p.weak).GetArena() == &arena);
    CHECK(x_of(r->GetMessage(*m, p.weak)) == 9);
    // Passing null clears the field.
    r->SetAllocatedMessage(m, nullptr, p.weak);
    CHECK_FALSE(r->HasField(*m, p.weak));
  }
  SUBCASE("a heap message adopts and replaces without copying") {
    std::unique_ptr<Message> m(NewMessage(prototype));
    const Reflection* r = m->GetReflection();
    Message* first = NewMessage(sub_prototype);
    // Both messages are on the heap, so the pointer itself is stored. The next check compares
    // addresses because equal contents would not prove that.
    r->SetAllocatedMessage(m.get(), first, p.weak);
    CHECK(&r->GetMessage(*m, p.weak) == first);
    Message* second = NewMessage(sub_prototype);
    r->UnsafeArenaSetAllocatedMessage(m.get(), second, p.weak);  // frees `first`
    CHECK(&r->GetMessage(*m, p.weak) == second);
    // Release empties the field without freeing, so `second` is freed once, by the delete below,
    // and not again by the destructor of `m`.
    Message* taken = r->UnsafeArenaReleaseMessage(m.get(), p.weak);
    CHECK(taken == second);
    delete taken;
  }
  SUBCASE("swapping moves weak fields both ways, across arenas too") {
    std::unique_ptr<Message> heap(NewMessage(prototype));
    Message* on_arena = NewMessage(prototype, &arena);
    const Reflection* r = heap->GetReflection();
    Message* sub = r->MutableMessage(heap.get(), p.weak);
    sub->GetReflection()->SetInt32(sub, sub_x, 5);
    // The two sides have different owners, so the Sub cannot simply change hands and must end up
    // in the arena. `on_arena` had no weak field, so `heap` must end without one.
    r->Swap(heap.get(), on_arena);
    CHECK_FALSE(r->HasField(*heap, p.weak));
    REQUIRE(r->HasField(*on_arena, p.weak));
    CHECK(r->GetMessage(*on_arena, p.weak).GetArena() == &arena);
    CHECK(x_of(r->GetMessage(*on_arena, p.weak)) == 5);
    std::unique_ptr<Message> other(NewMessage(prototype));
    // Brings x = 5 back out of the arena into `other`, leaving `on_arena` empty. The next swap,
    // between two heap messages, then moves it on to `heap`.
    r->Swap(on_arena, other.get());
    r->Swap(heap.get(), other.get());  // same side: the maps change places
    CHECK(x_of(r->GetMessage(*heap, p.weak)) == 5);
    CHECK_FALSE(r->HasField(*other, p.weak));
  }
  SUBCASE("space accounting adds each weak sub-message and its map entry") {
    std::unique_ptr<Message> m(NewMessage(prototype));
    const Reflection* r = m->GetReflection();
    // Measured before the field exists, so the difference below is the cost of one weak field and
    // nothing else.
    const size_t empty = m->SpaceUsedLong();
    const Message* sub = r->MutableMessage(m.get(), p.weak);
    // The parent reports the whole of the sub-message plus 24 bytes for the entry that refers to
    // it.
    CHECK(m->SpaceUsedLong() == empty + sub->SpaceUsedLong() + 24);
  }
}

TEST_CASE("a weak field whose type is missing keeps its bytes through the empty message") {
  WeakPool p;
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(p.holder)));
  // Field 5, holding field 1 = 5 and field 2 = "hi" of a type this pool does not know.
  const std::string bytes("\x2A\x06\x08\x05\x12\x02hi", 8);
  // 2A is (5 << 3) | 2, the weak field, with length 6. Inside, 08 05 is field 1 and 12 02 68 69 is
  // field 2. Empty declares neither, so both land in its unknown fields.
  REQUIRE(m->ParseFromString(bytes));
  const Reflection* r = m->GetReflection();
  REQUIRE(r->HasField(*m, p.gone));
  const Message& held = r->GetMessage(*m, p.gone);
  CHECK(held.GetDescriptor()->full_name() == "proto2.Empty");
  CHECK(held.GetReflection()->GetUnknownFields(held).field_count() == 2);
  // The round trip is exact because the unknown fields are written back in the order they were
  // read.
  CHECK(Serialize(*m, false) == bytes);
  std::unique_ptr<Message> copy(NewMessage(factory.GetPrototype(p.holder)));
  // Merging must carry the unknown fields of the held Empty along, or the copy would write a bare
  // 2A 00.
  copy->CheckTypeAndMergeFrom(*m);
  CHECK(Serialize(*copy, false) == bytes);
}

TEST_CASE("the eager parse walks a tree breadth first and leaves it as it was") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* node = AddMessage(f, "Node");
    AddField(node, "id", 1);
    AddField(node, "child", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
    AddField(node, "children", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node");
    // The helper sets kinds but no type name. Field 1 of a map entry, counted from zero, is the
    // value, so the name of its message type is added there.
    AddMapEntry(node, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                FieldDescriptorProto::TYPE_MESSAGE)
        ->mutable_field(1)
        ->set_type_name(".dyn.Node");
    AddField(node, "by_name", 4, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node.ByNameEntry");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);

  SUBCASE("nothing to parse: singular, repeated and map sub-messages are visited, unchanged") {
    std::unique_ptr<Message> root(NewMessage(prototype));
    // child { id: 1 } children { id: 2 } children {} by_name { key: "k" value { id: 3 } }
    const std::string bytes = Bytes("12 02 08 01 1A 02 08 02 1A 00 22 07 0A 01 6B 12 02 08 03");
    // The tree has a sub-message in each of the three places a walk must look: a singular field, a
    // repeated field with one empty element, and a map value.
    REQUIRE(root->ParseFromString(bytes));
    // Both variants run on the same tree, one after the other, so the comparison below covers the
    // effect of the two together.
    EagerParseLazyField(*root);
    EagerParseLazyFieldIgnoreUnparsed(*root);
    CHECK(Hex(Serialize(*root, true)) == Hex(bytes));
    std::unique_ptr<Message> empty(NewMessage(prototype));
    EagerParseLazyField(*empty);
    CHECK(empty->ByteSizeLong() == 0);
  }
  SUBCASE("a chain far deeper than any parse allows costs no stack") {
    Arena arena;  // the arena frees the chain without recursing through it
    Message* root = NewMessage(prototype, &arena);
    const Reflection* r = root->GetReflection();
    const FieldDescriptor* child = type->FindFieldByName("child");
    Message* at = root;
    // `r` serves every level because each node is a Node. `at` ends on the deepest one, 200000
    // levels down.
    for (int depth = 0; depth < 200000; ++depth) at = r->MutableMessage(at, child);
    // Marks the deepest node, so the check after the walk shows that the far end of the chain is
    // intact.
    r->SetInt32(at, type->FindFieldByName("id"), 9);
    // A walk that recursed would need a stack frame per level, and 200000 of them could exhaust
    // the stack. Reaching the next line is most of the test.
    EagerParseLazyField(*root);
    CHECK(r->GetInt32(*at, type->FindFieldByName("id")) == 9);
  }
}

TEST_CASE("the eager parse refuses types with weak fields, also below the root") {
  WeakPool p;
  // The new file goes into the same pool, since Outer must refer to the very Holder that has the
  // weak fields.
  DescriptorPool& pool = p.pool;
  FileDescriptorProto outer;
  outer.set_name("outer.schema");
  outer.set_package("dyn");
  outer.add_dependency("weak.schema");
  AddField(AddMessage(&outer, "Outer"), "holder", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Holder");
  const FileDescriptor* built = pool.BuildFile(outer);
  REQUIRE(built != nullptr);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> holder(NewMessage(factory.GetPrototype(p.holder)));
  // The holder is empty, so the refusal depends on the type having weak fields, not on one being
  // set.
  KVT_CHECK_DEATH(EagerParseLazyField(*holder), "weak fields are not supported");
  std::unique_ptr<Message> top(NewMessage(factory.GetPrototype(built->message_type(0))));
  // Outer itself has no weak field. Creating the Holder gives the walk something below the root,
  // and the refusal must come from there.
  top->GetReflection()->MutableMessage(top.get(), built->message_type(0)->field(0));
  KVT_CHECK_DEATH(EagerParseLazyFieldIgnoreUnparsed(*top), "weak fields are not supported");
}

}  // namespace dynamic_message_weak_test
}  // namespace KVTx_proto2
