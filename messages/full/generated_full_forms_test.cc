// Compact strings and lazily parsed message fields of compiled full classes, reached both
// through reflection and through the generated accessors: set, read, clear, parse, serialise,
// copy, merge and swap, on the heap and on an arena.

#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/reflection_ops.h"
#include "messages/testdata/full_forms.schema.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace KVTx_proto2 {
namespace full_forms_test {

using internal::ReflectionOps;
using kvt::schematest::forms::Forms;
using kvt::schematest::forms::Part;

const FieldDescriptor* F(const char* name) {
  return Forms::descriptor()->FindFieldByName(name);
}

// A new Forms on `arena`, or on the heap (then owned by the returned pointer).
struct Made {
  Forms* msg;
  std::unique_ptr<Forms> owned;
};
Made Make(Arena* arena) {
  Forms* const msg = static_cast<Forms*>(Forms::default_instance().New(arena));
  return {msg, std::unique_ptr<Forms>(arena == nullptr ? msg : nullptr)};
}

std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

std::string Delimited(int number, const std::string& payload) {
  return Varint(static_cast<uint64_t>(number) << 3 | 2) + Varint(payload.size()) + payload;
}

// A Part with id and text, serialised.
std::string PartBytes(int id, const std::string& text) {
  return Varint(1 << 3) + Varint(static_cast<uint64_t>(id)) + Delimited(2, text);
}

// Values that stay inside the compact word, and one that needs storage of its own.
const char* const kValues[] = {"", "seven77", "a value far longer than the compact word holds"};

TEST_CASE("compact strings: reflection and the generated accessors see one value") {
  const Reflection* const r = Forms::default_instance().GetReflection();
  for (const char* value : kValues) {
    for (const bool on_arena : {false, true}) {
      CAPTURE(std::string(value));
      CAPTURE(on_arena);
      Arena arena;
      Made m = Make(on_arena ? &arena : nullptr);
      Forms& msg = *m.msg;

      r->SetString(&msg, F("compact"), value);
      CHECK(msg.has_compact());
      CHECK(msg.compact() == value);
      CHECK(r->HasField(msg, F("compact")));
      CHECK(r->GetString(msg, F("compact")) == value);
      CHECK(r->GetStringView(msg, F("compact")) == value);
      msg.set_compact_bytes(value);
      CHECK(r->GetString(msg, F("compact_bytes")) == value);

      // A second value replaces the first in place, whichever storage each needs.
      r->SetString(&msg, F("compact"), std::string(value) + "!");
      CHECK(msg.compact() == std::string(value) + "!");

      // Round trip through the wire, and copies made through reflection onto other owners.
      Forms parsed;
      REQUIRE(parsed.ParseFromString(msg.SerializeAsString()));
      CHECK(parsed.compact() == std::string(value) + "!");
      CHECK(parsed.compact_bytes() == value);
      for (const bool copy_on_arena : {false, true}) {
        Arena other_arena;
        Made copy = Make(copy_on_arena ? &other_arena : nullptr);
        ReflectionOps::Copy(msg, copy.msg);
        CHECK(copy.msg->compact() == std::string(value) + "!");
        CHECK(copy.msg->compact_bytes() == value);
        // The class's own merge, over a value that is there already.
        copy.msg->set_compact("old");
        copy.msg->MergeFrom(msg);
        CHECK(copy.msg->compact() == std::string(value) + "!");
      }

      r->ClearField(&msg, F("compact"));
      CHECK_FALSE(msg.has_compact());
      CHECK(msg.compact().empty());
      CHECK_FALSE(r->HasField(msg, F("compact")));
      CHECK(r->GetString(msg, F("compact")).empty());
    }
  }
}

TEST_CASE("a compact oneof member is set, switched away from and swapped through reflection") {
  const Reflection* const r = Forms::default_instance().GetReflection();
  const std::string long_value = kValues[2];
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Made m = Make(on_arena ? &arena : nullptr);
    Forms& msg = *m.msg;
    r->SetString(&msg, F("compact_choice"), long_value);
    CHECK(msg.has_compact_choice());
    CHECK(msg.compact_choice() == long_value);
    CHECK(r->GetOneofFieldDescriptor(msg, F("compact_choice")->containing_oneof()) ==
          F("compact_choice"));
    // Another member frees the string's storage (on the heap) and takes the slot.
    r->SetInt32(&msg, F("plain_choice"), 5);
    CHECK_FALSE(msg.has_compact_choice());
    CHECK(r->GetString(msg, F("compact_choice")).empty());
    CHECK(msg.plain_choice() == 5);
    r->SetString(&msg, F("compact_choice"), "short");
    CHECK(msg.compact_choice() == "short");
    CHECK(msg.plain_choice() == 0);

    // Swaps with a heap message: each side ends with the other's values on its own storage.
    Forms other;
    other.set_compact(long_value);
    other.set_compact_choice(long_value + "?");
    msg.set_compact("mine");
    r->Swap(&msg, &other);
    CHECK(msg.compact() == long_value);
    CHECK(msg.compact_choice() == long_value + "?");
    CHECK(other.compact() == "mine");
    CHECK(other.compact_choice() == "short");
    r->SwapFields(&msg, &other, {F("compact")});
    CHECK(msg.compact() == "mine");
    CHECK(other.compact() == long_value);
  }
}

