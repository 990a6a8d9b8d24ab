/*
 * Measures, compares, prints, parses and hashes coordinates given in degrees. The two-coordinate
 * measures first ask InvalidPairAnswer, which settles pairs with an invalid member, and only then
 * convert to radians. Validity is a comparison with the marker, so NaN, infinities and
 * out-of-range degrees count as valid and flow into the arithmetic. Parsing calls ScanDouble twice
 * with one shared position, which moves on only when a number was read.
 */
#include "model/geometry/kvt_coordinate.h"

#include "base/report_error.h"
#include "corelib/strings/charconv.h"
#include "model/geometry/scalar_math.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEarthRadiusMeters = 6371010;
// In degrees; along a meridian this is about 0.22 m on the sphere used here.
constexpr double kEqualityTolerance = 2e-6;

// One marker component is enough to make the whole coordinate invalid. NaN differs from the
// marker, so it passes.
bool IsValid(KVTCoordinate c) {
  return c.latitude != kKVTCoordinateInvalid.latitude &&
         c.longitude != kKVTCoordinateInvalid.longitude;
}

double Radians(double degrees) {
  return degrees * kPi / 180;
}

// The answer of a two-coordinate measure when either is invalid, or nothing when both are
// valid.
std::optional<double> InvalidPairAnswer(KVTCoordinate a, KVTCoordinate b) {
  const bool a_valid = IsValid(a), b_valid = IsValid(b);
  if (a_valid && b_valid) return std::nullopt;
  if (!a_valid && !b_valid) return 0.0;
  return std::nan("");
}

// The bound is inclusive. A NaN difference fails the comparison, and longitudes are plain numbers
// here: 180 and -180 are 360 apart.
bool WithinTolerance(KVTCoordinate a, KVTCoordinate b, double tolerance) {
  return std::fabs(a.latitude - b.latitude) <= tolerance &&
         std::fabs(a.longitude - b.longitude) <= tolerance;
}

std::string Printf2(const char* format, double a, double b) {
  // "%.7f" of the largest double takes 317 characters; the buffer holds two of them.
  char buffer[700];
  // The count excludes the terminator, and a negative count marks a failure, which gives an empty
  // string.
  const int n = std::snprintf(buffer, sizeof(buffer), format, a, b);
  return std::string(buffer, n < 0 ? 0 : static_cast<size_t>(n));
}

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one decimal number (optional sign, digits with an optional fraction, optional
// exponent) after white space, as the platform's text scanner does.
bool ScanDouble(std::string_view text, size_t* pos, double* out) {
  // Works on a copy, so that *pos and *out keep their values when the scan fails.
  size_t i = *pos;
  while (i < text.size() && IsSpace(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool plus = start < text.size() && text[start] == '+';
  // Counts digits on both sides of the point: "5." and ".5" are numbers, a lone "." is not.
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent belongs to the number only if a digit follows. For "1e,2" the scan stops before
    // the "e", and the parser then fails to find its comma.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      i = j;
    }
  }
  if (plus) ++start;  // the converter takes "-" but not "+"
  double value = 0;
  // Out-of-range text still sets the value: the largest finite double or zero.
  const auto result = KVTx_corex::from_chars(text.data() + start, text.data() + i, value,
                                             KVTx_corex::chars_format::general);
  // The converter must use exactly the scanned characters. Its error code is not consulted, so
  // "1e999" is accepted as the largest finite double.
  if (result.ptr != text.data() + i) return false;
  *out = value;
  *pos = i;
  return true;
}

}  // namespace

