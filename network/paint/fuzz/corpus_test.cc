// Replays the paint-response fuzzer's seed corpus and every input that once showed a fault.

#include "network/paint/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_paint_fuzz_corpus_test {

TEST_CASE("the paint-response fuzzer's seeds and regression inputs pass its checks") {
  kvt_paint_fuzz::FuzzServices services;
  int withTiles = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_PAINT_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_paint_fuzz::CheckPaintResponseInput(input.data(), input.size()) == "tiles") {
      ++withTiles;
    }
  }
  CHECK(withTiles >= 2);
}

}  // namespace kvt_paint_fuzz_corpus_test
