// libFuzzer entry point of the style tables: lazy tables of the three formats, every style
// they name unpacked through the style table at every zoom, and the label engine's copies.

#include "model/style/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvt_fuzz::CheckStyleTableInput(data, size);
  return 0;
}
