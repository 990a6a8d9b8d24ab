// libFuzzer entry point of the tile features: poly-polygons decoded and triangulated.

#include "model/tile/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckPolyPolygonInput(data, size);
  return 0;
}
