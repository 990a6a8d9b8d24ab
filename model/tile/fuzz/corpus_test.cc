// Replays the tile-features fuzzer's seed corpus and every input that once showed a fault.

#include "model/tile/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_tile_features_corpus_test {

TEST_CASE("the tile-features fuzzer's seeds and regression inputs pass its checks") {
  int read = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_TILE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckPolyPolygonInput(input.data(), input.size()) != "refused") ++read;
  }
  // The seeds are read: a corpus of refused inputs would fuzz little.
  CHECK(read >= 3);
}

}  // namespace kvt_tile_features_corpus_test