TEST_CASE("lazy fields take their style from their options and their layout into the table") {
  namespace fl = internal::field_layout;
  const Reflection* const r = Forms::default_instance().GetReflection();
  // The table reflection writes for the type, beside the compiled one.
  const internal::TcParseTableBase* const table = r->GetTcParseTable();
  const struct {
    const char* field;
    uint32_t style;
    uint16_t rep;  // the field entry's representation and transform bits
  } cases[] = {{"verified", 512, fl::kRepLazy | fl::kTvEager},
               {"lazy_choice", 512, fl::kRepLazy | fl::kTvEager},
               {"unverified", 1024, fl::kRepLazy | fl::kTvLazy},
               {"eager", 0, fl::kRepMessage | fl::kTvDefault},
               {"compact", 0, fl::kRepMString},
               {"children", 0, fl::kRepMessage | fl::kTvDefault}};
  for (const auto& c : cases) {
    CAPTURE(std::string(c.field));
    CHECK(r->GetLazyStyle(F(c.field)) == c.style);
    CHECK(r->IsLazyField(F(c.field)) == (c.style != 0));
    const auto& entry = table->field_entries_begin()[F(c.field)->number() - 1];
    CHECK((entry.type_card & (fl::kRepMask | fl::kTvMask)) == c.rep);
  }
}

TEST_CASE("a dynamic message of the type keeps its lazy fields lazy and parses them") {
  DynamicMessageFactory factory;
  const Message* const prototype = factory.GetPrototype(Forms::descriptor());
  const Reflection* const r = prototype->GetReflection();
  CHECK(r->GetLazyStyle(F("verified")) == 512);
  const std::string wire = Delimited(3, PartBytes(7, "verified")) +
                           Delimited(4, PartBytes(8, "unverified")) +
                           Delimited(6, PartBytes(9, "choice"));
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Message* const msg = static_cast<Message*>(prototype->New(on_arena ? &arena : nullptr));
    std::unique_ptr<Message> owned(on_arena ? nullptr : msg);
    REQUIRE(msg->ParseFromString(wire));
    CHECK(msg->SerializeAsString() == wire);
    const Message& sub = r->GetMessage(*msg, F("unverified"));
    CHECK(sub.GetReflection()->GetInt32(sub, Part::descriptor()->FindFieldByName("id")) == 8);
    r->SetString(msg, F("compact_choice"), "switched");
    CHECK_FALSE(r->HasField(*msg, F("lazy_choice")));
    Forms compiled;
    REQUIRE(compiled.ParseFromString(msg->SerializeAsString()));
    CHECK(compiled.verified().text() == "verified");
    CHECK(compiled.compact_choice() == "switched");
  }
}

