/*
 * Checks the compiler of edition defaults against feature schemas built in memory. Each case fills
 * a descriptor pool through Build or BuildInternalFeatures, hands the descriptors to
 * FeatureResolver::CompileDefaults, and looks at the resulting table or at the text of the
 * refusal. The small schema from Build can be changed by a hook before the pool takes it, which
 * gives most failure cases their broken definition. The larger one repeats the library's own
 * features, and its table must equal the built-in record byte for byte. Descriptors belong to the
 * pool, so the pool must outlive their use.
 */
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/feature_defaults.h"
#include "messages/full/feature_resolver.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace feature_defaults_compiler_test {

using namespace test_records;

struct Default {
  Edition edition;
  const char* value;
};

// EDITION_UNKNOWN marks a bound that is not set, so {EDITION_2023} is a feature introduced in 2023
// and neither deprecated nor removed.
struct Window {
  Edition introduced;
  Edition deprecated = EDITION_UNKNOWN;
  Edition removed = EDITION_UNKNOWN;
};

// Writes into the field's options what the validation asks for: a target, the defaults in the
// given order, and the support window. Passing false for `with_target` leaves the targets to the
// caller, as AddFeatures does; without any target the definition would be refused.
void Define(FieldDescriptorProto* field, std::vector<Default> defaults, Window window,
            bool with_target = true) {
  FieldOptions* options = field->mutable_options();
  if (with_target) options->add_targets(FieldOptions::TARGET_TYPE_FIELD);
  for (const Default& d : defaults) {
    FieldOptions_EditionDefault* entry = options->add_edition_defaults();
    entry->set_edition(d.edition);
    entry->set_value(d.value);
  }
  FieldOptions_FeatureSupport* support = options->mutable_feature_support();
  support->set_edition_introduced(window.introduced);
  if (window.deprecated != EDITION_UNKNOWN) {
    support->set_edition_deprecated(window.deprecated);
    support->set_deprecation_warning("going away");
  }
  if (window.removed != EDITION_UNKNOWN) support->set_edition_removed(window.removed);
}

// Two standard features and one language feature, shaped like the kit's own, with a hook to
// break one definition per test case.
struct Features {
  const Descriptor* feature_set = nullptr;
  const FieldDescriptor* cpp = nullptr;
};

