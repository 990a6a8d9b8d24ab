// Replays the label vertex fuzzer's seed corpus and every input that once showed a fault.

#include "maps/shared/vuvizar/labeler/internal/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace {

TEST_CASE("the label vertex fuzzer's seeds and regression inputs pass its checks") {
  int unpacked = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_LABEL_VERTEX_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckLabelVertexInput(input.data(), input.size()) == "unpacked") ++unpacked;
  }
  // The seeds unpack: a corpus of refused blobs would fuzz little.
  CHECK(unpacked >= 5);
}

}  // namespace