TEST_CASE("lazy fields: parsed bytes read through reflection and written back unchanged") {
  const Reflection* const r = Forms::default_instance().GetReflection();
  const std::string wire = Delimited(3, PartBytes(7, "verified")) +
                           Delimited(4, PartBytes(8, "unverified")) +
                           Delimited(6, PartBytes(9, "choice"));
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Made m = Make(on_arena ? &arena : nullptr);
    Forms& msg = *m.msg;
    REQUIRE(msg.ParseFromString(wire));
    for (const char* name : {"verified", "unverified", "lazy_choice"}) {
      CAPTURE(std::string(name));
      CHECK(r->HasField(msg, F(name)));
    }
    CHECK(msg.SerializeAsString() == wire);

    const Message& verified = r->GetMessage(msg, F("verified"));
    CHECK(&verified == &msg.verified());
    CHECK(msg.verified().id() == 7);
    CHECK(static_cast<const Part&>(r->GetMessage(msg, F("unverified"))).text() == "unverified");
    CHECK(static_cast<const Part&>(r->GetMessage(msg, F("lazy_choice"))).id() == 9);

    // Written through reflection, read by the accessors, and the other way round.
    Part* const sub = static_cast<Part*>(r->MutableMessage(&msg, F("unverified")));
    sub->set_id(80);
    CHECK(msg.unverified().id() == 80);
    msg.mutable_verified()->set_text("changed");
    CHECK(static_cast<const Part&>(r->GetMessage(msg, F("verified"))).text() == "changed");

    Forms parsed;
    REQUIRE(parsed.ParseFromString(msg.SerializeAsString()));
    CHECK(parsed.verified().text() == "changed");
    CHECK(parsed.unverified().id() == 80);
    CHECK(parsed.lazy_choice().text() == "choice");

    r->ClearField(&msg, F("verified"));
    CHECK_FALSE(msg.has_verified());
    CHECK_FALSE(r->HasField(msg, F("verified")));
    CHECK(r->GetMessage(msg, F("verified")).GetReflection() ==
          Part::default_instance().GetReflection());
    r->SetInt32(&msg, F("plain_choice"), 3);
    CHECK_FALSE(msg.has_lazy_choice());
    CHECK_FALSE(r->HasField(msg, F("lazy_choice")));
  }
}

TEST_CASE("lazy fields: release, adopt, copy, merge and swap through reflection") {
  const Reflection* const r = Forms::default_instance().GetReflection();
  const std::string wire = Delimited(3, PartBytes(1, "one")) + Delimited(6, PartBytes(2, "two"));
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Made m = Make(on_arena ? &arena : nullptr);
    Forms& msg = *m.msg;
    REQUIRE(msg.ParseFromString(wire));

    // The caller owns what is released: a heap object even from an arena message.
    std::unique_ptr<Message> released(r->ReleaseMessage(&msg, F("lazy_choice")));
    REQUIRE(released != nullptr);
    CHECK(released->GetArena() == nullptr);
    CHECK(static_cast<Part&>(*released).text() == "two");
    CHECK_FALSE(msg.has_lazy_choice());
    CHECK(r->ReleaseMessage(&msg, F("lazy_choice")) == nullptr);

    // Adopted: a heap message given to an arena message is copied or handed to the arena.
    r->SetAllocatedMessage(&msg, released.release(), F("unverified"));
    CHECK(msg.has_unverified());
    CHECK(msg.unverified().text() == "two");
    r->SetAllocatedMessage(&msg, nullptr, F("unverified"));
    CHECK_FALSE(msg.has_unverified());

    // Copies and merges that go field by field: into a compiled message and into a dynamic
    // message of the type, and back.
    DynamicMessageFactory factory;
    std::unique_ptr<Message> dynamic(
        static_cast<Message*>(factory.GetPrototype(Forms::descriptor())->New(nullptr)));
    ReflectionOps::Copy(msg, dynamic.get());
    const Reflection* const dr = dynamic->GetReflection();
    CHECK(dr->GetMessage(*dynamic, F("verified"))
              .GetReflection()
              ->GetString(dr->GetMessage(*dynamic, F("verified")),
                          Part::descriptor()->FindFieldByName("text")) == "one");
    Forms back;
    back.mutable_verified()->set_id(100);
    ReflectionOps::Merge(*dynamic, &back);
    CHECK(back.verified().id() == 1);
    CHECK(back.verified().text() == "one");
    Forms copy;
    ReflectionOps::Copy(msg, &copy);
    CHECK(copy.SerializeAsString() == msg.SerializeAsString());
    Forms merged;
    merged.mutable_verified()->set_id(100);
    merged.MergeFrom(msg);
    CHECK(merged.verified().id() == 1);
    CHECK(merged.verified().text() == "one");

    // Swapped with a heap message through reflection, whole and field by field.
    Forms other;
    other.mutable_unverified()->set_id(55);
    r->Swap(&msg, &other);
    CHECK(msg.unverified().id() == 55);
    CHECK_FALSE(msg.has_verified());
    CHECK(other.verified().text() == "one");
    r->SwapFields(&msg, &other, {F("verified")});
    CHECK(msg.verified().text() == "one");
    CHECK_FALSE(other.has_verified());
    CHECK(r->SpaceUsedLong(msg) > sizeof(Forms));
  }
}

