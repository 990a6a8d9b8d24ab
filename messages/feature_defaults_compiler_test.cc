/*
 * Builds small feature definitions in a pool and checks what FeatureResolver::CompileDefaults
 * makes of them. Build assembles two schema files through Define, lets an optional hook change the
 * first one, and returns the descriptors that the cases pass on to CompileDefaults. One case reads
 * the resulting table row by row, another sends broken definitions and bad ranges through Refusal
 * and compares the message texts, and the last settles a tie between defaults. The descriptors
 * belong to the pool, so a pool has to live as long as they are used.
 */
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.h"
#include "messages/descriptor.schema.h"
#include "messages/descriptor_test_records_for_test.h"
#include "messages/feature_resolver.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace feature_defaults_compiler_test {

using namespace test_records;

// One edition_defaults entry. The value, given as text, holds from its edition onward until an
// entry for a later edition takes over.
struct Default {
  Edition edition;
  const char* value;
};

// The editions that bound a feature's life. EDITION_UNKNOWN means that a bound is absent, so
// {EDITION_2023} is a feature introduced in 2023 and neither deprecated nor removed.
struct Window {
  Edition introduced;
  Edition deprecated = EDITION_UNKNOWN;
  Edition removed = EDITION_UNKNOWN;
};

// Writes the defaults and the window into the field's options, where CompileDefaults finds them.
// Entries keep the order given, so a hook can address them by index: entry 1 of
// enforce_naming_style is the one for 2024.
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
  // An absent bound stays unset in the record instead of being written as EDITION_UNKNOWN, and the
  // warning text goes in only together with a deprecation edition.
  if (window.deprecated != EDITION_UNKNOWN) {
    support->set_edition_deprecated(window.deprecated);
    support->set_deprecation_warning("going away");
  }
  if (window.removed != EDITION_UNKNOWN) support->set_edition_removed(window.removed);
}

// Two standard features and one language feature, shaped like the kit's own, with a hook to
// break one definition per test case.
struct Features {
  // Both descriptors are owned by the pool given to Build and dangle once it is destroyed.
  const Descriptor* feature_set = nullptr;
  const FieldDescriptor* cpp = nullptr;
};

