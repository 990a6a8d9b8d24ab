#pragma once

// Hashes of coordinates and floating-point values, from their bit patterns.

#include "platform/corelocation/coordinate/location_coordinate.h"

#include <bit>
#include <cstdint>

// Latitude and longitude rounded to single precision first, so that coordinates that differ
// only beyond float precision hash alike: bits(lng) + 31 x bits(lat), wrapping.
inline uint64_t KVTCLCoordinate2DHash(platform::corelocation::LocationCoordinate2D coordinate) {
  const double latitude = static_cast<double>(static_cast<float>(coordinate.latitude));
  const double longitude = static_cast<double>(static_cast<float>(coordinate.longitude));
  return std::bit_cast<uint64_t>(longitude) + 31 * std::bit_cast<uint64_t>(latitude);
}

inline uint64_t KVTFloat64Hash(double x) {
  return std::bit_cast<uint64_t>(x);
}
inline uint32_t KVTFloat32Hash(float x) {
  return std::bit_cast<uint32_t>(x);
}
