// Replays the ring tessellator fuzzer's seed corpus and every input that once showed a fault.

#include "model/geometry/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the ring tessellator fuzzer's seeds and regression inputs pass its checks") {
  int tessellated = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_RINGS_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckRingsInput(input.data(), input.size()) != "crossing") ++tessellated;
  }
  // The seeds are tessellated: a corpus of crossing rings would fuzz little of the sweep.
  CHECK(tessellated >= 3);
}

}  // namespace
