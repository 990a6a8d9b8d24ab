// Tests of reflection's access to string fields: every storage a compiled class keeps, enum
// values by descriptor beside string views over every storage form, string views of every
// kind of string field, repeated strings as cords.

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
namespace reflection_fields_strings_test {

using namespace reflection_fields_for_test;

// The reflection writer's bytes for a whole message.
std::string WriteByReflection(const Message& message) {
  // The buffer gets its final length up front, because the writer below fills it in place and does
  // not grow it.
  std::string out(internal::WireFormat::ByteSize(message), '\0');
  io::EpsCopyOutputStream stream(out.data(), static_cast<int>(out.size()), false);
  uint8_t* const end = internal::WireFormat::_InternalSerialize(
      message, reinterpret_cast<uint8_t*>(out.data()), &stream);
  // The end pointer ties the two passes together: had the writer produced fewer bytes than
  // ByteSize counted, the string would keep zero bytes at its tail and the callers' comparisons
  // would mislead.
  CHECK(end == reinterpret_cast<uint8_t*>(out.data()) + out.size());
  return out;
}

// Each table row names one field of Stored and runs the same life cycle on the heap and on an
// arena: absent, set, overwritten, serialized, parsed, merged, swapped and cleared. After a write
// the value is read through reflection and through the generated accessor, so a disagreement about
// how the field is stored shows up as a failed comparison.
TEST_CASE("reflection reads and writes strings in every storage a compiled class keeps") {
  using kvt::fulltest::Stored;
  // Long enough to leave any small-string buffer, so a buffer freed by the wrong owner shows.
  const std::string first(40, 'a');
  const std::string second(50, 'b');
  // The lambdas in the table capture nothing, which is what lets them convert to this plain
  // function pointer.
  struct Case {
    const char* field;
    std::string (*generated)(const Stored&);  // the value, or the last element, as generated
  };
  const Case cases[] = {
      {"plain", [](const Stored& m) { return std::string(m.plain()); }},
      {"inlined", [](const Stored& m) { return std::string(m.inlined()); }},
      {"cord", [](const Stored& m) { return std::string(m.cord()); }},
      {"piece", [](const Stored& m) { return std::string(m.piece()); }},
      {"one_cord", [](const Stored& m) { return std::string(m.one_cord()); }},
      {"one_piece", [](const Stored& m) { return std::string(m.one_piece()); }},
      {"cords",
       [](const Stored& m) {
         // An empty field gives an empty string; without the size test the index would be -1.
         return m.cords_size() == 0 ? std::string() : std::string(m.cords(m.cords_size() - 1));
       }},
      {"pieces",
       [](const Stored& m) {
         return m.pieces_size() == 0 ? std::string() : std::string(m.pieces(m.pieces_size() - 1));
       }},
  };
  for (const Case& c : cases) {
    for (const bool on_arena : {false, true}) {
      const std::string name = c.field;
      CAPTURE(name);
      CAPTURE(on_arena);
      Arena arena;
      // A null arena makes New allocate on the heap, so the same make() serves both runs.
      Arena* const where = on_arena ? &arena : nullptr;
      auto make = [&](Arena* a) { return static_cast<Stored*>(Stored::default_instance().New(a)); };
      std::unique_ptr<Stored> heap_owner;
      Stored* const m = make(where);
      // A heap message needs an owner to delete it. One created on the arena is released with the
      // arena and must not be handed to a unique_ptr.
      if (!on_arena) heap_owner.reset(m);
      const Reflection* const r = m->GetReflection();
      const FieldDescriptor* const f = Stored::descriptor()->FindFieldByName(c.field);
      REQUIRE(f != nullptr);
      const bool repeated = f->is_repeated();
      // For a repeated field this reads the last element, as the generated lambdas do, so the two
      // can be compared directly.
      auto value = [&](const Message& msg) {
        if (!repeated) return r->GetString(msg, f);
        const int size = r->FieldSize(msg, f);
        return size == 0 ? std::string() : r->GetRepeatedString(msg, f, size - 1);
      };
      // The lambda's deduced return type is std::string by value, so the result is copied out
      // before scratch is destroyed, even if the reference points into scratch. Index 0 is enough
      // for a repeated field because the test keeps one element in it.
      auto reference = [&](const Message& msg) {
        std::string scratch;
        return repeated ? r->GetRepeatedStringReference(msg, f, 0, &scratch)
                        : r->GetStringReference(msg, f, &scratch);
      };
      // HasField is for singular fields; a repeated field counts as present when it has elements.
      auto present = [&](const Message& msg) {
        return repeated ? r->FieldSize(msg, f) > 0 : r->HasField(msg, f);
      };

      CHECK_FALSE(present(*m));
      CHECK(value(*m).empty());
      // Measured while the field is still unset, as the base for the heap check further down.
      const size_t empty_space = m->SpaceUsedLong();
      repeated ? r->KVTx_AddString(m, f, first) : r->SetString(m, f, first);
      CHECK(present(*m));
      CHECK(value(*m) == first);
      CHECK(reference(*m) == first);
      // GetCord takes a singular field, so the repeated rows skip it here.
      if (!repeated) CHECK(std::string(r->GetCord(*m, f)) == first);
      CHECK(c.generated(*m) == first);
      // On the heap every form owns a buffer that space accounting sees (on an arena a piece
      // copies into arena blocks, which are not the message's own).
      if (!on_arena) CHECK(m->SpaceUsedLong() > empty_space);
      // The second write replaces the first one. A repeated field overwrites element 0, so its
      // size stays one, while a singular field goes through the overload that takes a cord. Either
      // way 40 letters 'a' become 50 letters 'b'.
      if (repeated) {
        r->SetRepeatedString(m, f, 0, second);
      } else {
        r->SetString(m, f, KVTx_corex::Cord(second));
      }
      CHECK(value(*m) == second);

      // Both writers agree, and each parser reads the bytes back into the same storage.
      const std::string bytes = m->SerializeAsString();
      CHECK(WriteByReflection(*m) == bytes);
      // Two empty messages in the same place as m, one for each parser, so that neither parse can
      // be helped by a value left from the other.
      Stored* const by_context = make(where);
      Stored* const by_stream = make(where);
      std::unique_ptr<Stored> owners[2];
      // As with m, heap messages are given owners; in the arena run both pointers stay null.
      if (!on_arena) owners[0].reset(by_context), owners[1].reset(by_stream);
      REQUIRE(internal::WireFormat::MergeFieldFromString(by_context, bytes, 100));
      io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
      REQUIRE(internal::WireFormat::ParseAndMergePartial(&input, by_stream));
      CHECK(c.generated(*by_context) == second);
      CHECK(c.generated(*by_stream) == second);

      // Merge appends to a repeated field and replaces a singular value.
      Stored merged;
      // A value already in the target shows what merging does to fields the source leaves unset.
      // In the "plain" row the source has that field, so "kept" gives way to the 50 letters; in
      // the other rows "kept" survives.
      r->SetString(&merged, Stored::descriptor()->FindFieldByName("plain"), "kept");
      internal::ReflectionOps::Merge(*m, &merged);
      CHECK(c.generated(merged) == second);
      CHECK(merged.plain() == (std::string_view(c.field) == "plain" ? second : "kept"));

      // Swapping with a heap message exchanges the values whatever the arenas.
      Stored other;
      // The other message is a local with no arena, so in the arena run the two sides have
      // different owners for their memory. The first swap must leave m empty, and the second must
      // bring the value back unharmed.
      r->Swap(m, &other);
      CHECK_FALSE(present(*m));
      CHECK(c.generated(other) == second);
      r->Swap(m, &other);
      CHECK(c.generated(*m) == second);

      // Clearing the one field that was set must bring back the starting state, down to a
      // serialization of no bytes.
      r->ClearField(m, f);
      CHECK_FALSE(present(*m));
      CHECK(value(*m).empty());
      CHECK(m->SerializeAsString().empty());
    }
  }
}


// The first half writes enums by value descriptor in a compiled and a dynamic Kinds and in an
// extension; the second reads string views from fields stored in different forms, with one scratch
// space for all of them.
TEST_CASE("enum values by descriptor and string views over every storage form") {
  const EnumDescriptor* color = Field("colors")->enum_type();
  const EnumValueDescriptor* red = color->FindValueByName("COLOR_RED");
  const EnumValueDescriptor* blue = color->FindValueByName("COLOR_BLUE");
  DynamicMessageFactory factory;
  // The cast gives both list elements the type const Message*; without it the type of the braced
  // list could not be deduced.
  for (const Message* prototype : {static_cast<const Message*>(&Kinds::default_instance()),
                                   factory.GetPrototype(Kinds::descriptor())}) {
    CAPTURE(prototype == &Kinds::default_instance());
    const std::unique_ptr<Message> kinds(static_cast<Message*>(prototype->New(nullptr)));
    const Reflection* reflection = kinds->GetReflection();
    // The dynamic prototype was built from Kinds::descriptor(), so the same field descriptors are
    // valid for both messages.
    const FieldDescriptor* colors = Field("colors");
    // The list goes from red, green to red, blue: the replacement touches index 1 and must leave
    // index 0 alone.
    reflection->AddEnum(kinds.get(), colors, red);
    reflection->AddEnum(kinds.get(), colors, color->FindValueByName("COLOR_GREEN"));
    reflection->SetRepeatedEnum(kinds.get(), colors, 1, blue);
    CHECK(reflection->GetRepeatedEnum(*kinds, colors, 0) == red);
    CHECK(reflection->GetRepeatedEnum(*kinds, colors, 1) == blue);
    reflection->SetEnum(kinds.get(), Field("color"), blue);
    CHECK(reflection->GetEnum(*kinds, Field("color")) == blue);
    // Parsing into the compiled class checks the numbers that were written, whichever kind of
    // message wrote them. The partial calls do not insist on required fields.
    Kinds parsed;
    REQUIRE(parsed.ParsePartialFromString(kinds->SerializePartialAsString()));
    CHECK(parsed.color() == kvt::fulltest::COLOR_BLUE);
    CHECK(parsed.colors(0) == kvt::fulltest::COLOR_RED);
    CHECK(parsed.colors(1) == kvt::fulltest::COLOR_BLUE);
    // A value of the enum used by "size" belongs to another enum type, so it is refused by its
    // descriptor, whatever its number is.
    KVT_CHECK_DEATH(reflection->AddEnum(kinds.get(), colors, Field("size")->enum_type()->value(0)),
                    "Enum value did not match field type:");
    KVT_CHECK_DEATH(
        reflection->SetEnum(kinds.get(), Field("color"), Field("size")->enum_type()->value(0)),
        "Enum value did not match field type:");
  }
  kvt::fulltest::Extended with_color;
  // An extension is set through the same SetEnum call as an ordinary field; the typed GetExtension
  // confirms where it landed.
  with_color.GetReflection()->SetEnum(&with_color, AnyField(with_color, "ext_color"), red);
  CHECK(with_color.GetExtension(kvt::fulltest::ext_color) == kvt::fulltest::COLOR_RED);

  kvt::fulltest::Stored stored;
  const std::string long_text(100000, 'x');
  stored.set_plain("plain");
  stored.set_piece("piece");
  KVTx_corex::Cord cord("cord, ");
  cord.Append(long_text);  // more than one piece: read through the scratch space
  stored.set_cord(cord);
  stored.add_cords("flat");
  stored.add_pieces("p0");
  const Reflection* stored_reflection = stored.GetReflection();
  // A view may point into this space, and the next call may overwrite it, so each view below is
  // compared before another one is taken.
  Reflection::ScratchSpace scratch;
  const struct {
    const char* field;
    int index;  // -1: singular
    std::string value;
  } cases[] = {
      {"plain", -1, "plain"}, {"piece", -1, "piece"}, {"cord", -1, "cord, " + long_text},
      {"one_cord", -1, ""},   {"cords", 0, "flat"},   {"pieces", 0, "p0"},
  };
  // "one_cord" was not set above, so its view has to be the empty default. The long cord must come
  // back whole, all 100006 characters of it.
  for (const auto& c : cases) {
    CAPTURE(std::string(c.field));
    const FieldDescriptor* field = AnyField(stored, c.field);
    const std::string_view view =
        c.index < 0 ? stored_reflection->GetStringView(stored, field, scratch)
                    : stored_reflection->GetRepeatedStringView(stored, field, c.index, scratch);
    CHECK(view == c.value);
  }
  kvt::fulltest::Extended extended;
  extended.SetExtension(kvt::fulltest::ext_text, "ext");
  CHECK(extended.GetReflection()->GetStringView(extended, AnyField(extended, "ext_text"),
                                                scratch) == "ext");
}

// Each row pairs a writer with a view that reads back what it wrote, and runs on a compiled and a
// dynamic message.
TEST_CASE("string views read every kind of string field") {
  const std::string long_text(100, 'v');  // past any inline buffer
  using Write = void (*)(const Reflection*, Message*, const FieldDescriptor*, const std::string&);
  using View = std::string_view (*)(const Reflection*, const Message&, const FieldDescriptor*,
                                    Reflection::ScratchSpace&);
  const Write set = [](const Reflection* r, Message* m, const FieldDescriptor* f,
                       const std::string& v) { r->SetString(m, f, v); };
  const Write add = [](const Reflection* r, Message* m, const FieldDescriptor* f,
                       const std::string& v) {
    // The long value goes in at index 1, behind a short one, so that the matching reader, which
    // asks for index 1, would fail if the index were ignored.
    r->KVTx_AddString(m, f, "first");
    r->KVTx_AddString(m, f, v);
  };
  const View singular = [](const Reflection* r, const Message& m, const FieldDescriptor* f,
                           Reflection::ScratchSpace& s) { return r->GetStringView(m, f, s); };
  const View second = [](const Reflection* r, const Message& m, const FieldDescriptor* f,
                         Reflection::ScratchSpace& s) {
    return r->GetRepeatedStringView(m, f, 1, s);
  };
  const struct {
    // Held by reference so that its address can later tell the compiled prototype from the dynamic
    // one.
    const Message& prototype;
    const char* field;
    const char* unset;  // the singular view of an unset field: its default
    Write write;
    View view;
  } cases[] = {
      {Kinds::default_instance(), "text", "hello", set, singular},
      {Kinds::default_instance(), "name", "", set, singular},  // a oneof member
      {Kinds::default_instance(), "texts", nullptr, add, second},
      {kvt::fulltest::Extended::default_instance(), "ext_text", "", set, singular},
      {kvt::fulltest::Extended::default_instance(), "ext_texts", nullptr, add, second},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      CAPTURE(std::string(c.field));
      CAPTURE(prototype == &c.prototype);
      const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = message->GetReflection();
      const FieldDescriptor* field = AnyField(*message, c.field);
      Reflection::ScratchSpace scratch;
      // The repeated rows carry a null here and skip the check, since their reader asks for index
      // 1 and an empty field has no such element.
      if (c.unset != nullptr) CHECK(c.view(reflection, *message, field, scratch) == c.unset);
      c.write(reflection, message.get(), field, long_text);
      CHECK(c.view(reflection, *message, field, scratch) == long_text);
    }
  }
  // A map's string keys are read through its entries.
  for (const Message* prototype : CompiledAndDynamic(Kinds::default_instance(), factory)) {
    CAPTURE(prototype == &Kinds::default_instance());
    const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
    const Reflection* reflection = message->GetReflection();
    // Through reflection a map is a repeated field of entry messages. The key is therefore set
    // with the entry's own reflection and descriptor, not with those of the outer message.
    Message* entry = reflection->AddMessage(message.get(), Field("counts"));
    const FieldDescriptor* key = entry->GetDescriptor()->map_key();
    entry->GetReflection()->SetString(entry, key, long_text);
    Reflection::ScratchSpace scratch;
    // The entry is fetched again from the message rather than reusing the pointer from AddMessage,
    // so the read goes through the map field itself.
    const Message& read = reflection->GetRepeatedMessage(*message, Field("counts"), 0);
    CHECK(read.GetReflection()->GetStringView(read, key, scratch) == long_text);
  }
}

