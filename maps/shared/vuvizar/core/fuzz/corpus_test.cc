// Replays the vertex decoder fuzzer's seed corpus and every input that once showed a fault.

#include "maps/shared/vuvizar/core/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the vertex decoder fuzzer's seeds and regression inputs pass its checks") {
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_VERTEX_DECODER_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckVertexDecoderInput(input.data(), input.size()) == "decoded") ++decoded;
  }
  // The seeds decode: a corpus of refused blobs would fuzz little.
  CHECK(decoded >= 5);
}

}  // namespace