// Registers the two schemas and returns the descriptors looked up by name. `tweak` is a plain
// function pointer, so only lambdas without captures fit. The tweaks count on the order of the
// fields below: field 0 is field_presence, field 1 is enforce_naming_style.
Features Build(DescriptorPool* pool, void (*tweak)(DescriptorProto* set) = nullptr) {
  FileDescriptorProto features;
  features.set_name("features.schema");
  features.set_package("proto2");
  DescriptorProto* set = AddMessage(&features, "FeatureSet");
  AddEnumValues(set->add_enum_type(), "FieldPresence",
                {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}, {"IMPLICIT", 2}});
  AddEnumValues(set->add_enum_type(), "EnforceNamingStyle",
                {{"ENFORCE_NAMING_STYLE_UNKNOWN", 0}, {"STYLE2024", 1}, {"STYLE_LEGACY", 2}});
  Define(AddField(set, "field_presence", 1, FieldDescriptorProto::TYPE_ENUM,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.FieldPresence"),
         {{EDITION_LEGACY, "EXPLICIT"}, {EDITION_PROTO3, "IMPLICIT"}, {EDITION_2023, "EXPLICIT"}},
         {EDITION_2023});
  Define(AddField(set, "enforce_naming_style", 7, FieldDescriptorProto::TYPE_ENUM,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.EnforceNamingStyle"),
         {{EDITION_LEGACY, "STYLE_LEGACY"}, {EDITION_2024, "STYLE2024"}}, {EDITION_2024});
  AddRange(set, 1000, 10000);
  // Runs after the definitions are complete and before the pool builds from them. A changed schema
  // must still build, as the refusal is expected from CompileDefaults and not from BuildFile.
  if (tweak != nullptr) tweak(set);
  REQUIRE(pool->BuildFile(features) != nullptr);

  FileDescriptorProto cpp;
  cpp.set_name("cpp.schema");
  cpp.set_package("pb");
  // The dependency makes .proto2.FeatureSet visible to the extension; features.schema must
  // therefore be built first.
  cpp.add_dependency("features.schema");
  // Deprecated in the same edition as introduced: the compiler accepts equality here, and the
  // deprecation changes nothing in the table.
  Define(AddField(AddMessage(&cpp, "CppFeatures"), "legacy_closed_enum", 1,
                  FieldDescriptorProto::TYPE_BOOL),
         {{EDITION_LEGACY, "true"}, {EDITION_PROTO3, "false"}}, {EDITION_2023, EDITION_2023});
  AddExtension(cpp.add_extension(), "cpp", 1000, ".proto2.FeatureSet",
               FieldDescriptorProto::TYPE_MESSAGE, ".pb.CppFeatures");
  REQUIRE(pool->BuildFile(cpp) != nullptr);
  return {pool->FindMessageTypeByName("proto2.FeatureSet"), pool->FindExtensionByName("pb.cpp")};
}

TEST_CASE("defaults compile per edition into fixed and overridable features") {
  DescriptorPool pool;
  const Features features = Build(&pool);
  auto compiled = FeatureResolver::CompileDefaults(features.feature_set, {features.cpp},
                                                   EDITION_PROTO2, EDITION_2024);
  REQUIRE(compiled.ok());
  CHECK(compiled->minimum_edition() == EDITION_PROTO2);
  CHECK(compiled->maximum_edition() == EDITION_2024);
  // The editions merge from all three features: field_presence brings LEGACY, PROTO3 and 2023,
  // enforce_naming_style adds 2024, and legacy_closed_enum adds none.
  REQUIRE(compiled->defaults_size() == 4);
  const std::vector<Edition> editions = {EDITION_LEGACY, EDITION_PROTO3, EDITION_2023,
                                         EDITION_2024};
  for (int i = 0; i < 4; ++i) CHECK(compiled->defaults(i).edition() == editions[i]);

  // Before a feature is introduced its default is fixed; from then on files may change it.
  const auto& legacy = compiled->defaults(0);
  CHECK(legacy.fixed_features().field_presence() == FeatureSet::EXPLICIT);
  CHECK_FALSE(legacy.overridable_features().has_field_presence());
  CHECK(legacy.fixed_features().GetExtension(pb::cpp).legacy_closed_enum());
  // The extension is present in the overridable set though it holds no field, because the compiler
  // writes the message to both sets in each edition.
  CHECK(legacy.overridable_features().HasExtension(pb::cpp));
  CHECK_FALSE(legacy.overridable_features().GetExtension(pb::cpp).has_legacy_closed_enum());
  CHECK(compiled->defaults(1).fixed_features().field_presence() == FeatureSet::IMPLICIT);
  // In 2023 the two standard features part: field_presence has been introduced and is overridable,
  // while enforce_naming_style waits for 2024 with its LEGACY value.
  const auto& e2023 = compiled->defaults(2);
  CHECK(e2023.overridable_features().field_presence() == FeatureSet::EXPLICIT);
  CHECK(e2023.fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
  // No default is given for 2023, so the PROTO3 value false carries forward.
  CHECK_FALSE(e2023.overridable_features().GetExtension(pb::cpp).legacy_closed_enum());
  CHECK(compiled->defaults(3).overridable_features().enforce_naming_style() ==
        FeatureSet::STYLE2024);

  // With 2023 as maximum, the 2024 default and the 2024 introduction are both dropped from the
  // edition set, leaving three entries.
  auto to_2023 = FeatureResolver::CompileDefaults(features.feature_set, {features.cpp},
                                                  EDITION_PROTO2, EDITION_2023);
  REQUIRE(to_2023.ok());
  CHECK(to_2023->defaults_size() == 3);
  CHECK(to_2023->defaults(2).fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
}

// Runs a compile that must fail and returns its message. The code is checked here once for all
// callers, and REQUIRE_FALSE ends the case before an ok result is asked for an error text.
std::string Refusal(const Descriptor* feature_set, std::vector<const FieldDescriptor*> extensions,
                    Edition minimum = EDITION_PROTO2, Edition maximum = EDITION_2024) {
  auto compiled = FeatureResolver::CompileDefaults(feature_set, extensions, minimum, maximum);
  REQUIRE_FALSE(compiled.ok());
  CHECK(compiled.status().code() == KVTx_corex::StatusCode::kFailedPrecondition);
  return std::string(compiled.status().message());
}

TEST_CASE("definitions and ranges that cannot make a table are refused with their texts") {
  DescriptorPool pool;
  const Features features = Build(&pool);
  // This call is wrong twice; the range is reported because it is checked before the null feature
  // set.
  CHECK(Refusal(nullptr, {}, EDITION_2024, EDITION_2023) ==
        "Invalid edition range, edition 2024 is newer than edition 2023");
  CHECK(Refusal(nullptr, {}) ==
        "Unable to find definition of proto2.FeatureSet in descriptor pool.");
  CHECK(Refusal(features.feature_set, {nullptr}) == "Unknown extension of proto2.FeatureSet.");
  // The minimum is checked after validation and collection, so this call needs valid definitions
  // to get this far.
  CHECK(Refusal(features.feature_set, {features.cpp}, EDITION_1_TEST_ONLY) ==
        "Minimum edition 1_TEST_ONLY is earlier than the oldest valid edition LEGACY");

  struct Case {
    void (*tweak)(DescriptorProto* set);
    const char* text;
  };
  const Case cases[] = {
      {[](DescriptorProto* set) { set->mutable_field(0)->mutable_options()->clear_targets(); },
       "Feature field proto2.FeatureSet.field_presence has no target specified."},
      {[](DescriptorProto* set) {
         // Entry 1 is the 2024 default; moved to 2023 it lies before the introduction in 2024. The
         // LEGACY entry is not held against the window, because only defaults from 2023 on are.
         set->mutable_field(1)->mutable_options()->mutable_edition_defaults(1)->set_edition(
             EDITION_2023);
       },
       "Feature field proto2.FeatureSet.enforce_naming_style has a default specified for "
       "edition 2023, before it was introduced."},
      {[](DescriptorProto* set) {
         // The validation does not parse values, so this passes it and fails when the first entry,
         // LEGACY, is filled.
         set->mutable_field(0)->mutable_options()->mutable_edition_defaults(0)->set_value("NOPE");
       },
       "Parsing error in edition_defaults for feature field proto2.FeatureSet.field_presence. "
       "Could not parse: NOPE"},
      {[](DescriptorProto* set) {
         set->mutable_field(0)->set_label(FieldDescriptorProto::LABEL_REPEATED);
       },
       "Feature field proto2.FeatureSet.field_presence is an unsupported repeated field."},
      {[](DescriptorProto* set) {
         // The window becomes introduced 2024, removed 2023, with no deprecation, so the check of
         // deprecation against removal lets it through and the next one answers. The 2023 default
         // would fall outside the window too, but the window itself is validated first.
         set->mutable_field(0)->mutable_options()->mutable_feature_support()->set_edition_removed(
             EDITION_2023);
         set->mutable_field(0)
             ->mutable_options()
             ->mutable_feature_support()
             ->set_edition_introduced(EDITION_2024);
       },
       "Feature proto2.FeatureSet.field_presence was removed before it was introduced."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    // Each case needs a pool of its own, since the file and type names repeat.
    DescriptorPool broken_pool;
    const Features broken = Build(&broken_pool, c.tweak);
    CHECK(Refusal(broken.feature_set, {broken.cpp}) == c.text);
  }
}

TEST_CASE("of two defaults for one edition the later declared wins") {
  DescriptorPool pool;
  // The new entry follows the existing 2023 default, EXPLICIT, in declaration order. The
  // compiler's stable sort keeps that order and the last match is taken, giving IMPLICIT.
  const Features features = Build(&pool, [](DescriptorProto* set) {
    FieldOptions_EditionDefault* again =
        set->mutable_field(0)->mutable_options()->add_edition_defaults();
    again->set_edition(EDITION_2023);
    again->set_value("IMPLICIT");
  });
  auto compiled = FeatureResolver::CompileDefaults(features.feature_set, {features.cpp},
                                                   EDITION_PROTO2, EDITION_2024);
  REQUIRE(compiled.ok());
  CHECK(compiled->defaults(2).overridable_features().field_presence() == FeatureSet::IMPLICIT);
}

// The feature set and the language features as the descriptor schema declares them: every
// feature with its targets, edition defaults and support window.
struct FeatureDefinition {
  const char* name;
  // The field number ends up in the serialized table, so it must match the one in the built-in
  // record.
  int number;
  const char* enum_type;  // null for a bool
  std::vector<FieldOptions_OptionTargetType> targets;
  std::vector<Default> defaults;
  Window window;
};

void AddFeatures(DescriptorProto* message, const std::vector<FeatureDefinition>& definitions) {
  for (const FeatureDefinition& d : definitions) {
    FieldDescriptorProto* field =
        d.enum_type == nullptr
            ? AddField(message, d.name, d.number, FieldDescriptorProto::TYPE_BOOL)
            : AddField(message, d.name, d.number, FieldDescriptorProto::TYPE_ENUM,
                       FieldDescriptorProto::LABEL_OPTIONAL, d.enum_type);
    // Called without a target because the row lists its own; the default one would otherwise be
    // added to them.
    Define(field, d.defaults, d.window, /*with_target=*/false);
    for (FieldOptions_OptionTargetType target : d.targets) {
      field->mutable_options()->add_targets(target);
    }
    // Replaces the text that Define set. The compiler needs a warning to be present but does not
    // copy it into the table.
    if (d.window.deprecated != EDITION_UNKNOWN) {
      field->mutable_options()->mutable_feature_support()->set_deprecation_warning(
          "The legacy closed enum behavior in C++ is deprecated and is scheduled to be removed "
          "in edition 2025.  See the editions guide for more information.");
    }
  }
}

// Rebuilds the library's feature schema and its C++ extension for the comparison with the built-in
// record. Field numbers, enum values, defaults and introduction editions shape the compiled bytes;
// targets and warnings are needed for the validation but do not show in them.
Features BuildInternalFeatures(DescriptorPool* pool) {
  constexpr auto kField = FieldOptions::TARGET_TYPE_FIELD;
  constexpr auto kFile = FieldOptions::TARGET_TYPE_FILE;
  constexpr auto kMessage = FieldOptions::TARGET_TYPE_MESSAGE;
  constexpr auto kEnum = FieldOptions::TARGET_TYPE_ENUM;
  FileDescriptorProto schema;
  schema.set_name("descriptor.schema");
  schema.set_package("proto2");
  DescriptorProto* set = AddMessage(&schema, "FeatureSet");
  AddEnumValues(
      set->add_enum_type(), "FieldPresence",
      {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}, {"IMPLICIT", 2}, {"LEGACY_REQUIRED", 3}});
  AddEnumValues(set->add_enum_type(), "EnumType",
                {{"ENUM_TYPE_UNKNOWN", 0}, {"OPEN", 1}, {"CLOSED", 2}});
  AddEnumValues(set->add_enum_type(), "RepeatedFieldEncoding",
                {{"REPEATED_FIELD_ENCODING_UNKNOWN", 0}, {"PACKED", 1}, {"EXPANDED", 2}});
  AddEnumValues(set->add_enum_type(), "Utf8Validation",
                {{"UTF8_VALIDATION_UNKNOWN", 0}, {"UNVERIFIED", 1}, {"VERIFY", 2}, {"NONE", 3}});
  AddEnumValues(set->add_enum_type(), "MessageEncoding",
                {{"MESSAGE_ENCODING_UNKNOWN", 0}, {"LENGTH_PREFIXED", 1}, {"DELIMITED", 2}});
  AddEnumValues(set->add_enum_type(), "JsonFormat",
                {{"JSON_FORMAT_UNKNOWN", 0}, {"ALLOW", 1}, {"LEGACY_BEST_EFFORT", 2}});
  AddEnumValues(set->add_enum_type(), "EnforceNamingStyle",
                {{"ENFORCE_NAMING_STYLE_UNKNOWN", 0}, {"STYLE2024", 1}, {"STYLE_LEGACY", 2}});
  AddEnumValues(AddNested(set, "VisibilityFeature")->add_enum_type(), "DefaultSymbolVisibility",
                {{"DEFAULT_SYMBOL_VISIBILITY_UNKNOWN", 0},
                 {"EXPORT_ALL", 1},
                 {"EXPORT_TOP_LEVEL", 2},
                 {"LOCAL_ALL", 3},
                 {"STRICT", 4}});
  // A row reads name, number, enum type, targets, defaults, window. Values from before the
  // introduction still count: enum_type is CLOSED for LEGACY and OPEN for PROTO3, both fixed, and
  // OPEN carries on as overridable from 2023.
  AddFeatures(
      set,
      {
          {"field_presence",
           1,
           ".proto2.FeatureSet.FieldPresence",
           {kField, kFile},
           {{EDITION_LEGACY, "EXPLICIT"}, {EDITION_PROTO3, "IMPLICIT"}, {EDITION_2023, "EXPLICIT"}},
           {EDITION_2023}},
          {"enum_type",
           2,
           ".proto2.FeatureSet.EnumType",
           {kEnum, kFile},
           {{EDITION_LEGACY, "CLOSED"}, {EDITION_PROTO3, "OPEN"}},
           {EDITION_2023}},
          {"repeated_field_encoding",
           3,
           ".proto2.FeatureSet.RepeatedFieldEncoding",
           {kField, kFile},
           {{EDITION_LEGACY, "EXPANDED"}, {EDITION_PROTO3, "PACKED"}},
           {EDITION_2023}},
          {"utf8_validation",
           4,
           ".proto2.FeatureSet.Utf8Validation",
           {kField, kFile},
           {{EDITION_LEGACY, "NONE"}, {EDITION_PROTO3, "VERIFY"}},
           {EDITION_2023}},
          {"message_encoding",
           5,
           ".proto2.FeatureSet.MessageEncoding",
           {kField, kFile},
           {{EDITION_LEGACY, "LENGTH_PREFIXED"}},
           {EDITION_2023}},
          {"json_format",
           6,
           ".proto2.FeatureSet.JsonFormat",
           {kMessage, kEnum, kFile},
           {{EDITION_LEGACY, "LEGACY_BEST_EFFORT"}, {EDITION_PROTO3, "ALLOW"}},
           {EDITION_2023}},
          {"enforce_naming_style",
           7,
           ".proto2.FeatureSet.EnforceNamingStyle",
           {kFile, FieldOptions::TARGET_TYPE_EXTENSION_RANGE, kMessage, kField,
            FieldOptions::TARGET_TYPE_ONEOF, kEnum, FieldOptions::TARGET_TYPE_ENUM_ENTRY,
            FieldOptions::TARGET_TYPE_SERVICE, FieldOptions::TARGET_TYPE_METHOD},
           {{EDITION_LEGACY, "STYLE_LEGACY"}, {EDITION_2024, "STYLE2024"}},
           {EDITION_2024}},
          {"default_symbol_visibility",
           8,
           ".proto2.FeatureSet.VisibilityFeature.DefaultSymbolVisibility",
           {kFile},
           {{EDITION_LEGACY, "EXPORT_ALL"}, {EDITION_2024, "EXPORT_TOP_LEVEL"}},
           {EDITION_2024}},
      });
  set->add_reserved_range()->set_start(999);
  set->mutable_reserved_range(0)->set_end(1000);
  // Range ends are exclusive, so the three ranges adjoin and cover 1000 to 10000; the extension
  // below uses the first.
  AddRange(set, 1000, 9995);
  AddRange(set, 9995, 10000);
  AddRange(set, 10000, 10001);
  REQUIRE(pool->BuildFile(schema) != nullptr);

  FileDescriptorProto cpp;
  cpp.set_name("cpp_features.schema");
  cpp.set_package("pb");
  cpp.add_dependency("descriptor.schema");
  DescriptorProto* features = AddMessage(&cpp, "CppFeatures");
  AddEnumValues(
      features->add_enum_type(), "StringType",
      {{"STRING_TYPE_UNKNOWN", 0}, {"VIEW", 1}, {"CORD", 2}, {"STRING", 3}, {"STRING_PIECE", 4}});
  // string_type and enum_name_uses_string_view both change value in 2024 but differ in window: the
  // first is introduced in 2023, so its 2023 value STRING is overridable, while the second stays
  // fixed until 2024.
  AddFeatures(features, {
                            {"legacy_closed_enum",
                             1,
                             nullptr,
                             {kField, kFile},
                             {{EDITION_LEGACY, "true"}, {EDITION_PROTO3, "false"}},
                             {EDITION_2023, EDITION_2023}},
                            {"string_type",
                             2,
                             ".pb.CppFeatures.StringType",
                             {kField, kFile},
                             {{EDITION_LEGACY, "STRING"}, {EDITION_2024, "VIEW"}},
                             {EDITION_2023}},
                            {"enum_name_uses_string_view",
                             3,
                             nullptr,
                             {kEnum, kFile},
                             {{EDITION_LEGACY, "false"}, {EDITION_2024, "true"}},
                             {EDITION_2024}},
                        });
  AddExtension(cpp.add_extension(), "cpp", 1000, ".proto2.FeatureSet",
               FieldDescriptorProto::TYPE_MESSAGE, ".pb.CppFeatures");
  REQUIRE(pool->BuildFile(cpp) != nullptr);
  return {pool->FindMessageTypeByName("proto2.FeatureSet"), pool->FindExtensionByName("pb.cpp")};
}

TEST_CASE("the internal features compile to the built-in defaults") {
  DescriptorPool pool;
  const Features internal_features = BuildInternalFeatures(&pool);
  auto compiled = FeatureResolver::CompileDefaults(
      internal_features.feature_set, {internal_features.cpp}, EDITION_PROTO2, EDITION_2024);
  REQUIRE(compiled.ok());
  // Compared as bytes, so a changed default, field number or introduction edition above needs the
  // built-in record changed with it.
  CHECK(compiled->SerializeAsString() == internal::BuiltInFeatureSetDefaults());

  // Up to 2023 the features introduced in 2024 keep their legacy values, fixed.
  auto to_2023 = FeatureResolver::CompileDefaults(
      internal_features.feature_set, {internal_features.cpp}, EDITION_PROTO2, EDITION_2023);
  REQUIRE(to_2023.ok());
  REQUIRE(to_2023->defaults_size() == 3);
  const auto& last = to_2023->defaults(2);
  CHECK(last.edition() == EDITION_2023);
  CHECK(last.fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
  CHECK(last.fixed_features().default_symbol_visibility() ==
        FeatureSet::VisibilityFeature::EXPORT_ALL);
  // The value false is checked together with presence, since an absent bool would read as false as
  // well.
  CHECK_FALSE(last.fixed_features().GetExtension(pb::cpp).enum_name_uses_string_view());
  CHECK(last.fixed_features().GetExtension(pb::cpp).has_enum_name_uses_string_view());
  CHECK(last.overridable_features().GetExtension(pb::cpp).string_type() == pb::CppFeatures::STRING);
}

}  // namespace feature_defaults_compiler_test
}  // namespace KVTx_proto2
