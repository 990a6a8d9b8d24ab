// Tests of reflection's typed field access: defaults and every singular kind, repeated elements,
// oneofs, closed enums, misuse reports, RemoveLast, raw repeated containers, enum values by
// descriptor, extensions, unknown fields, relaxed text and implicit presence; strings and
// sub-messages have test files of their own.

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
namespace reflection_fields_test {

using namespace reflection_fields_for_test;

using Setter = void (*)(const Reflection*, Message*, const FieldDescriptor*);
using Reader = bool (*)(const Reflection*, const Message&, const FieldDescriptor*);
using Generated = bool (*)(const Kinds&);

// Each row is run on a fresh message, on the heap and on an arena. It starts unset and reading its
// default, is set through reflection, is checked through reflection, the generated class and a
// parsed copy, and is then cleared back to the default.
TEST_CASE("reflection reads defaults and writes every singular kind") {
  // is_default runs twice, before the write and after the clear, so it has to accept both states.
  // generated_sees_it also runs twice, on the message itself and on the copy parsed from its
  // bytes.
  struct Case {
    const char* field;
    Reader is_default;
    Setter set;
    Reader is_set;
    Generated generated_sees_it;
  };
  // The values are picked to expose mistakes. 1 << 40 does not fit in 32 bits, and the all-ones
  // values break if a sign is applied. -0.0 equals 0.0, so the f64 row looks at the sign bit. The
  // flag defaults to true and is set to false, so both its value and its presence must be stored.
  const Case cases[] = {
      {"i32", [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -7; },
       [](auto r, auto m, auto f) { r->SetInt32(m, f, -100); },
       [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -100; },
       [](const Kinds& k) { return k.i32() == -100; }},
      {"i64", [](auto r, auto& m, auto f) { return r->GetInt64(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetInt64(m, f, int64_t{1} << 40); },
       [](auto r, auto& m, auto f) { return r->GetInt64(m, f) == int64_t{1} << 40; },
       [](const Kinds& k) { return k.i64() == int64_t{1} << 40; }},
      {"u32", [](auto r, auto& m, auto f) { return r->GetUInt32(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetUInt32(m, f, 0xFFFFFFFFu); },
       [](auto r, auto& m, auto f) { return r->GetUInt32(m, f) == 0xFFFFFFFFu; },
       [](const Kinds& k) { return k.u32() == 0xFFFFFFFFu; }},
      {"x64", [](auto r, auto& m, auto f) { return r->GetUInt64(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetUInt64(m, f, ~uint64_t{0}); },
       [](auto r, auto& m, auto f) { return r->GetUInt64(m, f) == ~uint64_t{0}; },
       [](const Kinds& k) { return k.x64() == ~uint64_t{0}; }},
      {"s32", [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetInt32(m, f, -3); },
       [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -3; },
       [](const Kinds& k) { return k.s32() == -3; }},
      {"f32", [](auto r, auto& m, auto f) { return r->GetFloat(m, f) == 0.0f; },
       [](auto r, auto m, auto f) { r->SetFloat(m, f, 1.5f); },
       [](auto r, auto& m, auto f) { return r->GetFloat(m, f) == 1.5f; },
       [](const Kinds& k) { return k.f32() == 1.5f; }},
      {"f64", [](auto r, auto& m, auto f) { return r->GetDouble(m, f) == 2.5; },
       [](auto r, auto m, auto f) { r->SetDouble(m, f, -0.0); },
       [](auto r, auto& m, auto f) { return std::signbit(r->GetDouble(m, f)); },
       [](const Kinds& k) { return k.has_f64() && k.f64() == 0.0; }},
      {"flag", [](auto r, auto& m, auto f) { return r->GetBool(m, f); },
       [](auto r, auto m, auto f) { r->SetBool(m, f, false); },
       [](auto r, auto& m, auto f) { return !r->GetBool(m, f); },
       [](const Kinds& k) { return k.has_flag() && !k.flag(); }},
      {"text", [](auto r, auto& m, auto f) { return r->GetString(m, f) == "hello"; },
       [](auto r, auto m, auto f) { r->SetString(m, f, std::string(40, 'x')); },
       [](auto r, auto& m, auto f) {
         // The returned reference may point into scratch, which therefore has to live until the
         // comparison is done.
         std::string scratch;
         return r->GetStringReference(m, f, &scratch) == std::string(40, 'x');
       },
       [](const Kinds& k) { return k.text() == std::string(40, 'x'); }},
      {"color", [](auto r, auto& m, auto f) { return r->GetEnumValue(m, f) == 2; },
       [](auto r, auto m, auto f) { r->SetEnumValue(m, f, 7); },
       [](auto r, auto& m, auto f) { return r->GetEnum(m, f)->name() == "COLOR_BLUE"; },
       [](const Kinds& k) { return k.color() == kvt::fulltest::COLOR_BLUE; }},
      {"child",
       // Unset, the default instance; cleared, the same sub-message kept, setting nothing.
       [](auto r, auto& m, auto f) {
         // The cast relies on this test using the compiled Kinds; a dynamic message's child would
         // not be a Kinds::Child.
         const auto& child = static_cast<const Kinds::Child&>(r->GetMessage(m, f));
         return &child == &Kinds::Child::default_instance() || child.ByteSizeLong() == 0;
       },
       [](auto r, auto m, auto f) {
         // MutableMessage creates the sub-message if there is none, and that alone makes the field
         // present; the value is then written through the typed pointer.
         static_cast<Kinds::Child*>(r->MutableMessage(m, f))->set_value(9);
       },
       [](auto r, auto& m, auto f) {
         return static_cast<const Kinds::Child&>(r->GetMessage(m, f)).value() == 9;
       },
       [](const Kinds& k) { return k.child().value() == 9; }},
  };
  for (bool on_arena : {false, true}) {
    for (const Case& c : cases) {
      CAPTURE(on_arena);
      CAPTURE(c.field);
      // A new message per row keeps one row's field out of the next row's serialization, which
      // must end up empty.
      Owned owned(on_arena);
      Kinds& kinds = *owned.message;
      const Reflection* const reflection = kinds.GetReflection();
      const FieldDescriptor* const field = Field(c.field);
      // Presence and value are separate: the field is absent, yet reading it gives its default,
      // for example -7 for "i32".
      CHECK_FALSE(reflection->HasField(kinds, field));
      CHECK(c.is_default(reflection, kinds, field));
      c.set(reflection, &kinds, field);
      CHECK(reflection->HasField(kinds, field));
      CHECK(c.is_set(reflection, kinds, field));
      CHECK(c.generated_sees_it(kinds));
      // What reflection wrote, the parser reads back.
      Kinds parsed;
      // The partial forms are needed because a row sets a single field and leaves any required one
      // unset.
      REQUIRE(parsed.ParsePartialFromString(kinds.SerializePartialAsString()));
      CHECK(c.generated_sees_it(parsed));
      reflection->ClearField(&kinds, field);
      CHECK_FALSE(reflection->HasField(kinds, field));
      CHECK(c.is_default(reflection, kinds, field));
      // No bytes may remain after the clear; a leftover has-bit would still write the field with
      // its default value.
      CHECK(kinds.SerializePartialAsString().empty());
    }
  }
}

// Seven repeated or map fields are filled, mostly through reflection, then read back and cleared
// one after another, until nothing is left to serialize.
TEST_CASE("reflection adds, replaces, counts and clears repeated elements") {
  for (bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Owned owned(on_arena);
    Kinds& kinds = *owned.message;
    const Reflection* const reflection = kinds.GetReflection();
    // The numbers go from 4, 5 to -1, 5. Index 0 is read back through reflection and index 1
    // through the generated accessor, so both the replacement and its untouched neighbour are
    // checked.
    reflection->AddInt32(&kinds, Field("numbers"), 4);
    reflection->AddInt32(&kinds, Field("numbers"), 5);
    reflection->SetRepeatedInt32(&kinds, Field("numbers"), 0, -1);
    reflection->KVTx_AddString(&kinds, Field("texts"), "a");
    reflection->SetRepeatedString(&kinds, Field("texts"), 0, "b");
    reflection->AddEnumValue(&kinds, Field("colors"), 1);
    static_cast<Kinds::Child*>(reflection->AddMessage(&kinds, Field("children")))->set_value(3);
    // This reaches the same child that was just added, so its value 3 must still be there once the
    // note is appended.
    static_cast<Kinds::Child*>(reflection->MutableRepeatedMessage(&kinds, Field("children"), 0))
        ->add_notes("n");
    // The entry is inserted through the generated map, while its count is later asked of
    // reflection, which has to see the map's current contents.
    kinds.mutable_counts()->insert({"k", 1});
    // Containers of 8-byte and 1-byte elements keep their sizes differently from 4-byte ones.
    for (int i = 0; i < 3; ++i) {
      // The ratios become 0, 0.5 and 1.0, and the switches false, true, false; the checks below
      // read index 2 of the first and index 1 of the second.
      reflection->AddDouble(&kinds, Field("ratios"), 0.5 * i);
      reflection->AddBool(&kinds, Field("switches"), i == 1);
    }

    CHECK(reflection->FieldSize(kinds, Field("numbers")) == 2);
    CHECK(reflection->GetRepeatedInt32(kinds, Field("numbers"), 0) == -1);
    CHECK(kinds.numbers(1) == 5);
    CHECK(reflection->GetRepeatedString(kinds, Field("texts"), 0) == "b");
    CHECK(reflection->GetRepeatedEnumValue(kinds, Field("colors"), 0) == 1);
    const auto& child = static_cast<const Kinds::Child&>(
        reflection->GetRepeatedMessage(kinds, Field("children"), 0));
    CHECK(child.value() == 3);
    CHECK(child.notes(0) == "n");
    // An added child has to live on its parent's arena, or on the heap when the parent does;
    // otherwise the two would be freed at different times.
    CHECK(child.GetArena() == kinds.GetArena());
    CHECK(reflection->FieldSize(kinds, Field("counts")) == 1);
    CHECK(reflection->FieldSize(kinds, Field("ratios")) == 3);
    CHECK(reflection->GetRepeatedDouble(kinds, Field("ratios"), 2) == 1.0);
    CHECK(reflection->FieldSize(kinds, Field("switches")) == 3);
    CHECK(reflection->GetRepeatedBool(kinds, Field("switches"), 1));

    // This list has to name all the fields filled above. One left out would still hold elements,
    // and the empty serialization after the loop would fail.
    for (const char* name :
         {"numbers", "texts", "colors", "children", "counts", "ratios", "switches"}) {
      CAPTURE(name);
      CHECK_FALSE(reflection->IsRepeatedOrMapFieldEmpty(kinds, Field(name)));
      reflection->ClearField(&kinds, Field(name));
      CHECK(reflection->FieldSize(kinds, Field(name)) == 0);
      CHECK(reflection->IsRepeatedOrMapFieldEmpty(kinds, Field(name)));
    }
    CHECK(kinds.SerializeAsString().empty());
  }
}

// The members "name", "picked" and "id" are set in turn, a string, a sub-message and a number, so
// each switch has to release or reset a different kind of storage.
TEST_CASE("setting a oneof member through reflection clears the member that was set") {
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  const OneofDescriptor* const choice = Field("name")->containing_oneof();
  // With no member set there is no active field, and the answer is null.
  CHECK(reflection->GetOneofFieldDescriptor(kinds, choice) == nullptr);
  reflection->SetString(&kinds, Field("name"), "first");
  CHECK(reflection->GetOneofFieldDescriptor(kinds, choice) == Field("name"));
  // Another member's read gives its default while the first is set.
  CHECK(reflection->GetInt64(kinds, Field("id")) == 0);
  CHECK_FALSE(reflection->HasField(kinds, Field("id")));
  // Asking for a mutable sub-message already selects that member, before its value is written; the
  // string set earlier has to be gone by then.
  static_cast<Kinds::Child*>(reflection->MutableMessage(&kinds, Field("picked")))->set_value(1);
  CHECK(kinds.has_picked());
  CHECK_FALSE(kinds.has_name());
  reflection->SetInt64(&kinds, Field("id"), 12);
  CHECK(kinds.id() == 12);
  // The string was replaced two switches ago; reading it now gives its empty default, not the old
  // "first".
  CHECK(reflection->GetString(kinds, Field("name")).empty());
  // Clearing a member that is not the set one leaves the set one.
  reflection->ClearField(&kinds, Field("name"));
  CHECK(kinds.id() == 12);
  reflection->ClearField(&kinds, Field("id"));
  CHECK_FALSE(reflection->HasOneof(kinds, choice));
  // The member is set again so that ClearOneof has something to clear; after the ClearField above,
  // the oneof is already empty.
  reflection->SetInt64(&kinds, Field("id"), 12);
  reflection->ClearOneof(&kinds, choice);
  CHECK_FALSE(reflection->HasOneof(kinds, choice));
  CHECK(kinds.SerializeAsString().empty());
}

// A number the enum does not name must not appear in the field, nor may it be lost: it goes to the
// unknown fields and is still written out.
TEST_CASE("a closed enum keeps numbers it does not name as unknown varints") {
  struct Case {
    int value;
    std::string unknown_bytes;  // as written after the known fields
  };
  // A negative enum number is sign-extended to 64 bits before it is encoded, so -1 takes ten
  // varint bytes where 5 takes one. That accounts for the difference between the lengths 12 and 3.
  const Case cases[] = {
      {5, std::string("\x80\x01\x05", 3)},
      {-1, std::string("\x80\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    Kinds kinds;
    const Reflection* const reflection = kinds.GetReflection();
    // The singular setter does not fail on such a number; it leaves the field unset and records
    // the number elsewhere.
    reflection->SetEnumValue(&kinds, Field("color"), c.value);
    CHECK_FALSE(kinds.has_color());
    reflection->AddEnumValue(&kinds, Field("colors"), c.value);
    CHECK(kinds.colors_size() == 0);
    // One unknown field comes from the singular call and one from the repeated call. The singular
    // call ran first, so field(0) is its number.
    REQUIRE(kinds.unknown_fields().field_count() == 2);
    CHECK(kinds.unknown_fields().field(0).varint() == static_cast<uint64_t>(int64_t{c.value}));
    // Only the start is compared, because the unknown field recorded for "colors" follows these
    // bytes.
    CHECK(kinds.SerializeAsString().substr(0, c.unknown_bytes.size()) == c.unknown_bytes);
  }
}

// Calls that do not fit the field are programming errors, so they end the process with a message
// instead of returning a value. The cases cover singular against repeated, the wrong value type,
// and a field of another message.
TEST_CASE("reflection misuse ends the process with a report") {
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Field("numbers")),
                  "Field is repeated; the method requires a singular field.");
  KVT_CHECK_DEATH(reflection->AddInt32(&kinds, Field("i32"), 1),
                  "Field is singular; the method requires a repeated field.");
  // The whole report is spelled out here, so a change to its layout or wording fails this check.
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Field("i64")),
                  "  Method      : proto2::Reflection::GetInt32\n"
                  "  Message type: kvt.fulltest.Kinds\n"
                  "  Field       : kvt.fulltest.Kinds.i64\n"
                  "  Problem     : Field is not the right type for this message:\n"
                  "    Expected  : CPPTYPE_INT32\n"
                  "    Field type: CPPTYPE_INT64");
  // The descriptor belongs to Kinds::Child, not to Kinds. Even a field of a fitting type is
  // refused if it is declared in another message.
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Kinds::Child::descriptor()->FindFieldByName("value")),
                  "Field does not match message type.");
}

