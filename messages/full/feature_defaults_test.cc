/*
 * Pins the built-in feature defaults table from two sides: byte for byte against a hex dump kept
 * in the test data, and field by field after parsing. The byte comparison shows that the table
 * moved at all; the parsed checks show which edition's entry, and which half of it, holds a value.
 */
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.schema.h"
#include "messages/full/feature_defaults.h"

#include <doctest/doctest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace KVTx_proto2 {
namespace {

// The bytes that testdata/make_feature_defaults.py encoded from the feature tables.
std::string OracleBytes() {
  // A file that can't be opened gives no lines, so the result is empty and the size check in the
  // first test stops it.
  std::ifstream in(std::string(KVT_MESSAGES_TESTDATA) + "/feature_defaults.hex");
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream hex(line);
    // Reading into an unsigned rather than a char makes the stream parse "0a" as the number 10
    // instead of taking a single character.
    unsigned byte;
    while (hex >> std::hex >> byte) out.push_back(static_cast<char>(byte));
  }
  return out;
}

TEST_CASE("the built-in feature defaults are the bytes the feature tables encode to") {
  const std::string oracle = OracleBytes();
  REQUIRE(oracle.size() == 154);
  CHECK(std::string(internal::BuiltInFeatureSetDefaults()) == oracle);
}

TEST_CASE("the built-in feature defaults parse into four entries and reserialise identically") {
  FeatureSetDefaults defaults;
  REQUIRE(defaults.ParseFromString(internal::BuiltInFeatureSetDefaults()));
  CHECK(defaults.minimum_edition() == EDITION_PROTO2);
  CHECK(defaults.maximum_edition() == EDITION_2024);
  // Must hold before the loop and the checks below index entries 0 to 3.
  REQUIRE(defaults.defaults_size() == 4);
  const Edition editions[] = {EDITION_LEGACY, EDITION_PROTO3, EDITION_2023, EDITION_2024};
  for (int i = 0; i < 4; ++i) CHECK(defaults.defaults(i).edition() == editions[i]);

  // Spot checks of the split between fixed and overridable features.
  const auto& legacy = defaults.defaults(0);
  CHECK(legacy.fixed_features().enum_type() == FeatureSet::CLOSED);
  CHECK(legacy.fixed_features().GetExtension(pb::cpp).legacy_closed_enum());
  CHECK(legacy.overridable_features().HasExtension(pb::cpp));
  CHECK_FALSE(legacy.overridable_features().has_field_presence());
  const auto& e2023 = defaults.defaults(2);
  CHECK(e2023.overridable_features().field_presence() == FeatureSet::EXPLICIT);
  CHECK_FALSE(e2023.overridable_features().has_enforce_naming_style());
  CHECK(e2023.fixed_features().enforce_naming_style() == FeatureSet::STYLE_LEGACY);
  CHECK(defaults.defaults(3).overridable_features().GetExtension(pb::cpp).string_type() ==
        pb::CppFeatures::VIEW);
  // Empty unknown fields mean the parser recognised what it read; for the legacy entry this covers
  // the C++ extension inside its fixed features too.
  CHECK(defaults.unknown_fields().empty());
  CHECK(legacy.fixed_features().unknown_fields().empty());

  CHECK(defaults.SerializeAsString() == std::string(internal::BuiltInFeatureSetDefaults()));
}

}  // namespace
}  // namespace KVTx_proto2
