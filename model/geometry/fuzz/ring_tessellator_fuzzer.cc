// libFuzzer entry point of the ring tessellator: rings of outside points by a winding rule.

#include "model/geometry/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckRingsInput(data, size);
  return 0;
}
