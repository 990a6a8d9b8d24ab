// Replays the vector tile fuzzer's seed corpus and every input that once showed a fault.

#include "Vector/base/kit_images_test_util.h"
#include "Vector/tiles/fuzz/vector_tile_input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_vector_tile_corpus_test {

TEST_CASE("the vector tile fuzzer's seeds and regression inputs pass its checks") {
  // The check builds groups on the shared resources, which load the kit's images.
  kvt_vector_testing::KitImages kit;
  int tiles = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_VECTOR_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckVectorTileInput(input.data(), input.size()) == "tile") ++tiles;
  }
  // The seeds make tiles: a corpus that never gets past the header would fuzz little.
  CHECK(tiles >= 4);
}

}  // namespace kvt_vector_tile_corpus_test
