/*
 * Checks style references on their own and against a small unpacked style table. One table-driven
 * case runs each kind of reference through validity, default test, hash and resolution; a second
 * covers copies and equality.
 */
#include "model/style/KVTLazyMultiZoomStyleTable.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/testdata/style_tables_for_test.h"

#include <doctest/doctest.h>

namespace kvt_model_feature_style_test {

// The format-0 fixture: id 9 has styles, id 8 cannot be unpacked, named style 3 is id 9.
std::shared_ptr<KVTStyleTable> FixtureTable() {
  std::optional<platform::foundation::Error> error;
  auto lazy =
      KVTLazyMultiZoomStyleTable::tableFromData(kvt_style_tables_for_test::kFormat0, 0, &error);
  // Stops the test here if unpacking fails, since the cases need a table to ask.
  REQUIRE(lazy != nullptr);
  return KVTStyleTable::initWithLazyStyleTable(lazy, 8, nullptr, nullptr, nullptr, std::nullopt);
}

TEST_CASE("style references: validity, default, hash and resolution through a table") {
  const auto table = FixtureTable();
  const StyleID nine{9}, eight{8};
  const StyleIndex zero{0};
  struct Case {
    const char* what;
    std::shared_ptr<KVTModelFeatureStyle> style;
    bool valid, is_default, valid_with_table;
    uint64_t hash;
    int64_t resolved;
  };
  // The hashes are written as sums to show their parts: 392 is 399 - 7, the share of a missing
  // index, and 391 also takes off 1 for a missing id. Named style 3 adds 49 * 3 = 147, giving 538.
  const Case cases[] = {
      {"invalid", KVTModelFeatureStyle::invalidStyle(), false, false, false, 391, -1},
      {"default", KVTModelFeatureStyle::defaultStyle(), true, true, false, 392, 0},
      {"by id", KVTModelFeatureStyle::styleWithStyleID(&nine), true, false, true, 9 + 392, 9},
      {"by id without styles", KVTModelFeatureStyle::styleWithStyleID(&eight), true, false, false,
       8 + 392, 8},
      {"by index 0", KVTModelFeatureStyle::styleWithStyleIndex(&zero), true, false, false, 398, -1},
      {"named style 3 is id 9", KVTModelFeatureStyle::styleWithNamedStyle(3), true, false, true,
       391 + 49 * 3, 9},
      {"named style ignores its own id",
       KVTModelFeatureStyle::initWithStyleID(eight, StyleIndex{-1}, 3), true, false, true,
       8 + 7 * -1 + 49 * 3 + 399, 9},
  };
  for (const Case& c : cases) {
    // Names the failing row in the report, as the checks share the same lines.
    CAPTURE(c.what);
    CHECK(c.style->isValid() == c.valid);
    CHECK(c.style->isDefault() == c.is_default);
    // The default style is valid but has no styles in this table, so this result must differ from
    // isValid for it.
    CHECK(c.style->isValidWithStyleTable(table.get()) == c.valid_with_table);
    CHECK(c.style->hash() == c.hash);
    CHECK(c.style->resolvedStyleIDWithStyleTable(table.get()).value == c.resolved);
  }
  CHECK(KVTModelFeatureStyle::styleWithNamedStyle(3)->legendNamedStyle() == 3);
  // A named style cannot be resolved without a table, so the result is the invalid id and not an
  // error.
  CHECK(
      KVTModelFeatureStyle::styleWithNamedStyle(3)->resolvedStyleIDWithStyleTable(nullptr).value ==
      -1);
}

TEST_CASE("style references: copies are equal, other classes and absent ones are not") {
  const StyleID nine{9};
  const auto style = KVTModelFeatureStyle::styleWithStyleID(&nine);
  const auto copy = style->copy();
  // Compares the pointers: copy must return a distinct object, so the equality checks below cannot
  // pass by identity.
  CHECK(copy != style);
  CHECK(copy->isEqual(style.get()));
  CHECK(copy->isEqualToModelFeatureStyle(style.get()));
  CHECK(copy->hash() == style->hash());

  const auto plain = std::make_shared<platform::foundation::Object>();
  CHECK_FALSE(style->isEqual(plain.get()));
  CHECK_FALSE(style->isEqual(nullptr));
  CHECK_FALSE(style->isEqualToModelFeatureStyle(nullptr));
  // The same number 9 as an index and as an id must not be equal, which shows that the members are
  // compared separately.
  const StyleIndex nine_index{9};
  CHECK_FALSE(style->isEqual(KVTModelFeatureStyle::styleWithStyleIndex(&nine_index).get()));
}

}  // namespace kvt_model_feature_style_test