TEST_CASE("a lazy field's storage, and whether it may be written from its message") {
  const Reflection* const r = Forms::default_instance().GetReflection();
  // The id twice: the parsed message writes it once, shorter than the bytes the field holds.
  const std::string id_twice = Varint(1 << 3) + Varint(7) + Varint(1 << 3) + Varint(8);
  Forms msg;
  REQUIRE(msg.ParseFromString(Delimited(3, id_twice) + Delimited(6, PartBytes(9, "choice"))));
  using State = internal::LazyField::LogicalState;
  const internal::LazyField* const verified = r->GetLazyField(msg, F("verified"));
  REQUIRE(verified != nullptr);
  CHECK(verified->GetLogicalState() == State::kUnparsedOnly);
  CHECK(&msg.verified() == &verified->GetByPrototype(Part::default_instance(), nullptr));
  CHECK(msg.verified().id() == 8);
  CHECK_FALSE(r->IsEagerSerializeSafe(msg, F("verified")));
  // Changed, the message is the value and writes what it holds.
  msg.mutable_verified()->set_text("t");
  CHECK(r->IsEagerSerializeSafe(msg, F("verified")));
  // A oneof member behind its pointer; unset, it has no storage of its own.
  const internal::LazyField* const choice = r->GetLazyField(msg, F("lazy_choice"));
  REQUIRE(choice != nullptr);
  CHECK(choice->GetLogicalState() == State::kUnparsedOnly);
  r->SetInt32(&msg, F("plain_choice"), 3);
  CHECK(r->GetLazyField(msg, F("lazy_choice")) == nullptr);
  // Fields that are not lazy are written from their values.
  msg.mutable_eager()->set_id(1);
  for (const char* name : {"eager", "children", "compact", "lazy_choice"}) {
    CAPTURE(std::string(name));
    CHECK(r->IsEagerSerializeSafe(msg, F(name)));
  }
}

TEST_CASE("walks that leave unparsed bytes alone leave a lazy field's bytes unparsed") {
  using State = internal::LazyField::LogicalState;
  const Reflection* const r = Forms::default_instance().GetReflection();
  Forms msg;
  REQUIRE(msg.ParseFromString(Delimited(3, PartBytes(7, "verified")) +
                              Delimited(4, PartBytes(8, "unverified"))));
  const Part& unverified = msg.unverified();  // parsed: a message the walks can reach
  CHECK(unverified.id() == 8);
  CHECK(internal::IsDescendant(msg, unverified));
  CHECK_FALSE(internal::IsDescendant(msg, Part::default_instance()));
  CHECK(r->GetLazyField(msg, F("verified"))->GetLogicalState() == State::kUnparsedOnly);
  // The eager parse that ignores unparsed bytes makes the message and keeps the bytes.
  EagerParseLazyFieldIgnoreUnparsed(msg);
  CHECK(r->GetLazyField(msg, F("verified"))->GetLogicalState() == State::kParsedIgnoringBytes);
  CHECK(msg.verified().text() == "verified");
  CHECK(msg.SerializeAsString() ==
        Delimited(3, PartBytes(7, "verified")) + Delimited(4, PartBytes(8, "unverified")));
}

}  // namespace full_forms_test
}  // namespace KVTx_proto2
