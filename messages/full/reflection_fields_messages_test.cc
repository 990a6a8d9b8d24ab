// Tests of reflection's access to message fields: sub-messages and elements handed between
// owners (by copy, by their owners' rules, safe and unsafe, singular and repeated) and
// cleared sub-messages kept for reuse.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/reflection_fields_for_test.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {
namespace reflection_fields_messages_test {

using namespace reflection_fields_for_test;

TEST_CASE("sub-messages handed to or taken from reflection change owner by copy") {
  // Where the handed-in child lives: 0 the heap, 1 the parent's arena, 2 another arena.
  for (bool parent_on_arena : {false, true}) {
    for (int home : {0, 1, 2}) {
      CAPTURE(parent_on_arena);
      CAPTURE(home);
      Owned owned(parent_on_arena);
      Kinds& kinds = *owned.message;
      const Reflection* const reflection = kinds.GetReflection();
      Arena other;
      Arena* const child_arena = home == 0 ? nullptr : home == 1 ? kinds.GetArena() : &other;
      auto* child = static_cast<Kinds::Child*>(Kinds::Child::default_instance().New(child_arena));
      child->set_value(5);
      const bool adopted = child_arena == kinds.GetArena();
      reflection->SetAllocatedMessage(&kinds, child, Field("child"));
      CHECK(kinds.child().value() == 5);
      CHECK(kinds.child().GetArena() == kinds.GetArena());
      CHECK((&kinds.child() == child) == adopted);

      Message* released = reflection->ReleaseMessage(&kinds, Field("child"));
      REQUIRE(released != nullptr);
      CHECK(released->GetArena() == nullptr);
      CHECK(static_cast<Kinds::Child*>(released)->value() == 5);
      CHECK_FALSE(kinds.has_child());
      delete released;
      CHECK(reflection->ReleaseMessage(&kinds, Field("child")) == nullptr);
    }
  }
}

TEST_CASE("message elements are released and adopted by their owners' rules") {
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Owned owned(on_arena);
    Message* message = owned.message;
    const Reflection* reflection = message->GetReflection();
    const FieldDescriptor* children = Field("children");

    // A removed element is kept and handed out again by the next add.
    Message* first = reflection->AddMessage(message, children);
    reflection->RemoveLast(message, children);
    CHECK(reflection->AddMessage(message, children) == first);

    // Adopting a heap element, then releasing it: the caller owns what comes back.
    auto* adopted = new Kinds::Child();
    adopted->set_value(4);
    reflection->AddAllocatedMessage(message, children, adopted);
    REQUIRE(reflection->FieldSize(*message, children) == 2);
    std::unique_ptr<Message> released(reflection->ReleaseLast(message, children));
    CHECK(reflection->FieldSize(*message, children) == 1);
    CHECK(released->GetArena() == nullptr);
    CHECK(static_cast<Kinds::Child&>(*released).value() == 4);

    // The unsafe forms move the objects themselves, arena ones included.
    auto* same_owner =
        static_cast<Kinds::Child*>(Kinds::Child::default_instance().New(owned.arena.get()));
    same_owner->set_value(9);
    reflection->UnsafeArenaAddAllocatedMessage(message, children, same_owner);
    Message* back = reflection->UnsafeArenaReleaseLast(message, children);
    CHECK(back == same_owner);
    reflection->UnsafeArenaSetAllocatedMessage(message, same_owner, Field("picked"));
    CHECK(&reflection->GetMessage(*message, Field("picked")) == same_owner);
    CHECK(reflection->UnsafeArenaReleaseMessage(message, Field("picked")) == same_owner);
    CHECK_FALSE(reflection->HasField(*message, Field("picked")));
    if (!on_arena) delete same_owner;
  }
}

// A new element of the class the field keeps, owned by `arena` (or the heap), whose first field
// (an int32: the child's value, or the map entry's key) is `value`.
Message* NewElement(const Message& prototype, const FieldDescriptor* field, Arena* arena,
                    int value) {
  const std::unique_ptr<Message> scratch(static_cast<Message*>(prototype.New(nullptr)));
  const Reflection* reflection = scratch->GetReflection();
  const Message* kind = field->is_repeated() ? reflection->AddMessage(scratch.get(), field)
                                             : reflection->MutableMessage(scratch.get(), field);
  Message* element = static_cast<Message*>(kind->New(arena));
  element->GetReflection()->SetInt32(element, element->GetDescriptor()->field(0), value);
  return element;
}

