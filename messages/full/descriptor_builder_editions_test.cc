// Tests of the builder under editions: option imports, features resolved down to each element,
// features outside editions, the 2024 naming style, local types and exported nested types.

#include "messages/full/descriptor_builder_for_test.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_internal.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_builder_editions_test {

using namespace descriptor_builder_for_test;

// Starts from the shared File record and sets both syntax and edition. The default of 2023 suits
// tests of plain feature resolution. Tests of naming style or symbol visibility pass EDITION_2024,
// because they depend on that edition's defaults.
FileDescriptorProto EditionsFile(std::string_view name, Edition edition = EDITION_2023) {
  FileDescriptorProto file = File(name);
  file.set_syntax("editions");
  file.set_edition(edition);
  return file;
}

TEST_CASE("a missing option import is a placeholder unless the pool requires option imports") {
  // The same record is built under both settings, so the pool's switch is the one thing that can
  // account for the different result.
  for (const bool enforce : {false, true}) {
    CAPTURE(enforce);
    // A fresh pool in each pass keeps "opt.proto" from being known already when the second build
    // starts.
    DescriptorPool pool;
    pool.EnforceOptionDependencies(enforce);
    FileDescriptorProto file = EditionsFile("opt.proto", EDITION_2024);
    file.add_option_dependency("missing_options.proto");
    AddMessage(&file, "M");
    // The error is recorded against the name of the import, not against opt.proto, which names it.
    // With the switch off, the missing file leaves no error at all.
    CHECK(BuildErrors(file, &pool) ==
          (enforce ? "missing_options.proto|IMPORT|Import \"missing_options.proto\" has not been "
                     "loaded.\n"
                   : ""));
  }
}

TEST_CASE("features resolve from the edition's defaults down to each element") {
  FileDescriptorProto file = EditionsFile("e.proto");
  // CLOSED differs from the open enums that edition 2023 defaults to, so finding it in the merged
  // set proves that the file's own choice overrides the default.
  file.mutable_options()->mutable_features()->set_enum_type(FeatureSet::CLOSED);
  // Delimited from the file down: message fields become groups, map fields stay maps.
  file.mutable_options()->mutable_features()->set_message_encoding(FeatureSet::DELIMITED);
  DescriptorProto* m = AddMessage(&file, "M");
  AddField(m, "plain", 1);
  // No label is passed here. The field becomes required through its feature alone, which is what
  // the checks on is_required and label below rely on.
  AddField(m, "required", 2)
      ->mutable_options()
      ->mutable_features()
      ->set_field_presence(FeatureSet::LEGACY_REQUIRED);
  // The field refers to its own message M, so no second type is needed. It sets no feature itself
  // and gets DELIMITED from the file.
  AddField(m, "delimited", 3, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "M");
  // A map is written out as a record holds it: a nested message flagged map_entry with key as
  // field 1 and value as field 2, then a repeated message field of that type.
  DescriptorProto* entry = AddNested(m, "MapEntry");
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1);
  AddField(entry, "value", 2);
  AddField(m, "map", 4, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, "MapEntry");
  DescriptorPool pool;
  Recorder recorder;
  const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &recorder);
  // The recorder's text goes into the failure message, since a null result alone would not tell
  // which check refused the file.
  REQUIRE_MESSAGE(built != nullptr, recorder.All());
  CHECK(built->merged_features().enum_type() == FeatureSet::CLOSED);
  // The file never sets field_presence, so EXPLICIT must come from the edition's defaults.
  CHECK(built->merged_features().field_presence() == FeatureSet::EXPLICIT);
  // After the build the features are no longer part of the options; merged_features is the place
  // to read them.
  CHECK_FALSE(built->options().has_features());
  const Descriptor* message = built->message_type(0);
  // The addresses are compared, not the values: M sets no features, so it must share the file's
  // merged set and not hold an equal copy.
  CHECK(&message->merged_features() == &built->merged_features());
  CHECK_FALSE(message->field(0)->is_required());
  CHECK(message->field(1)->is_required());
  CHECK(message->field(1)->label() == FieldDescriptor::LABEL_REQUIRED);
  // Indexes are one below field numbers: field(2) is "delimited", number 3, declared as
  // TYPE_MESSAGE and read back as a group. field(3) is the map, which inherits the same encoding
  // and still reads as a message.
  CHECK(message->field(2)->type() == FieldDescriptor::TYPE_GROUP);
  CHECK(message->field(3)->type() == FieldDescriptor::TYPE_MESSAGE);
  CHECK(message->field(3)->is_map());

  // This record comes from File directly and sets no features. Closed enums must therefore follow
  // from the proto2 defaults, and the required field from its label, the opposite route to the
  // field "required" above.
  FileDescriptorProto legacy = File("l.proto", "legacy");
  AddField(AddMessage(&legacy, "M"), "r", 1, FDP::TYPE_INT32, FDP::LABEL_REQUIRED);
  const FileDescriptor* proto2 = pool.BuildFile(legacy);
  REQUIRE(proto2 != nullptr);
  CHECK(proto2->merged_features().enum_type() == FeatureSet::CLOSED);
  CHECK(proto2->message_type(0)->field(0)->is_required());
}