// For each row one message gets elements 0 and 1 and then loses its last, and another gets element
// 0 alone. Equal bytes show that the right element was removed and that nothing of it stayed
// behind.
TEST_CASE("RemoveLast drops the last element of every kind of repeated field") {
  using Add = void (*)(const Reflection*, Message*, const FieldDescriptor*, int);
  // The last argument of add is the element's index, 0 or 1. The two elements it makes always
  // differ, since with equal ones a removal from the wrong end would go unnoticed.
  const struct {
    const Message& prototype;
    const char* field;
    Add add;
  } cases[] = {
      {Kinds::default_instance(), "numbers",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddInt32(m, f, i + 5);
       }},
      {Kinds::default_instance(), "ratios",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddDouble(m, f, i + 0.5);
       }},
      {Kinds::default_instance(), "switches",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddBool(m, f, i == 0);
       }},
      {Kinds::default_instance(), "colors",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         // Both numbers are named by the enum. An unnamed one would go to the unknown fields, and
         // the repeated field would not grow.
         r->AddEnumValue(m, f, i == 0 ? 1 : 7);
       }},
      {Kinds::default_instance(), "texts",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 't'));
       }},
      {Kinds::default_instance(), "children",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         Message* child = r->AddMessage(m, f);
         // The child is filled through its own reflection and its first declared field, because a
         // dynamic message's child cannot be cast to a generated class.
         child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), i + 1);
       }},
      {Kinds::default_instance(), "by_id",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         Message* entry = r->AddMessage(m, f);
         // The first field of a map entry is its key. The keys are 1 and 2, so the two entries
         // stay distinct and one of them can be removed.
         entry->GetReflection()->SetInt32(entry, entry->GetDescriptor()->field(0), i + 1);
       }},
      {kvt::fulltest::Stored::default_instance(), "cords",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 'c'));
       }},
      {kvt::fulltest::Stored::default_instance(), "pieces",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 'p'));
       }},
      {kvt::fulltest::Extended::default_instance(), "ext_list",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddInt64(m, f, -i - 1);
       }},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype :
         {&c.prototype, factory.GetPrototype(c.prototype.GetDescriptor())}) {
      CAPTURE(std::string(c.field));
      const std::unique_ptr<Message> two(static_cast<Message*>(prototype->New(nullptr)));
      const std::unique_ptr<Message> one(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = two->GetReflection();
      // Looked up from the message because some names are extensions, which are not among the
      // message's own declared fields.
      const FieldDescriptor* field = AnyField(*two, c.field);
      c.add(reflection, two.get(), field, 0);
      c.add(reflection, two.get(), field, 1);
      c.add(reflection, one.get(), field, 0);
      reflection->RemoveLast(two.get(), field);
      CHECK(reflection->FieldSize(*two, field) == 1);
      // After the removal both maps in the "by_id" row hold one entry, so the order in which a map
      // is written cannot make the bytes differ.
      CHECK(two->SerializePartialAsString() == one->SerializePartialAsString());
    }
  }
}

