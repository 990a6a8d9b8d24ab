/*
 * Pins down how versions are parsed, compared, packed and tested against an upgrade boundary.
 * Parsing and boundary checks run over tables of cases, and the versions are made from text
 * through versionWithString, so each test depends on the parser as well.
 */
#include "sdk/resources/KVTVersion.h"

#include <doctest/doctest.h>

#include <array>
#include <optional>
#include <string_view>

namespace {

// Gathers the components through the public accessor, so that one comparison covers all four.
std::array<int64_t, 4> Components(const KVTVersion& v) {
  return {v.componentAtIndex(0), v.componentAtIndex(1), v.componentAtIndex(2),
          v.componentAtIndex(3)};
}

}  // namespace

TEST_CASE("versions read up to four components and stop at the first that is not there") {
  struct Case {
    std::optional<std::string_view> text;
    std::array<int64_t, 4> components;
  };
  // The rows cover missing components, null text, an unreadable component at the start or later,
  // and a fifth component, which is ignored.
  const Case cases[] = {
      {"2.3", {2, 3, 0, 0}},        {"2.3.x", {2, 3, 0, 0}},     {"", {0, 0, 0, 0}},
      {std::nullopt, {0, 0, 0, 0}}, {"10.1.2.3", {10, 1, 2, 3}}, {"4", {4, 0, 0, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},  {"x.1", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text.value_or("(null)"));
    CHECK(Components(*KVTVersion::versionWithString(c.text)) == c.components);
  }
  CHECK(KVTVersion::versionWithString("4")->stringValue() == "4.0.0.0");
  // Parsing again starts from zero.
  auto v = KVTVersion::versionWithString("9.9.9.9");
  v->setWithVersionString("1");
  CHECK(v->stringValue() == "1.0.0.0");
}

TEST_CASE("versions compare component by component up to the count asked") {
  auto a = KVTVersion::versionWithString("1.2.3.4");
  // The third component decides, as a number: 3 is below 10, though as text "10" would sort before
  // "3". The fourth, 4 against 0, is never reached.
  auto b = KVTVersion::versionWithString("1.2.10.0");
  CHECK(a->compare(*b) == KVTVersion::kOrderedAscending);
  CHECK(b->compare(*a) == KVTVersion::kOrderedDescending);
  // Equal here because only 1.2 is compared on both sides.
  CHECK(a->compareMajorMinor(*b) == KVTVersion::kOrderedSame);
  CHECK(a->compareMajor(*KVTVersion::versionWithString("2")) == KVTVersion::kOrderedAscending);
  CHECK(a->isEqual(KVTVersion::versionWithString("1.2.3.4").get()));
  CHECK_FALSE(a->isEqual(b.get()));
  CHECK(a->hash() == KVTVersion::versionWithString("1.2.3.4")->hash());
}

TEST_CASE("the packed form keeps the low byte of each component below the major") {
  // 5 * 16777216 + 1 * 65536 + 2 * 256 + 3 = 83952131.
  CHECK(KVTVersion::versionWithString("5.1.2.3")->int32Value() == 83952131);
  // 300 keeps only its low byte, 44, and does not carry into the major: 16777216 + 44 * 65536 =
  // 19660800.
  CHECK(KVTVersion::versionWithString("1.300.0.0")->int32Value() == 19660800);
}

TEST_CASE("an upgrade crosses a boundary when prior < boundary <= current") {
  auto v = [](std::string_view text) { return KVTVersion::versionWithString(text); };
  struct Case {
    std::string_view boundary, prior, current;
    bool crossed;
  };
  // Both ends of the range are covered: arriving exactly at the boundary counts, starting from it
  // does not. The last row lies within the range, yet its boundary has major 0 and so is not
  // crossed.
  const Case cases[] = {
      {"3.0.0.0", "2.9.0.0", "3.0.0.0", true},  {"3.0.0.0", "3.0.0.0", "3.1.0.0", false},
      {"3.0.0.0", "2.9.0.0", "2.9.5.0", false}, {"3.0.0.0", "1.0.0.0", "25.38.0", true},
      {"0.5.0.0", "0.1.0.0", "9.0.0.0", false},
  };
  for (const Case& c : cases) {
    // The captured values name the failing row, since every row shares one CHECK.
    CAPTURE(c.boundary);
    CAPTURE(c.prior);
    CAPTURE(c.current);
    CHECK(v(c.current)->didCrossBoundaryVersion(*v(c.boundary), *v(c.prior)) == c.crossed);
  }
}