// Builds features.schema before cpp.schema, because the second file depends on the first and
// extends its message. The hook sees the finished FeatureSet record just before it is built, with
// field_presence as field 0 and enforce_naming_style as field 1. It must leave a file that the
// pool still accepts: a failed build stops the test at the REQUIRE, before CompileDefaults is
// reached.
Features Build(DescriptorPool* pool, void (*tweak)(DescriptorProto* set) = nullptr) {
  FileDescriptorProto features;
  features.set_name("features.schema");
  features.set_package("proto2");
  DescriptorProto* set = AddMessage(&features, "FeatureSet");
  AddEnumValues(set->add_enum_type(), "FieldPresence",
                {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}, {"IMPLICIT", 2}});
  AddEnumValues(set->add_enum_type(), "EnforceNamingStyle",
                {{"ENFORCE_NAMING_STYLE_UNKNOWN", 0}, {"STYLE2024", 1}, {"STYLE_LEGACY", 2}});
  // Introduced in 2023 yet given defaults for LEGACY and PROTO3 as well: those two say how older
  // files behave, and they come out as fixed features that such files cannot change.
  Define(AddField(set, "field_presence", 1, FieldDescriptorProto::TYPE_ENUM,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.FieldPresence"),
         {{EDITION_LEGACY, "EXPLICIT"}, {EDITION_PROTO3, "IMPLICIT"}, {EDITION_2023, "EXPLICIT"}},
         {EDITION_2023});
  Define(AddField(set, "enforce_naming_style", 7, FieldDescriptorProto::TYPE_ENUM,
                  FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.EnforceNamingStyle"),
         {{EDITION_LEGACY, "STYLE_LEGACY"}, {EDITION_2024, "STYLE2024"}}, {EDITION_2024});
  // The range has to take in 1000, the number under which cpp.schema extends this message.
  AddRange(set, 1000, 10000);
  if (tweak != nullptr) tweak(set);
  REQUIRE(pool->BuildFile(features) != nullptr);

  FileDescriptorProto cpp;
  cpp.set_name("cpp.schema");
  cpp.set_package("pb");
  cpp.add_dependency("features.schema");
  // Introduced and deprecated in the same edition. There is no entry for 2023, so the PROTO3 value
  // false carries over into it.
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
  // The rows are the distinct editions that the definitions mention: LEGACY, PROTO3, 2023 and
  // 2024. The minimum asked for, PROTO2, gets no row of its own.
  REQUIRE(compiled->defaults_size() == 4);
  const std::vector<Edition> editions = {EDITION_LEGACY, EDITION_PROTO3, EDITION_2023,
                                         EDITION_2024};
  for (int i = 0; i < 4; ++i) CHECK(compiled->defaults(i).edition() == editions[i]);

  // Before a feature is introduced its default is fixed; from then on files may change it.
  const auto& legacy = compiled->defaults(0);
  CHECK(legacy.fixed_features().field_presence() == FeatureSet::EXPLICIT);
  CHECK_FALSE(legacy.overridable_features().has_field_presence());
  CHECK(legacy.fixed_features().GetExtension(pb::cpp).legacy_closed_enum());
  // The extension is present on the overridable side although its one field is not set there, so
  // its presence alone does not mean that something may be overridden.
  CHECK(legacy.overridable_features().HasExtension(pb::cpp));
  CHECK_FALSE(legacy.overridable_features().GetExtension(pb::cpp).has_legacy_closed_enum());
  CHECK(compiled->defaults(1).fixed_features().field_presence() == FeatureSet::IMPLICIT);
  // In 2023 field_presence has just become overridable, while enforce_naming_style, introduced in
  // 2024, is still fixed at its LEGACY default.
  const auto& e2023 = compiled->defaults(2);
  CHECK(e2023.overridable_features().field_presence() == FeatureSet::EXPLICIT);
  CHECK(e2023.fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
  CHECK_FALSE(e2023.overridable_features().GetExtension(pb::cpp).legacy_closed_enum());
  CHECK(compiled->defaults(3).overridable_features().enforce_naming_style() ==
        FeatureSet::STYLE2024);

  // Lowering the maximum to 2023 drops the 2024 row, so three rows remain, and STYLE2024 appears
  // in none of them.
  auto to_2023 = FeatureResolver::CompileDefaults(features.feature_set, {features.cpp},
                                                  EDITION_PROTO2, EDITION_2023);
  REQUIRE(to_2023.ok());
  CHECK(to_2023->defaults_size() == 3);
  CHECK(to_2023->defaults(2).fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
}

// Expects CompileDefaults to fail and returns its message for the caller to compare. The
// REQUIRE_FALSE stands first because a result that succeeded has no refusal to read.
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
  // The range is judged before the feature set: the set is null here too, yet the message is about
  // the range.
  CHECK(Refusal(nullptr, {}, EDITION_2024, EDITION_2023) ==
        "Invalid edition range, edition 2024 is newer than edition 2023");
  CHECK(Refusal(nullptr, {}) ==
        "Unable to find definition of proto2.FeatureSet in descriptor pool.");
  CHECK(Refusal(features.feature_set, {nullptr}) == "Unknown extension of proto2.FeatureSet.");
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
         // Entry 1 is the 2024 default. Moved to 2023 it lies between the LEGACY entry, which is
         // allowed, and the introduction in 2024, so it is refused.
         set->mutable_field(1)->mutable_options()->mutable_edition_defaults(1)->set_edition(
             EDITION_2023);
       },
       "Feature field proto2.FeatureSet.enforce_naming_style has a default specified for "
       "edition 2023, before it was introduced."},
      {[](DescriptorProto* set) {
         set->mutable_field(0)->mutable_options()->mutable_edition_defaults(0)->set_value("NOPE");
       },
       "Parsing error in edition_defaults for feature field proto2.FeatureSet.field_presence. "
       "Could not parse: NOPE"},
      {[](DescriptorProto* set) {
         set->mutable_field(0)->set_label(FieldDescriptorProto::LABEL_REPEATED);
       },
       "Feature field proto2.FeatureSet.field_presence is an unsupported repeated field."},
      {[](DescriptorProto* set) {
         // The window now ends in 2023 and starts in 2024. The 2023 default is also too early for
         // the new start, but the expected text shows that the reversed window is what gets
         // reported.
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
    // Each case needs a pool of its own, because Build uses the same file names every time and a
    // pool does not take a second, different file under a name it already holds.
    DescriptorPool broken_pool;
    const Features broken = Build(&broken_pool, c.tweak);
    CHECK(Refusal(broken.feature_set, {broken.cpp}) == c.text);
  }
}

TEST_CASE("of two defaults for one edition the later declared wins") {
  DescriptorPool pool;
  const Features features = Build(&pool, [](DescriptorProto* set) {
    // The new entry stands behind the EXPLICIT one that Define wrote for 2023, so an IMPLICIT
    // result shows that the place in the list decides between equal editions.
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

}  // namespace feature_defaults_compiler_test
}  // namespace KVTx_proto2
