// Replays the route-tile polyline fuzzer's seed corpus and every input that once showed a fault.

#include "maps/pathfinder/offline/client/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the route-tile polyline fuzzer's seeds and regression inputs pass its checks") {
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_ROUTILE_POLYLINE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckRoutilePolylineInput(input.data(), input.size()) == "decoded") ++decoded;
  }
  // Every decoder has a seed that decodes: a corpus of refused strings would fuzz little.
  CHECK(decoded >= 6);
}

}  // namespace
