// libFuzzer entry point of the polyline readers: archived polylines, E7 delta arrays and tile
// outline edges.

#include "model/polyline/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckPolylineInput(data, size);
  return 0;
}
