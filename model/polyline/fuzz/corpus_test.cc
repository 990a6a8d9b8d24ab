// Replays the polyline fuzzer's seed corpus and every input that once showed a fault.

#include "model/polyline/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the polyline fuzzer's seeds and regression inputs pass its checks") {
  int read = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_POLYLINE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckPolylineInput(input.data(), input.size()) != "refused") ++read;
  }
  // The seeds are read: a corpus of refused inputs would fuzz little.
  CHECK(read >= 3);
}

}  // namespace
