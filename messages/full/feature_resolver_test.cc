/*
 * Builds feature resolvers for several editions and checks either the defaults they hold or the
 * exact refusal text. Good cases read the built-in defaults table; failing ones use editions
 * outside it or a small table that is damaged step by step. The last case merges a parent's and a
 * child's feature sets through a resolver. A result is tested with REQUIRE before it is
 * dereferenced, because CHECK would carry on after a failure.
 */
#include "messages/full/feature_resolver.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace feature_resolver_test {

using internal::BuiltInFeatureSetDefaultsRecord;

// Returns an owned string, so the text does not depend on the temporary result whose status is
// passed in.
std::string Message(const KVTx_corex::Status& status) {
  return std::string(status.message());
}

TEST_CASE("the built-in table gives each edition its entry") {
  const FeatureSetDefaults& table = BuiltInFeatureSetDefaultsRecord();
  auto proto2 = FeatureResolver::Create(EDITION_PROTO2, table);
  REQUIRE(proto2.ok());
  CHECK(proto2->defaults().enum_type() == FeatureSet::CLOSED);
  CHECK(proto2->defaults().repeated_field_encoding() == FeatureSet::EXPANDED);
  CHECK(proto2->defaults().utf8_validation() == FeatureSet::NONE);
  auto proto3 = FeatureResolver::Create(EDITION_PROTO3, table);
  REQUIRE(proto3.ok());
  CHECK(proto3->defaults().field_presence() == FeatureSet::IMPLICIT);
  auto e2024 = FeatureResolver::Create(EDITION_2024, table);
  REQUIRE(e2024.ok());
  CHECK(e2024->defaults().enforce_naming_style() == FeatureSet::STYLE2024);
}

TEST_CASE("editions outside the table and broken tables are refused with their texts") {
  const FeatureSetDefaults& table = BuiltInFeatureSetDefaultsRecord();
  CHECK(Message(FeatureResolver::Create(EDITION_LEGACY, table).status()) ==
        "Edition LEGACY is earlier than the minimum supported edition PROTO2");
  // The cast gives a value with no enum name, so the expected text has two spaces where the name
  // would stand.
  CHECK(Message(FeatureResolver::Create(static_cast<Edition>(1002), table).status()) ==
        "Edition  is later than the maximum supported edition 2024");

  // Minimum and maximum are both 2023, so the range check passes and the entries themselves are
  // what gets refused. They share one edition, and equal is not strictly increasing.
  FeatureSetDefaults twice;
  twice.set_minimum_edition(EDITION_2023);
  twice.set_maximum_edition(EDITION_2023);
  for (int i = 0; i < 2; ++i) {
    auto* entry = twice.add_defaults();
    entry->set_edition(EDITION_2023);
    *entry->mutable_fixed_features() = table.defaults(0).fixed_features();
  }
  CHECK(Message(FeatureResolver::Create(EDITION_2023, twice).status()) ==
        "Feature set defaults are not strictly increasing.  Edition 2023 is greater than or "
        "equal to edition 2023.");
  // Dropping the duplicate removes the ordering error; otherwise it could be reported in place of
  // the cleared feature.
  twice.mutable_defaults()->RemoveLast();
  twice.mutable_defaults(0)->mutable_fixed_features()->clear_json_format();
  CHECK(Message(FeatureResolver::Create(EDITION_2023, twice).status()) ==
        "Feature field `json_format` must resolve to a known value, found JSON_FORMAT_UNKNOWN");
  // json_format is still cleared here, so this also shows that the invalid edition is reported
  // ahead of the unresolved feature.
  twice.mutable_defaults(0)->set_edition(EDITION_UNKNOWN);
  CHECK(Message(FeatureResolver::Create(EDITION_2023, twice).status()) ==
        "Invalid edition UNKNOWN specified.");

  CHECK(Message(
            internal::GetEditionFeatureSetDefaults(EDITION_2023, FeatureSetDefaults()).status()) ==
        "No valid default found for edition 2023");
}

TEST_CASE("a child's features win over its parent's, and unset ones come from the edition") {
  auto resolver = FeatureResolver::Create(EDITION_2023, BuiltInFeatureSetDefaultsRecord());
  REQUIRE(resolver.ok());
  // enum_type is set on both sides, json_format on the parent alone and field_presence on neither,
  // so the three checks below cover child, parent and edition default in turn.
  FeatureSet parent;
  parent.set_enum_type(FeatureSet::OPEN);
  parent.set_json_format(FeatureSet::LEGACY_BEST_EFFORT);
  FeatureSet child;
  child.set_enum_type(FeatureSet::CLOSED);
  auto merged = resolver->MergeFeatures(parent, child);
  REQUIRE(merged.ok());
  CHECK(merged->enum_type() == FeatureSet::CLOSED);
  CHECK(merged->json_format() == FeatureSet::LEGACY_BEST_EFFORT);
  CHECK(merged->field_presence() == resolver->defaults().field_presence());
}

}  // namespace feature_resolver_test
}  // namespace KVTx_proto2
