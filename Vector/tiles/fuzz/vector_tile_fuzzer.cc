// libFuzzer entry point of vector tile unpacking: arbitrary tile bytes under every option set.

#include "Vector/tiles/fuzz/vector_tile_input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckVectorTileInput(data, size);
  return 0;
}
