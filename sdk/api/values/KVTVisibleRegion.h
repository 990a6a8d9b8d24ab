#pragma once

// KVTVisibleRegion: the ground quadrilateral a view shows, as the four coordinates under its
// corners. Near is the bottom edge of the view, far the top edge; a corner above the horizon
// holds the invalid coordinate (-180, -180). A plain value.

#include "platform/corelocation/coordinate/location_coordinate.h"

struct KVTVisibleRegion {
  platform::corelocation::LocationCoordinate2D nearLeft;
  platform::corelocation::LocationCoordinate2D nearRight;
  platform::corelocation::LocationCoordinate2D farLeft;
  platform::corelocation::LocationCoordinate2D farRight;
};
