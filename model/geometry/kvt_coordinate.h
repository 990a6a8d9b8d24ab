#pragma once

// Geographic coordinates in degrees and the functions that measure and print them. A
// coordinate is invalid when either component equals the largest finite double (the value of
// kKVTCoordinateInvalid); functions of two coordinates answer 0 when both are invalid and NaN
// when only one is. Values from the host and from servers may be anything (NaN, infinities,
// out-of-range degrees): every function has a defined answer for them.
//
// Pure functions, safe on any thread; only the text forms allocate.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

struct KVTCoordinate {
  double latitude;
  double longitude;
};

inline constexpr KVTCoordinate kKVTCoordinateInvalid = {std::numeric_limits<double>::max(),
                                                        std::numeric_limits<double>::max()};

// A geographic rectangle as its centre and its span: the span's latitude is the north-south
// extent and its longitude the east-west extent, both in degrees.
struct KVTCoordinateRectangle {
  KVTCoordinate center;
  KVTCoordinate span;
};

// The equirectangular approximation of the squared distance in square metres; longitudes on
// either side of the antimeridian are measured across it.
double KVTCoordinatesFastDistanceSquared(KVTCoordinate a, KVTCoordinate b);
// The great-circle distance in metres on a sphere of radius 6371010 m.
double KVTCoordinatesDistance(KVTCoordinate a, KVTCoordinate b);
// The initial great-circle bearing from a to b in radians, in the range of atan2.
double KVTCoordinatesInitialBearing(KVTCoordinate a, KVTCoordinate b);

// Both valid, and both components differ by at most `tolerance` degrees.
bool KVTCoordinatesAreClose(KVTCoordinate a, KVTCoordinate b, double tolerance);
// Two invalid coordinates are equal; otherwise both valid within 2e-6 degrees.
bool KVTCoordinatesAreEqual(KVTCoordinate a, KVTCoordinate b);
// Both valid within 2e-6 degrees.
bool KVTCoordinatesAreValidAndEqual(KVTCoordinate a, KVTCoordinate b);

// "(invalid coord)" for an invalid coordinate, else the address form.
std::string KVTCoordinateToDebugString(KVTCoordinate c);
// "(%.7f, %.7f)"; nothing for an invalid coordinate.
std::optional<std::string> KVTCoordinateToAddressString(KVTCoordinate c);
// "%.7f,%.7f". An invalid coordinate is reported as an internal error first (logged even
// under tests) and then printed like any other.
std::string KVTCoordinateToString(KVTCoordinate c);

// Parses "latitude,longitude" (white space allowed before each of the three tokens, nothing
// after the longitude). Any other text, and a null view, gives kKVTCoordinateInvalid.
KVTCoordinate KVTCoordinateFromCommaSeparatedString(std::string_view text);

// 1 for an invalid coordinate; else (latitude * 100) * 31 + longitude * 100 truncated into
// uint64 with saturation (negative values and NaN give 0).
uint64_t KVTCoordinateHash(KVTCoordinate c);