TEST_CASE("features outside editions and editions outside the table are refused") {
  FileDescriptorProto proto3 = File("p.proto");
  proto3.set_syntax("proto3");
  // The file and the message set different values of the same feature. Each is refused on its own,
  // file first, so the error at the file does not silence the one at the message.
  proto3.mutable_options()->mutable_features()->set_enum_type(FeatureSet::CLOSED);
  AddMessage(&proto3, "M")->mutable_options()->mutable_features()->set_enum_type(FeatureSet::OPEN);
  CHECK(BuildErrors(proto3) == "p.proto|EDITIONS|Features are only valid under editions.\n"
                               "M|NAME|Features are only valid under editions.\n");
  // The edition lies beyond the supported range, and the expected text holds that single error,
  // with no further ones following from it.
  CHECK(BuildErrors(EditionsFile("x.proto", EDITION_MAX)) ==
        "x.proto|EDITIONS|Edition MAX is later than the maximum supported edition 2024\n");
}

TEST_CASE("names of elements asking for the 2024 style are checked") {
  // Each naming error ends with this text, so the cases below spell out just the part that
  // differs.
  const std::string opt_out =
      " (feature.enforce_naming_style = STYLE_LEGACY can be used to opt out of this check)";
  // The function adds elements to an otherwise empty file, and errors holds the whole expected
  // text. An empty string means that the build must report nothing.
  struct Case {
    const char* what;
    std::function<void(FileDescriptorProto*)> add;
    std::string errors;
  };
  const Case cases[] = {
      {"good names",
       [](FileDescriptorProto* f) {
         // Digits directly after a letter pass, as in Foo2 and foo1_bar. The "field" case below
         // puts the digit after an underscore, foo_bar_1, and is refused.
         AddField(AddMessage(f, "Foo2"), "foo1_bar", 1);
         AddEnumValues(f->add_enum_type(), "Color", {{"COLOR_RED", 0}});
       },
       ""},
      {"message", [](FileDescriptorProto* f) { AddMessage(f, "Foo_Bar"); },
       "Foo_Bar|NAME|Message name Foo_Bar should be TitleCase" + opt_out + "\n"},
      {"field", [](FileDescriptorProto* f) { AddField(AddMessage(f, "M"), "foo_bar_1", 1); },
       "foo_bar_1|NAME|Field name foo_bar_1 contains style violating underscores" + opt_out + "\n"},
      {"enum value",
       [](FileDescriptorProto* f) { AddEnumValues(f->add_enum_type(), "E", {{"_FOO", 0}}); },
       "_FOO|NAME|Enum value name _FOO should begin with an upper case letter" + opt_out + "\n"},
      {"package", [](FileDescriptorProto* f) { f->set_package("Foo.bar"); },
       "n.proto|NAME|Package name Foo.bar should be lower_snake_case" + opt_out + "\n"},
      {"opted out",
       [](FileDescriptorProto* f) {
         // The opt-out sits on the message alone while the file keeps the 2024 style, so this also
         // shows that the feature is read at the element being checked.
         AddMessage(f, "bad_name")
             ->mutable_options()
             ->mutable_features()
             ->set_enforce_naming_style(FeatureSet::STYLE_LEGACY);
       },
       ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // No naming feature is set on the file: edition 2024 by itself asks for the style.
    FileDescriptorProto file = EditionsFile("n.proto", EDITION_2024);
    c.add(&file);
    DescriptorPool pool;
    // The pool's switch has to be on as well, and it must be set before the file is built.
    pool.EnforceNamingStyle(true);
    CHECK(BuildErrors(file, &pool) == c.errors);
  }
}

TEST_CASE("a local type named from another file is refused where it is named") {
  // Under 2024 a nested type without keyword defaults to local; a top-level one to export.
  FileDescriptorProto a = EditionsFile("a.proto", EDITION_2024);
  a.set_package("p");
  DescriptorProto* outer = AddMessage(&a, "Outer");
  // Inner carries no visibility keyword on purpose, so that it is local by default and not by
  // declaration.
  AddNested(outer, "Inner");
  // The end is exclusive, so the range covers 100 to 199 and the extensions numbered 100 below fit
  // into it.
  AddRange(outer, 100, 200);
  // A use of the local type within its own file. The REQUIRE on building a.proto with enforcement
  // on would fail if local types were refused there too.
  AddField(outer, "inner", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".p.Outer.Inner");
  DescriptorProto* hidden = AddMessage(&a, "Hidden");
  // A top-level message would be exported by default, so Hidden needs the explicit keyword. This
  // leads to the other wording of the error, "explicitly marked 'local'".
  hidden->set_visibility(VISIBILITY_LOCAL);
  AddRange(hidden, 100, 200);

  struct Case {
    const char* what;
    std::function<void(FileDescriptorProto*)> add;
    bool enforce;
    std::string errors;
  };
  // This ending applies to types that are local by default. It names the feature value
  // responsible, so a reader of the error knows what to change.
  const std::string defaulted =
      "It defaulted to local from file-level 'option features.default_symbol_visibility = "
      "EXPORT_TOP_LEVEL'; and cannot be accessed outside its own file";
  const Case cases[] = {
      {"nested type by default",
       [](FileDescriptorProto* f) {
         AddField(AddMessage(f, "User"), "x", 1, FieldDescriptorProto::TYPE_MESSAGE,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".p.Outer.Inner");
       },
       true,
       "pkg.User.x|TYPE|Symbol \"p.Outer.Inner\", defined in \"a.proto\"  is not visible from "
       "\"b.proto\". " +
           defaulted + "\n"},
      {"extendee marked local",
       [](FileDescriptorProto* f) { AddExtension(f->add_extension(), "ext", 100, ".p.Hidden"); },
       true,
       "pkg.ext|EXTENDEE|Symbol \"p.Hidden\", defined in \"a.proto\" target of extend is not "
       "visible from \"b.proto\". It is explicitly marked 'local' and cannot be accessed outside "
       "its own file\n"},
      {"exported top-level type",
       [](FileDescriptorProto* f) { AddExtension(f->add_extension(), "ext", 100, ".p.Outer"); },
       true, ""},
      {"switch off",
       [](FileDescriptorProto* f) {
         // The record is the same as in the first case; only the switch differs, so the error
         // there must come from enforcement.
         AddField(AddMessage(f, "User"), "x", 1, FieldDescriptorProto::TYPE_MESSAGE,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".p.Outer.Inner");
       },
       false, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    DescriptorPool pool;
    pool.EnforceSymbolVisibility(c.enforce);
    // a.proto has to be in the pool before b.proto is built, because b.proto imports it and the
    // errors quote it as the defining file.
    REQUIRE(pool.BuildFile(a) != nullptr);
    FileDescriptorProto b = EditionsFile("b.proto", EDITION_2024);
    b.add_dependency("a.proto");
    c.add(&b);
    CHECK(BuildErrors(b, &pool) == c.errors);
  }

  // This pool leaves enforcement unset. The queries below work from the declarations alone and do
  // not need the switch.
  DescriptorPool pool;
  REQUIRE(pool.BuildFile(a) != nullptr);
  // This b.proto has no import and no messages; it serves only as another file to ask from.
  const FileDescriptor* b = pool.BuildFile(EditionsFile("b.proto", EDITION_2024));
  REQUIRE(b != nullptr);
  const Symbol inner(pool.FindMessageTypeByName("p.Outer.Inner"));
  CHECK(inner.GetEffectiveVisibility() == VISIBILITY_LOCAL);
  CHECK(inner.IsVisibleFrom(pool.FindFileByName("a.proto")));
  CHECK_FALSE(inner.IsVisibleFrom(b));
  // Without an asking file a local type counts as not visible, the same as from a foreign file.
  CHECK_FALSE(inner.IsVisibleFrom(nullptr));
  const Symbol field(pool.FindFieldByName("p.Outer.inner"));
  // A field carries no visibility of its own, so it reports UNSET, and that does not hide it from
  // b.proto.
  CHECK(field.GetEffectiveVisibility() == VISIBILITY_UNSET);
  CHECK(field.IsVisibleFrom(b));

  // A placeholder stands for a type nobody declared, so nothing hides it.
  DescriptorPool open_pool;
  // Unknown dependencies are allowed so that both missing.proto and the type .q.Unknown turn into
  // placeholders, while enforcement stays on to prove that it ignores them.
  open_pool.AllowUnknownDependencies();
  open_pool.EnforceSymbolVisibility(true);
  FileDescriptorProto user = EditionsFile("u.proto", EDITION_2024);
  user.set_package("p");
  user.add_dependency("missing.proto");
  AddField(AddMessage(&user, "User"), "x", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".q.Unknown");
  CHECK(BuildErrors(user, &open_pool).empty());
}

TEST_CASE("under the strict default nested types may not be exported") {
  const std::string message_text =
      " is a nested message and cannot be `export` with STRICT default_symbol_visibility. It "
      "must be moved to top-level, ideally in its own file in order to be `export`.";
  // The enum's name is part of the text because each enum case below uses E, whereas message_text
  // expects the quoted name in front of it.
  const std::string enum_text =
      "\"E\" is a nested enum and cannot be marked `export` with STRICT "
      "default_symbol_visibility. It must be moved to top-level, ideally in its own file in "
      "order to be `export`. For C++ namespacing of enums in a messages use: `local message "
      "<OuterNamespace> { export enum E {...} reserved 1 to max; }`";
  // The fallback is the file's default_symbol_visibility. The shape function receives Outer
  // already marked as exported and changes it as the case needs.
  struct Case {
    const char* what;
    FeatureSet::VisibilityFeature::DefaultSymbolVisibility fallback;
    std::function<void(DescriptorProto* outer)> shape;
    std::string errors;
  };
  const auto exported_enum = [](DescriptorProto* outer) {
    AddEnumValues(outer->add_enum_type(), "E", {{"E_ZERO", 0}})->set_visibility(VISIBILITY_EXPORT);
  };
  // The end is exclusive: passing kMaxNumber + 1 reserves every number from start through
  // kMaxNumber.
  const auto reserve = [](DescriptorProto* outer, int start, int end) {
    DescriptorProto_ReservedRange* range = outer->add_reserved_range();
    range->set_start(start);
    range->set_end(end);
  };
  const Case cases[] = {
      {"exported nested message", FeatureSet::VisibilityFeature::STRICT,
       [](DescriptorProto* outer) { AddNested(outer, "Inner")->set_visibility(VISIBILITY_EXPORT); },
       "p.Outer.Inner|INPUT_TYPE|\"Inner\"" + message_text + "\n"},
      {"nested message without keyword", FeatureSet::VisibilityFeature::STRICT,
       [](DescriptorProto* outer) { AddNested(outer, "Inner"); }, ""},
      {"under export-top-level", FeatureSet::VisibilityFeature::EXPORT_TOP_LEVEL,
       [](DescriptorProto* outer) { AddNested(outer, "Inner")->set_visibility(VISIBILITY_EXPORT); },
       ""},
      {"enum in a namespace message", FeatureSet::VisibilityFeature::STRICT,
       [&](DescriptorProto* outer) {
         // An exported enum is accepted in an outer message that is not exported and has a single
         // wide reserved range, so that it acts as a mere namespace.
         outer->set_visibility(VISIBILITY_LOCAL);
         reserve(outer, 1, FieldDescriptor::kMaxNumber + 1);
         exported_enum(outer);
       },
       ""},
      {"namespace reserving up to the reserved block", FeatureSet::VisibilityFeature::STRICT,
       [&](DescriptorProto* outer) {
         // Here the keyword is cleared instead of set to local, and the range covers 5 to 19998.
         // It is accepted although it neither starts at 1 nor reaches the maximum number.
         outer->set_visibility(VISIBILITY_UNSET);
         reserve(outer, 5, 19999);
         exported_enum(outer);
       },
       ""},
      {"two reserved ranges", FeatureSet::VisibilityFeature::STRICT,
       [&](DescriptorProto* outer) {
         // Outer is local as in the accepted case, but its numbers are reserved as 1 to 9 and 20
         // to 29, which does not make it a namespace.
         outer->set_visibility(VISIBILITY_LOCAL);
         reserve(outer, 1, 10);
         reserve(outer, 20, 30);
         exported_enum(outer);
       },
       "p.Outer.E|INPUT_TYPE|" + enum_text + "\n"},
      {"exported outer message", FeatureSet::VisibilityFeature::STRICT,
       [&](DescriptorProto* outer) {
         // The range equals that of the accepted case, so the visibility of Outer alone causes the
         // error.
         outer->set_visibility(VISIBILITY_EXPORT);
         reserve(outer, 1, FieldDescriptor::kMaxNumber + 1);
         exported_enum(outer);
       },
       "p.Outer.E|INPUT_TYPE|" + enum_text + "\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = EditionsFile("s.proto", EDITION_2024);
    file.set_package("p");
    file.mutable_options()->mutable_features()->set_default_symbol_visibility(c.fallback);
    DescriptorProto* outer = AddMessage(&file, "Outer");
    // This must come before the shape function runs, which may replace it with local or unset.
    outer->set_visibility(VISIBILITY_EXPORT);
    c.shape(outer);
    DescriptorPool pool;
    pool.EnforceSymbolVisibility(true);
    CHECK(BuildErrors(file, &pool) == c.errors);
    // The same record builds without errors in a pool that does not enforce visibility, so the
    // errors above can come from no other check.
    DescriptorPool lenient;
    CHECK(BuildErrors(file, &lenient).empty());
  }
}

}  // namespace descriptor_builder_editions_test
}  // namespace KVTx_proto2