// The raw calls return an untyped pointer to the container, which the caller casts. The type
// arguments are the one guard against a wrong cast, so the mismatches at the end must stop the
// process.
TEST_CASE("raw repeated containers are the stored ones, checked by value type, ctype and type") {
  using kvt::fulltest::Extended;
  using kvt::fulltest::Stored;
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  kinds.add_numbers(4);
  kinds.add_colors(kvt::fulltest::COLOR_RED);
  const auto* numbers = static_cast<const RepeatedField<int32_t>*>(reflection->GetRawRepeatedField(
      kinds, Field("numbers"), FieldDescriptor::CPPTYPE_INT32, -1, nullptr));
  // The same address as the generated accessor's proves that the container itself is returned, not
  // a copy.
  CHECK(numbers == &kinds.numbers());
  // An int32 view fits an enum field.
  CHECK(reflection->GetRawRepeatedField(kinds, Field("colors"), FieldDescriptor::CPPTYPE_INT32, -1,
                                        nullptr) != nullptr);
  auto* texts = static_cast<RepeatedPtrField<std::string>*>(
      reflection->MutableRawRepeatedString(&kinds, Field("texts"), true));
  // An element added through the raw pointer has to show up in the generated accessor at once,
  // with no step to write it back.
  texts->Add()->assign("raw");
  CHECK(kinds.texts(0) == "raw");
  // For sub-messages the value type alone is not enough, so the expected message descriptor is
  // passed as well and compared with the field's.
  auto* children = static_cast<RepeatedPtrField<Kinds::Child>*>(reflection->MutableRawRepeatedField(
      &kinds, Field("children"), FieldDescriptor::CPPTYPE_MESSAGE, -1, Kinds::Child::descriptor()));
  children->Add()->set_value(2);
  CHECK(kinds.children(0).value() == 2);

  Extended extended;
  const Reflection* const ext_reflection = extended.GetReflection();
  const FieldDescriptor* const list =
      DescriptorPool::generated_pool()->FindExtensionByName("kvt.fulltest.ext_list");
  // Reading an extension that was not set still gives a container that can be queried, and it is
  // empty; the caller needs no null check.
  const auto* absent =
      static_cast<const RepeatedField<int64_t>*>(ext_reflection->GetRawRepeatedField(
          extended, list, FieldDescriptor::CPPTYPE_INT64, -1, nullptr));
  CHECK(absent->empty());
  // The mutable call has to create the missing extension's list, so that the number added here is
  // found by GetExtension below.
  static_cast<RepeatedField<int64_t>*>(
      ext_reflection->MutableRawRepeatedField(&extended, list, FieldDescriptor::CPPTYPE_INT64, -1,
                                              nullptr))
      ->Add(-9);
  CHECK(extended.GetExtension(kvt::fulltest::ext_list, 0) == -9);

  Stored stored;
  const FieldDescriptor* const cords = Stored::descriptor()->FindFieldByName("cords");
  // The same last argument was accepted for "texts". Here it is refused because the elements are
  // stored in another form, and a cast to a container of std::string would misread them.
  KVT_CHECK_DEATH(stored.GetReflection()->GetRawRepeatedString(stored, cords, true),
                  "Check failed: IsMatchingCType(field, ctype) subtype mismatch");
  // The field does hold messages, but of type Child; passing the descriptor of Kinds itself must
  // be caught.
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("children"),
                                                  FieldDescriptor::CPPTYPE_MESSAGE, -1,
                                                  Kinds::descriptor()),
                  "Check failed: field->message_type() == desc wrong submessage type");
  // A singular field has no container to return, so the request is refused even though its value
  // type matches.
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("i32"),
                                                  FieldDescriptor::CPPTYPE_INT32, -1, nullptr),
                  "Method      : proto2::Reflection::\"GetRawRepeatedField\"");
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("texts"),
                                                  FieldDescriptor::CPPTYPE_INT32, -1, nullptr),
                  "Field is not the right type for this message:");
}

