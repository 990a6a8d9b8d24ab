// Replays the image fuzzer's seed corpus and every input that once showed a fault.

#include "platform/coregraphics/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the image fuzzer's seeds and regression inputs pass its checks") {
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_COREGRAPHICS_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckImageInput(input.data(), input.size()) != "refused") ++decoded;
  }
  // The seeds are images: a corpus that no longer decodes would fuzz nothing.
  CHECK(decoded >= 5);
}

}  // namespace