int FirstInt(const Message& message) {
  return message.GetReflection()->GetInt32(message, message.GetDescriptor()->field(0));
}

TEST_CASE("singular sub-messages are adopted and released, safe and unsafe, by every kind") {
  const struct {
    const Message& prototype;
    const char* field;
    const char* sibling;  // set first; adopting the field must clear it (a oneof member)
  } cases[] = {
      {Kinds::default_instance(), "child", nullptr},
      {Kinds::default_instance(), "picked", "name"},
      {kvt::fulltest::Extended::default_instance(), "ext_child", nullptr},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      for (const bool on_arena : {false, true}) {
        CAPTURE(std::string(c.field));
        CAPTURE(prototype == &c.prototype);
        CAPTURE(on_arena);
        Arena arena;
        Arena* const owner = on_arena ? &arena : nullptr;
        Message* const message = static_cast<Message*>(prototype->New(owner));
        const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
        const Reflection* reflection = message->GetReflection();
        const FieldDescriptor* field = AnyField(*message, c.field);
        if (c.sibling != nullptr) {
          reflection->SetString(message, AnyField(*message, c.sibling), "sibling");
        }

        // A heap element handed over: the message owns it, or a copy on its arena.
        Message* adopted = NewElement(*prototype, field, nullptr, 4);
        reflection->SetAllocatedMessage(message, adopted, field);
        REQUIRE(reflection->HasField(*message, field));
        CHECK(FirstInt(reflection->GetMessage(*message, field)) == 4);
        if (!on_arena) CHECK(&reflection->GetMessage(*message, field) == adopted);
        if (c.sibling != nullptr) {
          CHECK_FALSE(reflection->HasField(*message, AnyField(*message, c.sibling)));
        }
        const std::unique_ptr<Message> expected(static_cast<Message*>(prototype->New(nullptr)));
        Message* made = expected->GetReflection()->MutableMessage(expected.get(), field);
        made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 4);
        CHECK(Deterministic(*message) == Deterministic(*expected));

        // Released: the caller owns a heap object, whatever the message lives on.
        const std::unique_ptr<Message> released(reflection->ReleaseMessage(message, field));
        REQUIRE(released != nullptr);
        CHECK(released->GetArena() == nullptr);
        CHECK(FirstInt(*released) == 4);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(reflection->ReleaseMessage(message, field) == nullptr);

        // Adopting null clears the field.
        reflection->SetAllocatedMessage(message, NewElement(*prototype, field, nullptr, 1), field);
        reflection->SetAllocatedMessage(message, nullptr, field);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(message->SerializePartialAsString().empty());

        // The unsafe forms move the object itself, on the message's own arena too.
        Message* same_owner = NewElement(*prototype, field, owner, 9);
        reflection->UnsafeArenaSetAllocatedMessage(message, same_owner, field);
        CHECK(&reflection->GetMessage(*message, field) == same_owner);
        CHECK(reflection->UnsafeArenaReleaseMessage(message, field) == same_owner);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(FirstInt(*same_owner) == 9);
        if (!on_arena) delete same_owner;
      }
    }
  }
}