// The same values are written by descriptor into one message and by number into another, and the
// two must serialize alike. The rows cover singular and repeated fields, a map's values, and both
// kinds of extension.
TEST_CASE("enum values by descriptor reach every kind of enum field") {
  const EnumDescriptor* color = Field("colors")->enum_type();
  const EnumValueDescriptor* red = color->FindValueByName("COLOR_RED");
  const EnumValueDescriptor* blue = color->FindValueByName("COLOR_BLUE");
  // A value from an unrelated enum, used below to provoke the type mismatch.
  const EnumValueDescriptor* small = Field("size")->enum_type()->value(0);
  const struct {
    const Message& prototype;
    const char* field;
    bool map;  // the enum is the value of the map's entries
  } cases[] = {
      {Kinds::default_instance(), "color", false},
      {Kinds::default_instance(), "colors", false},
      {Kinds::default_instance(), "paints", true},
      {kvt::fulltest::Extended::default_instance(), "ext_color", false},
      {kvt::fulltest::Extended::default_instance(), "ext_colors", false},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      CAPTURE(std::string(c.field));
      CAPTURE(prototype == &c.prototype);
      const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
      const std::unique_ptr<Message> by_number(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = message->GetReflection();
      Message* target = message.get();
      Message* target_by_number = by_number.get();
      const FieldDescriptor* field = AnyField(*message, c.field);
      // A map field is not an enum field itself. An entry is added to both messages, and the
      // checks move on to that entry and its value field; the keys stay unset in both, so they
      // cannot cause a difference.
      if (c.map) {
        target = reflection->AddMessage(message.get(), field);
        target_by_number = reflection->AddMessage(by_number.get(), field);
        field = target->GetDescriptor()->map_value();
      }
      // Taken from the target, which is the entry in the map row; the outer message's reflection
      // does not accept the entry's fields.
      const Reflection* r = target->GetReflection();
      if (field->is_repeated()) {
        // Red, red becomes red, blue, which must equal the numbers 1 and 7 added to the other
        // message.
        r->AddEnum(target, field, red);
        r->AddEnum(target, field, red);
        r->SetRepeatedEnum(target, field, 1, blue);
        CHECK(r->GetRepeatedEnum(*target, field, 0) == red);
        CHECK(r->GetRepeatedEnum(*target, field, 1) == blue);
        r->AddEnumValue(target_by_number, field, 1);
        r->AddEnumValue(target_by_number, field, 7);
        KVT_CHECK_DEATH(r->AddEnum(target, field, small), "Enum value did not match field type:");
        KVT_CHECK_DEATH(r->SetRepeatedEnum(target, field, 0, small),
                        "Enum value did not match field type:");
      } else {
        r->SetEnum(target, field, blue);
        CHECK(r->GetEnum(*target, field) == blue);
        CHECK(r->HasField(*target, field));
        r->SetEnumValue(target_by_number, field, 7);
        KVT_CHECK_DEATH(r->SetEnum(target, field, small), "Enum value did not match field type:");
      }
      // The outer messages are compared, so in the map row this also shows that the entry's change
      // reached the map that holds it.
      CHECK(Deterministic(*message) == Deterministic(*by_number));
    }
  }
}

