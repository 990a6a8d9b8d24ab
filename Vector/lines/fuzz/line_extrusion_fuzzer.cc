// libFuzzer entry point of line extrusion, GL and Metal. Byte 0 picks the extruder (its value
// modulo the number of checks below); the rest is that extruder's input.

#include "Vector/lines/fuzz/line_extrusion_input_check.h"
#include "Vector/lines/fuzz/metal_line_extrusion_input_check.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// One check per extruder, each documented beside its own input format: 0 the GL stroke
// extruder, 1 the Metal line extruder.
using Check = void (*)(const uint8_t* data, size_t size);
constexpr Check kChecks[] = {
    [](const uint8_t* data, size_t size) { kvt_fuzz::CheckStrokeExtrusionInput(data, size); },
    [](const uint8_t* data, size_t size) {
      kvt_metal_line_extrusion_fuzz::CheckMetalLineExtrusionInput(data, size);
    }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kChecks[data[0] % std::size(kChecks)](data + 1, size - 1);
  return 0;
}
