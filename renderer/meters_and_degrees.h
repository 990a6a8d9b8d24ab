#pragma once

// Metres, degrees and the fixed-point degrees of messages: the world units and degrees one
// metre spans at a latitude, and degrees as integers in millionths (E6) and ten-millionths (E7)
// of a degree.
//
// Pure functions, safe on any thread.

#include "model/geometry/kvt_coordinate.h"

#include <cstdint>

// The mean radius of the Earth the map's metres are measured on.
inline constexpr double kKVTCoordinateEarthMeanRadiusMeters = 6371010.0;

// World units per metre at a latitude in degrees.
double KVTWorldUnitsPerMeter(double latitude);
// Degrees of latitude and of longitude per metre at a latitude (the latitude's component is the
// same everywhere); kKVTCoordinateInvalid at or beyond the poles, where a metre spans no
// definite longitude.
KVTCoordinate KVTDegreesPerMeter(double latitude);

// Degrees times 10^6 and 10^7 rounded to the nearest integer, halves away from zero, so that
// -1.5 degrees is -1500000 E6 as 1.5 is 1500000 (adding one half and truncating would move
// negative values one unit towards zero). Saturated at the 32-bit bounds, as KVTInt32Round
// rounds (NaN gives -2147483648).
int32_t KVTDegreesToE6(double degrees);
int32_t KVTDegreesToE7(double degrees);
