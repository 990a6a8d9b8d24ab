/*
 * Checks that extensions set on a compiled message are the same data whether reached by typed
 * identifier, by reflection, through the wire format or through the text format. The first case
 * writes on one side and reads on the other, on the heap and on an arena. The second serialises
 * and parses again, then adds a field number that no extension claims. The third prints to text
 * and reads that text back. Descriptors for reflection come from the generated pool through one
 * lookup helper.
 */
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using kvt::fulltest::Extended;

// Takes the name relative to the package: "Scope.ext_child" is looked up as
// "kvt.fulltest.Scope.ext_child". REQUIRE ends the test case on a misspelt name, so callers can
// use the pointer without a null check.
const FieldDescriptor* Extension(std::string_view name) {
  const FieldDescriptor* field = DescriptorPool::generated_pool()->FindExtensionByName(
      std::string("kvt.fulltest.") + std::string(name));
  REQUIRE(field != nullptr);
  return field;
}

TEST_CASE("extensions of a compiled full class are one state for typed access and reflection") {
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Arena* const owner = on_arena ? &arena : nullptr;
    // With a null owner the message is a heap object, which the end of the loop body deletes. With
    // an arena it belongs to the arena and must not be deleted.
    auto* message = static_cast<Extended*>(Extended::default_instance().New(owner));
    const Reflection* reflection = message->GetReflection();

    // Written by identifier, read by descriptor.
    message->SetExtension(kvt::fulltest::ext_text, "typed");
    message->AddExtension(kvt::fulltest::ext_list, -3);
    message->AddExtension(kvt::fulltest::ext_list, 40);
    CHECK(reflection->GetString(*message, Extension("ext_text")) == "typed");
    CHECK(reflection->FieldSize(*message, Extension("ext_list")) == 2);
    CHECK(reflection->GetRepeatedInt64(*message, Extension("ext_list"), 0) == -3);
    // An unset extension reads its declared default either way.
    CHECK_FALSE(reflection->HasField(*message, Extension("ext_number")));
    // The fallback value 12 comes from the declaration; the field is still absent, as the HasField
    // check shows. The next block overwrites it with 77.
    CHECK(reflection->GetInt32(*message, Extension("ext_number")) == 12);
    CHECK(message->GetExtension(kvt::fulltest::ext_number) == 12);

    // Written by descriptor, read by identifier.
    reflection->SetInt32(message, Extension("ext_number"), 77);
    reflection->SetEnumValue(message, Extension("ext_color"), kvt::fulltest::COLOR_BLUE);
    // MutableMessage is called twice, once to get the child's reflection and once as the object to
    // write to. This works because the second call returns the child that the first one created,
    // not a new one.
    reflection->MutableMessage(message, Extension("Scope.ext_child"))
        ->GetReflection()
        ->SetInt32(reflection->MutableMessage(message, Extension("Scope.ext_child")),
                   kvt::fulltest::Kinds::Child::descriptor()->FindFieldByName("value"), 5);
    CHECK(message->GetExtension(kvt::fulltest::ext_number) == 77);
    CHECK(message->GetExtension(kvt::fulltest::ext_color) == kvt::fulltest::COLOR_BLUE);
    CHECK(message->GetExtension(kvt::fulltest::Scope::ext_child).value() == 5);
    // The message-typed extension is the compiled class, not a dynamic stand-in.
    CHECK(&reflection->GetMessage(*message, Extension("Scope.ext_child")) ==
          &message->GetExtension(kvt::fulltest::Scope::ext_child));

    // plain is set last but expected first, since ListFields orders by field number and not by
    // time of setting. ext_list appears once although it holds two elements, and name() gives the
    // short name, so ext_child comes without its scope.
    message->set_plain(1);
    std::vector<const FieldDescriptor*> listed;
    reflection->ListFields(*message, &listed);
    std::vector<std::string> names;
    for (const FieldDescriptor* field : listed) names.emplace_back(field->name());
    CHECK(names == std::vector<std::string>{"plain", "ext_number", "ext_text", "ext_list",
                                            "ext_color", "ext_child"});

    // Cleared by descriptor and checked by identifier, so that presence, like the values above, is
    // seen to be shared.
    reflection->ClearField(message, Extension("ext_text"));
    CHECK_FALSE(message->HasExtension(kvt::fulltest::ext_text));
    if (owner == nullptr) delete message;
  }
}

TEST_CASE("a compiled full class parses its extensions from bytes and writes them back") {
  Extended source;
  source.set_plain(3);
  source.SetExtension(kvt::fulltest::ext_number, -1);
  source.SetExtension(kvt::fulltest::ext_text, "abc");
  source.AddExtension(kvt::fulltest::ext_list, 9);
  source.MutableExtension(kvt::fulltest::Scope::ext_child)->set_value(8);
  const std::string bytes = source.SerializeAsString();

  Extended parsed;
  REQUIRE(parsed.ParseFromString(bytes));
  // Every number was claimed by an extension; none is left as unknown.
  CHECK(parsed.GetReflection()->GetUnknownFields(parsed).empty());
  CHECK(parsed.GetExtension(kvt::fulltest::ext_number) == -1);
  CHECK(parsed.GetExtension(kvt::fulltest::ext_text) == "abc");
  CHECK(parsed.GetExtension(kvt::fulltest::Scope::ext_child).value() == 8);
  // Equal bytes show that nothing was lost, added or reordered on the way through the parsed
  // message.
  CHECK(parsed.SerializeAsString() == bytes);

  // A number in the range that no extension claims stays unknown and is written back.
  const std::string unclaimed = bytes + std::string("\xb0\x0b\x04", 3);  // field 182: 4
  Extended with_unknown;
  // The bytes b0 0b form the tag 0x30 + (0x0b << 7) = 1456, which is field 182 with wire type 0,
  // and 04 is its value. The field is appended at the end because unknown fields are written after
  // the known ones; placed earlier, it would move and the byte comparison below would fail.
  REQUIRE(with_unknown.ParseFromString(unclaimed));
  CHECK(with_unknown.GetReflection()->GetUnknownFields(with_unknown).field_count() == 1);
  CHECK(with_unknown.SerializeAsString() == unclaimed);
}

TEST_CASE("the text format prints and reads extensions of compiled full classes") {
  Extended message;
  message.SetExtension(kvt::fulltest::ext_number, 4);
  message.SetExtension(kvt::fulltest::ext_color, kvt::fulltest::COLOR_RED);
  message.MutableExtension(kvt::fulltest::Scope::ext_child)->set_value(2);
  std::string text;
  REQUIRE(TextFormat::PrintToString(message, &text));
  // An extension prints under its full name in brackets, which for ext_child includes the
  // enclosing Scope. Enum values print by name, and nested messages as an indented block.
  CHECK(text == "[kvt.fulltest.ext_number]: 4\n"
                "[kvt.fulltest.ext_color]: COLOR_RED\n"
                "[kvt.fulltest.Scope.ext_child] {\n  value: 2\n}\n");

  Extended read;
  // Parsing has to find the extensions again from the bracketed names alone, so the typed reads
  // below also test that lookup.
  REQUIRE(TextFormat::ParseFromString(text, &read));
  CHECK(read.GetExtension(kvt::fulltest::ext_number) == 4);
  CHECK(read.GetExtension(kvt::fulltest::ext_color) == kvt::fulltest::COLOR_RED);
  CHECK(read.GetExtension(kvt::fulltest::Scope::ext_child).value() == 2);
}

}  // namespace
}  // namespace KVTx_proto2
