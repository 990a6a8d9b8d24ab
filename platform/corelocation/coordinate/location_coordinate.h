#pragma once

// A geographic coordinate as the location services and the host hand it over: latitude and
// longitude in degrees on WGS 84. A plain value: nothing checks the range, so readers decide
// what an out-of-range, infinite or NaN coordinate means for them.

namespace platform::corelocation {

struct LocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
};

}  // namespace platform::corelocation
