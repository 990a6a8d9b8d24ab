#pragma once

// Client parameters for the tests of tile selection: their zoom progression gives the base map
// the tile zooms 10 to 21 from camera zoom 10 (one tile zoom per camera zoom), with a full base
// zoom table, so a base tile of zoom 12 has 13 as its maximum zoom.

#include <memory>

class KVTCoreClientParameters;

// Null when the parameters refused the group or built no zoom table.
std::shared_ptr<KVTCoreClientParameters> KVTMakeBaseZoomProgressionParameters();

// Parameters as a fresh start has them, before the service's answer: no zoom table at all.
std::shared_ptr<KVTCoreClientParameters> KVTMakeParametersAwaitingZoomTables();
// Gives parameters made by the maker above the base zoom progression; false when refused.
bool KVTDeliverBaseZoomProgression(KVTCoreClientParameters& params);
