// libFuzzer entry point of line extrusion. Byte 0 picks the extruder (its value modulo the
// number of checks below); the rest is that extruder's input.

#include "Vector/fuzz/line_extrusion_input_check.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

using Check = size_t (*)(const uint8_t* data, size_t size);
// One check per extruder, each documented beside its own input format.
constexpr Check kChecks[] = {kvt_fuzz::CheckStrokeExtrusionInput};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kChecks[data[0] % std::size(kChecks)](data + 1, size - 1);
  return 0;
}
