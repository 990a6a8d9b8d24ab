// libFuzzer entry point of the route-tile polyline codec: geometry strings and routing tiles.

#include "maps/pathfinder/offline/client/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckRoutilePolylineInput(data, size);
  return 0;
}
