#pragma once

// Client parameters for the tests of tile selection: their zoom progression gives the base map
// the tile zooms 10 to 21 from camera zoom 10 (one tile zoom per camera zoom), with a full base
// zoom table, so a base tile of zoom 12 has 13 as its maximum zoom.

#include <memory>

class KVTCoreClientParameters;

// Null when the parameters refused the group or built no zoom table.
std::shared_ptr<KVTCoreClientParameters> KVTMakeBaseZoomProgressionParameters();
