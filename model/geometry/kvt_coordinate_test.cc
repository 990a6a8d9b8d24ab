/*
 * Checks the coordinate functions at their edges: invalid markers, NaN, tolerances, saturation,
 * the antimeridian and malformed text. Cases with many inputs run from local tables, and CAPTURE
 * names the failing row. Only the text-form case touches shared state: it installs a report hook
 * that writes to last_report, and removes the hook before it looks at the result.
 */
#include "base/report_error.h"
#include "model/geometry/kvt_coordinate.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr KVTCoordinate kInvalid = kKVTCoordinateInvalid;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_CASE("measures of two coordinates: 0 when both are invalid, NaN when one is") {
  const KVTCoordinate valid = {10, 20};
  CHECK(KVTCoordinatesFastDistanceSquared(kInvalid, kInvalid) == 0);
  CHECK(KVTCoordinatesDistance(kInvalid, kInvalid) == 0);
  CHECK(KVTCoordinatesInitialBearing(kInvalid, kInvalid) == 0);
  CHECK(std::isnan(KVTCoordinatesFastDistanceSquared(valid, kInvalid)));
  CHECK(std::isnan(KVTCoordinatesDistance(kInvalid, valid)));
  // Only the latitude is the marker here, which must already make the coordinate invalid.
  CHECK(std::isnan(KVTCoordinatesInitialBearing(valid, {kInvalid.latitude, 0})));
}

TEST_CASE("distances and bearings on the sphere") {
  // One degree of the equator is 6371010 * pi / 180 m.
  const double degree = 6371010 * 3.141592653589793 / 180;
  CHECK(KVTCoordinatesDistance({0, 0}, {0, 1}) == doctest::Approx(degree));
  // A step along the meridian has no longitude part, so the cosine factor drops out and the plain
  // square of one degree remains.
  CHECK(KVTCoordinatesFastDistanceSquared({0, 0}, {1, 0}) == doctest::Approx(degree * degree));
  // Across the antimeridian the fast distance takes the short way.
  CHECK(KVTCoordinatesFastDistanceSquared({0, 179}, {0, -179}) ==
        doctest::Approx(4 * degree * degree));
  // Due east is a quarter turn from north, and the result is in radians.
  CHECK(KVTCoordinatesInitialBearing({0, 0}, {0, 1}) == doctest::Approx(3.141592653589793 / 2));
}

TEST_CASE("closeness and equality of coordinates") {
  struct Case {
    KVTCoordinate a, b;
    // The two answers differ only in the row where both coordinates are invalid.
    bool equal, valid_and_equal;
  };
  // The second row sits exactly on the 2e-6 tolerance and the third just above it, which pins the
  // bound as inclusive. In the last row NaN counts as valid, yet is not equal to itself.
  const Case cases[] = {
      {kInvalid, kInvalid, true, false},      {{0, 5}, {0.000002, 5}, true, true},
      {{0, 5}, {0.0000021, 5}, false, false}, {{0, 5}, kInvalid, false, false},
      {kInvalid, {0, 5}, false, false},       {{kNaN, 0}, {kNaN, 0}, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.a.latitude);
    CAPTURE(c.b.latitude);
    CHECK(KVTCoordinatesAreEqual(c.a, c.b) == c.equal);
    CHECK(KVTCoordinatesAreValidAndEqual(c.a, c.b) == c.valid_and_equal);
  }
  // Both differences are exactly 0.5 in binary, so rounding cannot blur the inclusive bound.
  CHECK(KVTCoordinatesAreClose({1, 1}, {1.5, 0.5}, 0.5));
  CHECK_FALSE(KVTCoordinatesAreClose({1, 1}, {1.5, 0.4}, 0.5));
  // The components are identical, so only the validity check can refuse this pair.
  CHECK_FALSE(KVTCoordinatesAreClose(kInvalid, kInvalid, 1e300));
}

TEST_CASE("hash of coordinates") {
  CHECK(KVTCoordinateHash(kInvalid) == 1);
  // The sum is -31000 - 1000 = -32000, and negative sums become 0.
  CHECK(KVTCoordinateHash({-10, -10}) == 0);
  CHECK(KVTCoordinateHash({1, 2}) == 3300);  // 100 * 31 + 200
  CHECK(KVTCoordinateHash({kNaN, 0}) == 0);
  CHECK(KVTCoordinateHash({1e300, 0}) == UINT64_MAX);
}

// At namespace scope because the hook is a plain function pointer and cannot capture a local.
std::string last_report;

bool CaptureReport(bool force, const char*, const char* file, long, const char* condition,
                   const char* message) {
  // Flattens the report into one string, with "-" for a null file or condition, so that a single
  // comparison covers all of it. The message is appended unchecked and must not be null.
  last_report = std::string(force ? "forced " : "") + (file ? file : "-") + " " +
                (condition ? condition : "-") + " " + message;
  return true;
}

TEST_CASE("text forms; printing an invalid coordinate reports it first") {
  CHECK(KVTCoordinateToDebugString(kInvalid) == "(invalid coord)");
  CHECK(KVTCoordinateToDebugString({1.5, -2}) == "(1.5000000, -2.0000000)");
  CHECK_FALSE(KVTCoordinateToAddressString(kInvalid).has_value());
  CHECK(KVTCoordinateToAddressString({0.12345678, 3}) == "(0.1234568, 3.0000000)");

  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  last_report.clear();
  CHECK(KVTCoordinateToString({12.5, -3}) == "12.5000000,-3.0000000");
  // A valid coordinate must print without any report.
  CHECK(last_report.empty());
  const std::string text = KVTCoordinateToString(kInvalid);
  // Removed before the checks on the report, so that later cases do not write to last_report. A
  // failed CHECK does not end the case, so this line is still reached.
  KVTx_base::SetReportHooks({});
  CHECK(last_report == "forced - - Invalid coordinate");
  // Each marker component takes 317 characters, which with the comma makes 635.
  CHECK(text.size() > 600);  // both components printed in full
}

TEST_CASE("parsing \"latitude,longitude\"") {
  struct Case {
    const char* text;
    KVTCoordinate coordinate;
  };
  // "nan" fails for want of digits, and "0x10" because the scan ends after the 0 and finds no
  // comma. The last row parses successfully, but its latitude is the marker.
  const Case cases[] = {
      {"12.5,-3", {12.5, -3}},
      {"12.5, -3", {12.5, -3}},
      {" \t12.5 ,\n-3", {12.5, -3}},
      {"+1e1,.5", {10, 0.5}},
      {"12.5;-3", kInvalid},
      {"12.5,-3x", kInvalid},
      {"12.5,-3 ", kInvalid},
      {"12.5,", kInvalid},
      {",3", kInvalid},
      {"", kInvalid},
      {"nan,0", kInvalid},
      {"0x10,1", kInvalid},
      {"1e999,0", {kInvalid.latitude, 0}},  // too large: the invalid marker
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    CAPTURE(text);
    const KVTCoordinate parsed = KVTCoordinateFromCommaSeparatedString(c.text);
    CHECK(parsed.latitude == c.coordinate.latitude);
    CHECK(parsed.longitude == c.coordinate.longitude);
  }
  // A default view has a null data pointer and takes the parser's early exit.
  const KVTCoordinate none = KVTCoordinateFromCommaSeparatedString(std::string_view());
  CHECK(none.latitude == kInvalid.latitude);
}

}  // namespace