TEST_CASE("repeated sub-messages are adopted and released last, safe and unsafe, by every kind") {
  const struct {
    const Message& prototype;
    const char* field;
    // What the compiled class's own accessors see once element 4 is adopted, where they differ
    // from the reflected view.
    bool (*compiled_sees_it)(const Message&);
  } cases[] = {
      {Kinds::default_instance(), "children",
       [](const Message& m) { return static_cast<const Kinds&>(m).children(1).value() == 4; }},
      // A map: its entries are the elements, and the compiled map holds the adopted key.
      {Kinds::default_instance(), "by_id",
       [](const Message& m) { return static_cast<const Kinds&>(m).by_id().count(4) == 1; }},
      {kvt::fulltest::Extended::default_instance(), "ext_children",
       [](const Message& m) {
         return static_cast<const kvt::fulltest::Extended&>(m)
                    .GetExtension(kvt::fulltest::Scope::ext_children, 1)
                    .value() == 4;
       }},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      for (const bool on_arena : {false, true}) {
        CAPTURE(std::string(c.field));
        CAPTURE(prototype == &c.prototype);
        CAPTURE(on_arena);
        Arena arena;
        Arena* const owner = on_arena ? &arena : nullptr;
        Message* const message = static_cast<Message*>(prototype->New(owner));
        const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
        const Reflection* reflection = message->GetReflection();
        const FieldDescriptor* field = AnyField(*message, c.field);

        reflection->AddMessage(message, field);
        Message* adopted = NewElement(*prototype, field, nullptr, 4);
        reflection->AddAllocatedMessage(message, field, adopted);
        REQUIRE(reflection->FieldSize(*message, field) == 2);
        CHECK(FirstInt(reflection->GetRepeatedMessage(*message, field, 1)) == 4);
        if (!on_arena) CHECK(&reflection->GetRepeatedMessage(*message, field, 1) == adopted);
        if (prototype == &c.prototype) CHECK(c.compiled_sees_it(*message));
        const std::unique_ptr<Message> expected(static_cast<Message*>(prototype->New(nullptr)));
        expected->GetReflection()->AddMessage(expected.get(), field);
        Message* made = expected->GetReflection()->AddMessage(expected.get(), field);
        made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 4);
        CHECK(Deterministic(*message) == Deterministic(*expected));

        const std::unique_ptr<Message> released(reflection->ReleaseLast(message, field));
        REQUIRE(released != nullptr);
        CHECK(released->GetArena() == nullptr);
        CHECK(FirstInt(*released) == 4);
        CHECK(reflection->FieldSize(*message, field) == 1);

        Message* same_owner = NewElement(*prototype, field, owner, 9);
        reflection->UnsafeArenaAddAllocatedMessage(message, field, same_owner);
        CHECK(&reflection->GetRepeatedMessage(*message, field, 1) == same_owner);
        CHECK(reflection->UnsafeArenaReleaseLast(message, field) == same_owner);
        CHECK(reflection->FieldSize(*message, field) == 1);
        CHECK(FirstInt(*same_owner) == 9);
        if (!on_arena) delete same_owner;
      }
    }
  }
}

TEST_CASE("clearing a set sub-message keeps it, cleared, for the next MutableMessage") {
  DynamicMessageFactory factory;
  for (const Message* prototype : CompiledAndDynamic(Kinds::default_instance(), factory)) {
    for (const bool on_arena : {false, true}) {
      CAPTURE(prototype == &Kinds::default_instance());
      CAPTURE(on_arena);
      Arena arena;
      Message* const message = static_cast<Message*>(prototype->New(on_arena ? &arena : nullptr));
      const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
      const Reflection* reflection = message->GetReflection();
      const FieldDescriptor* field = AnyField(*message, "child");
      // Unset, it reads as the default instance, and nothing is made for the read.
      CHECK(&reflection->GetMessage(*message, field) == &reflection->GetMessage(*prototype, field));
      Message* const child = reflection->MutableMessage(message, field);
      child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), 7);
      // By the field, and with the whole message.
      for (const bool whole : {false, true}) {
        CAPTURE(whole);
        if (whole) {
          message->Clear();
        } else {
          reflection->ClearField(message, field);
        }
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(message->SerializePartialAsString().empty());
        CHECK(FirstInt(reflection->GetMessage(*message, field)) == 0);
        CHECK(reflection->MutableMessage(message, field) == child);
        CHECK(FirstInt(*child) == 0);
        child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), 8);
      }
    }
    // A message on an arena parsed and cleared over and over takes no more of the arena.
    Arena arena;
    Message* const reused = static_cast<Message*>(prototype->New(&arena));
    const std::string wire = [&] {
      const std::unique_ptr<Message> source(static_cast<Message*>(prototype->New(nullptr)));
      Message* made =
          source->GetReflection()->MutableMessage(source.get(), AnyField(*source, "child"));
      made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 5);
      return source->SerializePartialAsString();
    }();
    auto cycle = [&] {
      REQUIRE(reused->ParsePartialFromString(wire));
      reused->Clear();
    };
    cycle();
    const uint64_t used = arena.SpaceUsed();
    for (int i = 0; i < 1000; ++i) cycle();
    CHECK(arena.SpaceUsed() == used);
  }
}

}  // namespace reflection_fields_messages_test
}  // namespace KVTx_proto2
