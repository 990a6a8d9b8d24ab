// Replays the label engine fuzzer's seed corpus and every input that once showed a fault.

#include "maps/shared/vuvizar/labeler/internal/fuzz/engine/engine_input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace {

TEST_CASE("the label engine fuzzer's seeds and regression inputs pass its checks") {
  int placed = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_LABELER_ENGINE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckLabelerInput(input.data(), input.size()) == "placed") ++placed;
  }
  // Every seed reaches a pass: seeds that stop early would fuzz little.
  CHECK(placed == 3);
}

}  // namespace
