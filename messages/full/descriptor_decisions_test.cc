/*
 * Builds small schema files as descriptor protos, loads them into pools and checks the decisions
 * taken from the resulting descriptors against tables of expected answers. One fixture pool mixes
 * proto2, proto3 and editions files, so that a single table can compare fields whose features come
 * from different defaults. String types get a pool of their own, and the parse test works on
 * serialized descriptor messages instead. The parse test also flips the process-wide tracking
 * switch to see that each parse puts it back, and runs the logged refusal in a child process.
 */
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/feature_resolver.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace KVTx_proto2 {
namespace descriptor_decisions_test {

using namespace test_records;
using FDP = FieldDescriptorProto;

// Every file gets package "d", which is why lookups read "d.M.r" and type references read
// ".d.Other". Files sharing a pool therefore need distinct top-level names.
FileDescriptorProto File(std::string_view name, std::string_view syntax) {
  FileDescriptorProto file;
  file.set_name(name);
  file.set_package("d");
  file.set_syntax(syntax);
  return file;
}

// Spells out by hand what a map field stands for in a descriptor: a nested entry type marked
// map_entry, with key 1 and value 2, and a repeated message field of that type.
void AddMap(DescriptorProto* m, const char* field, int number, const char* entry) {
  DescriptorProto* e = AddNested(m, entry);
  e->mutable_options()->set_map_entry(true);
  AddField(e, "key", 1, FDP::TYPE_STRING);
  AddField(e, "value", 2);
  AddField(m, field, number, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, entry);
}

// Three small files in one pool: proto2 with groups and an extension, proto3 with implicit
// presence, an optional field, a oneof and a map, and an editions file without UTF-8 checks.
class DecisionsPool {
 public:
  DecisionsPool() {
    // Built before p2.proto, which lists it as a dependency and uses its message as a group type.
    FileDescriptorProto other = File("other.proto", "proto2");
    AddMessage(&other, "Other");
    REQUIRE(pool.BuildFile(other) != nullptr);

    FileDescriptorProto p2 = File("p2.proto", "proto2");
    p2.add_dependency("other.proto");
    // A first value of 1 is allowed here because a proto2 enum is closed; the open proto3 enum
    // further down has to start at zero.
    AddEnumValues(p2.add_enum_type(), "Kind", {{"KIND_A", 1}});
    AddMessage(&p2, "Top");
    DescriptorProto* base = AddMessage(&p2, "Base");
    // Opens the numbers from which the extension below takes 100.
    AddRange(base, 100, 200);
    AddNested(base, "Foo");
    AddField(base, "foo", 1, FDP::TYPE_GROUP, FDP::LABEL_OPTIONAL, "Foo");
    AddField(base, "bar", 2, FDP::TYPE_GROUP, FDP::LABEL_OPTIONAL, "Foo");
    AddField(base, "other", 3, FDP::TYPE_GROUP, FDP::LABEL_OPTIONAL, ".d.Other");
    AddField(base, "top", 4, FDP::TYPE_GROUP, FDP::LABEL_OPTIONAL, "Top");
    AddField(base, "text", 5, FDP::TYPE_STRING);
    AddField(base, "kind", 6, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, "Kind");
    // Shares its closed enum with "kind", so a different answer for the two can only come from the
    // cc_open_enum option.
    AddField(base, "open_kind", 7, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, "Kind")
        ->mutable_options()
        ->set_cc_open_enum(true);
    AddField(base, "numbers", 8, FDP::TYPE_INT32, FDP::LABEL_REPEATED);
    AddExtension(p2.add_extension(), "ext", 100, ".d.Base");
    REQUIRE(pool.BuildFile(p2) != nullptr);

    FileDescriptorProto p3 = File("p3.proto", "proto3");
    AddEnumValues(p3.add_enum_type(), "Color", {{"COLOR_ZERO", 0}});
    DescriptorProto* m = AddMessage(&p3, "M");
    m->add_oneof_decl()->set_name("choice");
    // The synthetic oneof of the proto3 optional field. It has to follow the real ones, so
    // "choice" is index 0 and "_opt" index 1, as the set_oneof_index calls below expect.
    m->add_oneof_decl()->set_name("_opt");
    AddField(m, "r", 1, FDP::TYPE_INT32, FDP::LABEL_REPEATED);
    AddField(m, "implicit", 2);
    FieldDescriptorProto* opt = AddField(m, "opt", 3);
    opt->set_proto3_optional(true);
    opt->set_oneof_index(1);
    AddField(m, "sub", 4, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "M");
    AddField(m, "text", 5, FDP::TYPE_STRING);
    AddMap(m, "names", 6, "NamesEntry");
    AddField(m, "color", 7, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, "Color");
    AddField(m, "pick", 8)->set_oneof_index(0);
    REQUIRE(pool.BuildFile(p3) != nullptr);

    FileDescriptorProto ed = File("ed.proto", "editions");
    ed.set_edition(EDITION_2023);
    // Set on the file and inherited by its fields, so the string and the map below go unchecked
    // without options of their own.
    ed.mutable_options()->mutable_features()->set_utf8_validation(FeatureSet::NONE);
    DescriptorProto* e = AddMessage(&ed, "E");
    AddField(e, "text", 1, FDP::TYPE_STRING);
    AddMap(e, "names", 2, "NamesEntry");
    REQUIRE(pool.BuildFile(ed) != nullptr);
  }

  // Ordinary fields and extensions are looked up separately, so "d.ext" is found only by the
  // second call. A misspelled name ends the test case here, before the null pointer is used.
  const FieldDescriptor* Field(std::string_view name) const {
    const FieldDescriptor* field = pool.FindFieldByName(name);
    if (field == nullptr) field = pool.FindExtensionByName(name);
    REQUIRE(field != nullptr);
    return field;
  }

  // Owns the descriptors, so pointers from Field() are good only while this object lives.
  DescriptorPool pool;
};

TEST_CASE("presence bits, UTF-8 checks and unknown enum values follow from each field") {
  DecisionsPool d;
  struct Case {
    const char* field;
    int hasbit_mode;
    int utf8_mode;
    bool keeps_unknown_enum;
    bool has_presence;
  };
  // Hasbit mode and presence are separate answers: "d.M.pick" sits in a real oneof and "d.ext" is
  // an extension, so both have presence with mode 0, while "d.M.opt", in a synthetic oneof, gets
  // 1. "d.M.names" is checked for UTF-8 because of its string key.
  const Case cases[] = {
      {"d.M.r", 2, 2, false, false},      {"d.M.implicit", 2, 2, false, false},
      {"d.M.opt", 1, 2, false, true},     {"d.M.sub", 1, 2, false, true},
      {"d.M.text", 2, 0, false, false},   {"d.M.names", 2, 0, false, false},
      {"d.M.color", 2, 2, true, false},   {"d.M.pick", 0, 2, false, true},
      {"d.ext", 0, 2, false, true},       {"d.Base.text", 1, 2, false, true},
      {"d.Base.kind", 1, 2, false, true}, {"d.Base.open_kind", 1, 2, true, true},
      {"d.E.text", 1, 2, false, true},    {"d.E.names", 2, 2, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    const FieldDescriptor* field = d.Field(c.field);
    CHECK(internal::cpp::GetFieldHasbitModeWithoutProfile(field) == c.hasbit_mode);
    CHECK(internal::cpp::HasHasbitWithoutProfile(field) == (c.hasbit_mode != 0));
    CHECK(internal::cpp::GetUtf8CheckMode(field, false) == c.utf8_mode);
    // The lite flag must not change the answer, so both values are held to one expectation.
    CHECK(internal::cpp::GetUtf8CheckMode(field, true) == c.utf8_mode);
    CHECK(internal::cpp::HasPreservingUnknownEnumSemantics(field) == c.keeps_unknown_enum);
    CHECK(field->has_presence() == c.has_presence);
  }
  CHECK(d.Field("d.Base.kind")->legacy_enum_field_treated_as_closed());
  CHECK_FALSE(d.Field("d.M.color")->legacy_enum_field_treated_as_closed());
  CHECK_FALSE(d.Field("d.Base.numbers")->is_packed());  // proto2 repeats expanded
  // The file's default encoding is PACKED, as the next check shows, but a map field is a message
  // and is turned away by type.
  CHECK_FALSE(d.Field("d.M.names")->is_packed());
  CHECK(d.Field("d.M.r")->is_packed());
  // Three routes: proto2 infers the keyword for a singular field that is neither required nor in a
  // oneof, proto3 needs the proto3_optional mark, and an unmarked proto3 field has none.
  CHECK(d.Field("d.Base.text")->has_optional_keyword());
  CHECK(d.Field("d.M.opt")->has_optional_keyword());
  CHECK_FALSE(d.Field("d.M.implicit")->has_optional_keyword());
  CHECK(d.Field("d.M.text")->requires_utf8_validation());
  CHECK_FALSE(d.Field("d.E.text")->requires_utf8_validation());
}

TEST_CASE("the ctype option gives a field its string type unless its own features name one") {
  DescriptorPool pool;
  FileDescriptorProto p2 = File("ctype.proto", "proto2");
  DescriptorProto* m = AddMessage(&p2, "M");
  AddField(m, "plain", 1, FDP::TYPE_STRING);
  AddField(m, "cord", 2, FDP::TYPE_BYTES)->mutable_options()->set_ctype(FieldOptions::CORD);
  AddField(m, "piece", 3, FDP::TYPE_STRING, FDP::LABEL_REPEATED)
      ->mutable_options()
      ->set_ctype(FieldOptions::STRING_PIECE);
  AddField(m, "string", 4, FDP::TYPE_STRING)->mutable_options()->set_ctype(FieldOptions::STRING);
  REQUIRE(pool.BuildFile(p2) != nullptr);

  FileDescriptorProto ed = File("ctype_ed.proto", "editions");
  ed.set_edition(EDITION_2023);
  DescriptorProto* e = AddMessage(&ed, "E");
  // An ordinary field keeps CORD; only extensions with that string type fall back to STRING.
  AddField(e, "cord", 1, FDP::TYPE_BYTES)->mutable_options()->set_ctype(FieldOptions::CORD);
  FieldDescriptorProto* own = AddField(e, "own", 2, FDP::TYPE_BYTES);
  own->mutable_options()->set_ctype(FieldOptions::CORD);
  // Both sources are set on one field and disagree, so the expected VIEW shows that the explicit
  // feature beats ctype.
  own->mutable_options()->mutable_features()->MutableExtension(pb::cpp)->set_string_type(
      pb::CppFeatures::VIEW);
  REQUIRE(pool.BuildFile(ed) != nullptr);

  const struct {
    const char* field;
    int string_type;
  } cases[] = {
      {"d.M.plain", pb::CppFeatures::STRING},       {"d.M.cord", pb::CppFeatures::CORD},
      {"d.M.piece", pb::CppFeatures::STRING_PIECE}, {"d.M.string", pb::CppFeatures::STRING},
      {"d.E.cord", pb::CppFeatures::CORD},          {"d.E.own", pb::CppFeatures::VIEW},
  };
  for (const auto& c : cases) {
    CAPTURE(c.field);
    const FieldDescriptor* field = pool.FindFieldByName(c.field);
    REQUIRE(field != nullptr);
    CHECK(field->CalculateCppStringType() == c.string_type);
  }
  // The option itself is kept apart from the options and written back with the record.
  FieldDescriptorProto written;
  pool.FindFieldByName("d.M.cord")->CopyTo(&written);
  CHECK(written.options().ctype() == FieldOptions::CORD);
}

// Each refused group fails at a different step: "bar" has the length of "Foo" but differs in its
// letters, "other" passes the name test and fails on the file, and "top" passes both and fails on
// the scope, since Top is at file level and not inside Base.
TEST_CASE("a group is group-like only when named after its type declared beside it") {
  DecisionsPool d;
  const struct {
    const char* field;
    bool group_like;
  } cases[] = {
      {"d.Base.foo", true},     // type Base.Foo, name "foo"
      {"d.Base.bar", false},    // name differs from the type's
      {"d.Base.other", false},  // type declared in another file
      {"d.Base.top", false},    // type not nested in the field's message
      {"d.Base.text", false},   // not a group at all
  };
  for (const auto& c : cases) {
    CAPTURE(c.field);
    CHECK(internal::cpp::IsGroupLike(*d.Field(c.field)) == c.group_like);
  }
}

TEST_CASE("lazily initialized files are named exactly") {
  CHECK(internal::cpp::IsLazilyInitializedFile("orbano/protobuf/descriptor.proto"));
  CHECK(internal::cpp::IsLazilyInitializedFile("net/proto2/proto/descriptor.proto"));
  CHECK(internal::cpp::IsLazilyInitializedFile("messages/cpp_features.proto"));
  // Near misses: a listed name with one character added, then only the directory part of one, then
  // only the last part of one. Prefix or suffix matching would let some of them through.
  CHECK_FALSE(internal::cpp::IsLazilyInitializedFile("orbano/protobuf/descriptor.proto2"));
  CHECK_FALSE(internal::cpp::IsLazilyInitializedFile(std::string_view("orbano/protobuf/", 16)));
  CHECK_FALSE(internal::cpp::IsLazilyInitializedFile("cpp_features.proto"));
  CHECK(internal::ShortEditionName(EDITION_PROTO2) == "PROTO2");
  CHECK(internal::ShortEditionName(EDITION_2023) == "2023");
}

TEST_CASE("a parse without reflection refuses end-group tags and missing required fields") {
  FileDescriptorProto file = File("x.proto", "proto3");
  AddMessage(&file, "X");
  const std::string bytes = file.SerializeAsString();
  bool* tracking = internal::cpp::IsTrackingEnabledVar();

  // Both starting values are tried, because a parse that simply left the switch off would go
  // unnoticed if it had been off before.
  for (bool was_tracking : {true, false}) {
    *tracking = was_tracking;
    FileDescriptorProto parsed;
    parsed.set_package("stale");
    CHECK(internal::ParseNoReflection(bytes, parsed));
    CHECK(parsed.SerializeAsString() == bytes);
    CHECK(*tracking == was_tracking);
    // Field 1 as an end-group tag: the input stops before its end.
    CHECK_FALSE(internal::ParseNoReflection(bytes + "\x0c", parsed));
    // The appended byte 0x0c is 1 << 3 | 4, field 1 with the end-group wire type. The early return
    // must restore the switch just as success does.
    CHECK(*tracking == was_tracking);
  }
  *tracking = false;

  // The refusal is logged: it runs in a child so that the log stays out of this run's output.
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    // Both fields of this message are required, so empty input is well-formed on the wire and
    // fails only the initialization check.
    UninterpretedOption_NamePart part;
    // Exit code 0 stands for the expected refusal and 1 for a parse that wrongly succeeded.
    std::exit(internal::ParseNoReflection("", part) ? 1 : 0);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.find("missing required fields") != std::string::npos);
  UninterpretedOption_NamePart part;
  part.set_name_part("n");
  part.set_is_extension(false);
  // The same message type passes once both required fields are present. Parsing into the object
  // that was serialized is fine: the bytes are in a temporary string that outlives the call, so
  // clearing `part` does not touch them.
  CHECK(internal::ParseNoReflection(part.SerializeAsString(), part));
}

}  // namespace descriptor_decisions_test
}  // namespace KVTx_proto2
