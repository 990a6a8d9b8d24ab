// Replays the indoor metadata fuzzer's seed corpus and every input that once showed a fault.

#include "mapview/fuzz/indoor_metadata_input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace indoor_metadata_corpus_test {

TEST_CASE("the indoor metadata fuzzer's seeds and regression inputs pass its checks") {
  int buildings = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_INDOOR_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckIndoorMetadataInput(input.data(), input.size()) == "building") ++buildings;
  }
  // Five seeds hold a building, read through both readers: a corpus of refusals would fuzz
  // little, and a reader that refuses everything would go unnoticed.
  CHECK(buildings >= 10);
}

}  // namespace indoor_metadata_corpus_test