double KVTCoordinatesFastDistanceSquared(KVTCoordinate a, KVTCoordinate b) {
  if (auto answer = InvalidPairAnswer(a, b)) return *answer;
  double d_lng = b.longitude - a.longitude;
  // With opposite signs the two magnitudes add up to the plain difference. For 179 and -179 that
  // is 358, so the way across the antimeridian is 360 - 358 = 2. The lost sign does not matter
  // because the value is squared.
  if (a.longitude * b.longitude < 0 && std::fabs(a.longitude) + std::fabs(b.longitude) > 180) {
    d_lng = 360 - std::fabs(b.longitude - a.longitude);
  }
  // East-west degrees shrink with latitude; the cosine of the mean latitude scales them for the
  // whole way.
  const double x = std::cos(Radians(a.latitude + b.latitude) * 0.5) * Radians(d_lng);
  const double y = Radians(b.latitude - a.latitude);
  return (x * x + y * y) * kEarthRadiusMeters * kEarthRadiusMeters;
}

double KVTCoordinatesDistance(KVTCoordinate a, KVTCoordinate b) {
  if (auto answer = InvalidPairAnswer(a, b)) return *answer;
  return kEarthRadiusMeters * KVTDistanceUnitRadius(Radians(a.latitude), Radians(a.longitude),
                                                    Radians(b.latitude), Radians(b.longitude));
}

double KVTCoordinatesInitialBearing(KVTCoordinate a, KVTCoordinate b) {
  if (auto answer = InvalidPairAnswer(a, b)) return *answer;
  return KVTInitialBearing(Radians(a.latitude), Radians(a.longitude), Radians(b.latitude),
                           Radians(b.longitude));
}

bool KVTCoordinatesAreClose(KVTCoordinate a, KVTCoordinate b, double tolerance) {
  return IsValid(a) && IsValid(b) && WithinTolerance(a, b, tolerance);
}

// Two invalid coordinates are equal whatever their other components hold. The tolerance makes this
// relation non-transitive: latitudes 0 and 2e-6 are equal, as are 2e-6 and 4e-6, but not 0 and
// 4e-6.
bool KVTCoordinatesAreEqual(KVTCoordinate a, KVTCoordinate b) {
  if (!IsValid(a)) return !IsValid(b);
  return IsValid(b) && WithinTolerance(a, b, kEqualityTolerance);
}

bool KVTCoordinatesAreValidAndEqual(KVTCoordinate a, KVTCoordinate b) {
  return KVTCoordinatesAreClose(a, b, kEqualityTolerance);
}

std::string KVTCoordinateToDebugString(KVTCoordinate c) {
  if (!IsValid(c)) return "(invalid coord)";
  // The optional holds a value here, since the address form is empty only for an invalid
  // coordinate.
  return *KVTCoordinateToAddressString(c);
}

std::optional<std::string> KVTCoordinateToAddressString(KVTCoordinate c) {
  if (!IsValid(c)) return std::nullopt;
  return Printf2("(%.7f, %.7f)", c.latitude, c.longitude);
}

std::string KVTCoordinateToString(KVTCoordinate c) {
  if (!IsValid(c)) {
    KVTCReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "Invalid coordinate");
  }
  return Printf2("%.7f,%.7f", c.latitude, c.longitude);
}

KVTCoordinate KVTCoordinateFromCommaSeparatedString(std::string_view text) {
  if (text.data() == nullptr) return kKVTCoordinateInvalid;
  size_t pos = 0;
  KVTCoordinate c;
  if (!ScanDouble(text, &pos, &c.latitude)) return kKVTCoordinateInvalid;
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  if (pos == text.size() || text[pos] != ',') return kKVTCoordinateInvalid;
  ++pos;
  if (!ScanDouble(text, &pos, &c.longitude)) return kKVTCoordinateInvalid;
  // Leftover text, even a trailing space, rejects the whole input rather than being ignored.
  if (pos != text.size()) return kKVTCoordinateInvalid;
  return c;
}

uint64_t KVTCoordinateHash(KVTCoordinate c) {
  if (!IsValid(c)) return 1;
  const double h = (c.latitude * 100) * 31 + c.longitude * 100;
  if (!(h > 0)) return 0;  // negative, zero and NaN
  // The bound is 2^64, which a double holds exactly, unlike UINT64_MAX. Both range checks must
  // precede the cast, because converting an out-of-range double to an integer is undefined.
  if (h >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(h);
}