TEST_CASE("the set extensions are listed by number") {
  kvt::fulltest::Extended extended;
  const Reflection* reflection = extended.GetReflection();
  // A stale number is put in first to show that the call empties the vector rather than appending
  // to it.
  std::vector<int> numbers = {42};
  reflection->ListExtensions(extended, &numbers);
  CHECK(numbers.empty());
  // Asking for the mutable sub-message is enough to make the extension count as set, even with no
  // value written in it.
  extended.GetReflection()->MutableMessage(&extended, AnyField(extended, "ext_child"));
  extended.AddExtension(kvt::fulltest::ext_list, 1);
  extended.SetExtension(kvt::fulltest::ext_number, 3);
  reflection->ListExtensions(extended, &numbers);
  // The result has to be in ascending order of field number, and the list extension appears once,
  // as a number for the field and not for its elements.
  CHECK(numbers == std::vector<int>{100, 102, 110});
}

// One message carries an unknown field at five places in its tree. After the discard the known
// structure must remain, and its sub-messages are then used to check what counts as a descendant.
TEST_CASE("unknown fields are discarded through the whole tree, and descendants are found") {
  DynamicMessageFactory factory;
  for (const Message* prototype : {static_cast<const Message*>(&Kinds::default_instance()),
                                   factory.GetPrototype(Kinds::descriptor())}) {
    const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
    // Field 99 is unknown at every level: in the message, a child, a repeated child, a map
    // value and a oneof member.
    REQUIRE(message->ParsePartialFromString(
        "\x98\x06\x01"                                      // 99: 1
        "\x92\x01\x03\x98\x06\x02"                          // child { 99: 2 }
        "\xaa\x01\x03\x98\x06\x03"                          // children { 99: 3 }
        "\xda\x01\x09\x08\x05\x12\x05\x08\x01\x98\x06\x04"  // by_id { 5: { value: 1, 99: 4 } }
        "\xca\x01\x03\x98\x06\x05"));                       // picked { 99: 5 }
    const std::string with_unknown = message->SerializePartialAsString();
    message->DiscardUnknownFields();
    const std::string without = message->SerializePartialAsString();
    // Each of the five unknown fields takes three bytes, two for the tag and one for the value, so
    // 15 bytes go. The enclosing lengths shrink too, for the map entry from 9 to 6, but each
    // length still fits in one byte.
    CHECK(without.size() + 5 * 3 == with_unknown.size());
    CHECK(without.find("\x98\x06") == std::string::npos);

    const Reflection* reflection = message->GetReflection();
    const Message& child = reflection->GetMessage(*message, Field("child"));
    const Message& element = reflection->GetRepeatedMessage(*message, Field("children"), 0);
    CHECK(internal::IsDescendant(*message, child));
    CHECK(internal::IsDescendant(*message, element));
    // A message is not its own descendant, and the relation does not run upwards. The default
    // instance is shared and belongs to no tree, so it is not one either.
    CHECK_FALSE(internal::IsDescendant(*message, *message));
    CHECK_FALSE(internal::IsDescendant(child, *message));
    CHECK_FALSE(internal::IsDescendant(*message, Kinds::Child::default_instance()));
  }
  Kinds kinds;
  (*kinds.mutable_by_id())[5].set_value(1);
  // Map values need a check of their own, because they are reached through the map and not through
  // a sub-message field.
  CHECK(internal::IsDescendant(kinds, kinds.by_id().at(5)));
}