TEST_CASE("repeated strings of every storage as cords, and views that need no scratch") {
  using kvt::fulltest::Stored;
  const std::string long_text(100, 'c');
  const KVTx_corex::Cord cord(long_text);
  for (const char* name : {"cords", "pieces"}) {
    CAPTURE(std::string(name));
    Stored stored;
    const Reflection* const reflection = stored.GetReflection();
    const FieldDescriptor* const field = Stored::descriptor()->FindFieldByName(name);
    // Two elements are added and the second is replaced, so the size stays two and the long first
    // element has to survive the change beside it.
    reflection->AddStringFromCord(&stored, field, cord);
    reflection->AddStringFromCord(&stored, field, KVTx_corex::Cord("second"));
    reflection->SetRepeatedStringFromCord(&stored, field, 1, KVTx_corex::Cord("replaced"));
    CHECK(reflection->FieldSize(stored, field) == 2);
    CHECK(std::string(reflection->GetRepeatedCord(stored, field, 0)) == long_text);
    CHECK(std::string(reflection->GetRepeatedCord(stored, field, 1)) == "replaced");
  }
  // The plain repeated strings take and give cords too.
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  reflection->AddStringFromCord(&kinds, Field("texts"), cord);
  CHECK(kinds.texts(0) == long_text);
  CHECK(std::string(reflection->GetRepeatedCord(kinds, Field("texts"), 0)) == long_text);
  CHECK(reflection->GetRepeatedStringView(kinds, Field("texts"), 0) == long_text);
  kinds.set_text(long_text);
  // Equal data pointers, not just equal text, show that the view refers to the stored string and
  // that nothing was copied.
  CHECK(reflection->GetStringView(kinds, Field("text")).data() == kinds.text().data());

  Stored stored;
  stored.set_piece("piece");
  const Reflection* const stored_reflection = stored.GetReflection();
  const auto field = [](const char* name) { return Stored::descriptor()->FindFieldByName(name); };
  // Without a scratch space the view has to point at storage that is already contiguous. A piece
  // offers that; a cord may be split over several chunks, so the call ends the process for cord
  // fields.
  CHECK(stored_reflection->GetStringView(stored, field("piece")) == "piece");
  KVT_CHECK_DEATH(stored_reflection->GetStringView(stored, field("cord")),
                  "Method      : proto2::Reflection::GetStringView\n  Message type: "
                  "kvt.fulltest.Stored\n  Field       : kvt.fulltest.Stored.cord\n  Problem     : "
                  "Field is a cord; the method requires a non-cord field.");
  // An element is added first so that index 0 is valid and the report below is about the cord
  // storage, not the index.
  stored_reflection->AddStringFromCord(&stored, field("cords"), cord);
  KVT_CHECK_DEATH(stored_reflection->GetRepeatedStringView(stored, field("cords"), 0),
                  "Field is a cord; the method requires a non-cord field.");
}

}  // namespace reflection_fields_strings_test
}  // namespace KVTx_proto2
