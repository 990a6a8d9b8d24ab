// libFuzzer entry point of the paint-response conversion: painted-region lists and failed
// answers of one batch turned into a map-tile response.

#include "network/dash/paint/fuzz/input_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvt_paint_fuzz::FuzzServices* services = new kvt_paint_fuzz::FuzzServices;
  (void)services;
  kvt_paint_fuzz::CheckPaintResponseInput(data, size);
  return 0;
}
