/*
 * Checks FeatureResolver::ValidateFeatureLifetimes, which holds the features that are set against
 * the editions in which they may be used. BuildFeatures puts a feature set with lifetimes into a
 * pool, Features decodes hand-written wire bytes into a compiled FeatureSet, and a table pairs
 * each edition and byte string with the exact errors and warnings expected. The lifetimes come
 * from the pool's descriptor, so the pool must outlive the calls.
 */
#include "messages/descriptor.h"
#include "messages/descriptor.schema.h"
#include "messages/descriptor_test_records_for_test.h"
#include "messages/feature_resolver.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace feature_lifetimes_test {

using namespace test_records;
using Strings = std::vector<std::string>;

// The feature set and one language feature as a pool sees them, with their lifetimes.
const Descriptor* BuildFeatures(DescriptorPool* pool) {
  FileDescriptorProto features;
  features.set_name("features.schema");
  features.set_package("proto2");
  DescriptorProto* set = AddMessage(&features, "FeatureSet");
  EnumDescriptorProto* presence = AddEnumValues(set->add_enum_type(), "FieldPresence",
                                                {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}});
  // This lifetime sits on the enum value and not on the field. EXPLICIT ends in 2024 while
  // field_presence itself goes on, so in 2024 it is the value that gets refused, under its own
  // name.
  EnumValueOptions* explicit_options = presence->mutable_value(1)->mutable_options();
  explicit_options->mutable_feature_support()->set_edition_introduced(EDITION_2023);
  explicit_options->mutable_feature_support()->set_edition_removed(EDITION_2024);
  AddEnumValues(set->add_enum_type(), "EnforceNamingStyle",
                {{"ENFORCE_NAMING_STYLE_UNKNOWN", 0}, {"STYLE2024", 1}});
  AddField(set, "field_presence", 1, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.FieldPresence")
      ->mutable_options()
      ->mutable_feature_support()
      ->set_edition_introduced(EDITION_2023);
  AddField(set, "enforce_naming_style", 7, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.EnforceNamingStyle")
      ->mutable_options()
      ->mutable_feature_support()
      ->set_edition_introduced(EDITION_2024);
  AddRange(set, 1000, 10000);
  REQUIRE(pool->BuildFile(features) != nullptr);

  FileDescriptorProto cpp;
  cpp.set_name("cpp.schema");
  cpp.set_package("pb");
  cpp.add_dependency("features.schema");
  FieldOptions_FeatureSupport* support =
      AddField(AddMessage(&cpp, "CppFeatures"), "legacy_closed_enum", 1,
               FieldDescriptorProto::TYPE_BOOL)
          ->mutable_options()
          ->mutable_feature_support();
  // Deprecated from the edition that introduces it, so setting it in 2023 is allowed but gives a
  // warning, which ends with the text set here.
  support->set_edition_introduced(EDITION_2023);
  support->set_edition_deprecated(EDITION_2023);
  support->set_deprecation_warning("Closed enums are going away.");
  AddExtension(cpp.add_extension(), "cpp", 1000, ".proto2.FeatureSet",
               FieldDescriptorProto::TYPE_MESSAGE, ".pb.CppFeatures");
  REQUIRE(pool->BuildFile(cpp) != nullptr);
  return pool->FindMessageTypeByName("proto2.FeatureSet");
}

// Takes wire bytes, so a case can also hold a number that the enum does not name, such as 9 for
// field_presence.
FeatureSet Features(const std::string& bytes) {
  FeatureSet set;
  REQUIRE(set.MergeFromString(bytes));
  return set;
}

TEST_CASE("features set outside their editions give errors, deprecated ones warnings") {
  DescriptorPool pool;
  const Descriptor* descriptor = BuildFeatures(&pool);
  REQUIRE(descriptor != nullptr);
  struct Case {
    Edition edition;
    std::string bytes;
    Strings errors;
    Strings warnings;
  };
  // A tag is the field number times 8 plus the wire type. 0x38 is 7 * 8 + 0, enforce_naming_style
  // as a varint, and 0x08 is field 1, field_presence. The bytes c2 3e make 66 + 62 * 128 = 8002 =
  // 1000 * 8 + 2, the cpp extension with a length; its two bytes 08 01 set legacy_closed_enum to
  // true.
  const Case cases[] = {
      {EDITION_2023,
       std::string("\x38\x01", 2),
       {"Feature proto2.FeatureSet.enforce_naming_style wasn't introduced until edition 2024 and "
        "can't be used in edition 2023"},
       {}},
      {EDITION_2024, std::string("\x38\x01", 2), {}, {}},
      {EDITION_2023,
       std::string("\xc2\x3e\x02\x08\x01", 5),
       {},
       {"Feature pb.CppFeatures.legacy_closed_enum has been deprecated in edition 2023: Closed "
        "enums are going away."}},
      {EDITION_2024,
       std::string("\x08\x01", 2),
       {"Feature proto2.FeatureSet.EXPLICIT has been removed in edition 2024 and can't be used "
        "in edition 2024"},
       {}},
      {EDITION_2023,
       std::string("\x08\x09", 2),
       {"Feature proto2.FeatureSet.field_presence has no known value 9"},
       {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes.size());
    const FeatureResolver::ValidationResults results =
        FeatureResolver::ValidateFeatureLifetimes(c.edition, Features(c.bytes), descriptor);
    // Whole lists are compared, so a surplus message fails the case just as a missing one does.
    CHECK(results.errors == c.errors);
    CHECK(results.warnings == c.warnings);
  }
  // Without a descriptor there are no lifetimes to hold the features against, so the setting that
  // gave an error in 2023 above gives none here.
  CHECK(FeatureResolver::ValidateFeatureLifetimes(EDITION_2023, Features("\x38\x01"), nullptr)
            .errors.empty());
}

}  // namespace feature_lifetimes_test
}  // namespace KVTx_proto2