// The second "i32" replaces the first instead of being an error, so the result is 2. Quoted
// strings that follow one another, even across a line break, are joined into a single value, here
// "ab".
TEST_CASE("ParseASCII reads relaxed text in which singular fields may repeat") {
  Kinds kinds;
  CHECK(kinds.ParseASCII("i32: 1 i32: 2 text: \"a\"\n  \"b\" must: 3"));
  CHECK(kinds.i32() == 2);
  CHECK(kinds.text() == "ab");
  // A word where a number is expected makes the parse fail, which is reported by the return value
  // and does not end the process.
  CHECK_FALSE(kinds.ParseASCII("i32: x"));
}

// Any is a message whose two fields have no presence of their own, so they count as set only when
// not empty. Presence, listing, size and writing all have to follow that rule together.
TEST_CASE("an implicit-presence field holding its empty value is absent, also behind a has-bit") {
  // A dynamic message gives such fields a has-bit as a hint; an empty string or a zero parsed
  // or set leaves it set, and is still no value to list or write.
  DynamicMessageFactory factory;
  for (const Message* prototype :
       CompiledAndDynamic(orbano::protobuf::Any::default_instance(), factory)) {
    CAPTURE(prototype == &orbano::protobuf::Any::default_instance());
    const std::unique_ptr<Message> any(static_cast<Message*>(prototype->New(nullptr)));
    // The length is given because the literal contains zero bytes; built from the bare literal,
    // the string would stop at the first of them and the input would be cut short.
    REQUIRE(any->ParsePartialFromString(std::string("\x0a\x00\x12\x00", 4)));
    const Reflection* reflection = any->GetReflection();
    CHECK_FALSE(reflection->HasField(*any, AnyField(*any, "type_url")));
    CHECK_FALSE(reflection->HasField(*any, AnyField(*any, "value")));
    // Listing is checked apart from HasField, since the two could treat a set has-bit differently.
    std::vector<const FieldDescriptor*> listed;
    reflection->ListFields(*any, &listed);
    CHECK(listed.empty());
    CHECK(any->SerializePartialAsString().empty());
    CHECK(any->ByteSizeLong() == 0);
    // One letter is enough to make the field present, while "value" stays empty and absent. The
    // output is therefore three bytes: a tag, the length 1 and the letter.
    reflection->SetString(any.get(), AnyField(*any, "type_url"), "u");
    CHECK(reflection->HasField(*any, AnyField(*any, "type_url")));
    CHECK(any->SerializePartialAsString() == std::string("\x0a\x01u", 3));
  }
}

}  // namespace reflection_fields_test
}  // namespace KVTx_proto2
