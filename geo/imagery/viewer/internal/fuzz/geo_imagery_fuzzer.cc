// libFuzzer entry point of the photo-service inputs of the panorama engine (hostile_input.h).

#include "geo/imagery/viewer/internal/fuzz/hostile_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  geo_imagery_viewer::fuzz::CheckHostileInput(data, size);
  return 0;
}
