// Replays the tile-decoder fuzzer's seed corpus and every input that once showed a fault.

#include "testing/fuzz_inputs.h"
#include "tiles/fuzz/input_check.h"

#include <doctest/doctest.h>

namespace kvt_tile_fuzz_corpus_test {

TEST_CASE("the tile-decoder fuzzer's seeds and regression inputs pass its checks") {
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_TILE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_tile_fuzz::CheckTileDecoderInput(input.data(), input.size()) == "decoded") ++decoded;
  }
  CHECK(decoded >= 3);
}

}  // namespace kvt_tile_fuzz_corpus_test
