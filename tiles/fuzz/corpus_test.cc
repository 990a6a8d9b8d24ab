// Replays the tile-decoder fuzzer's seed corpus and every input that once showed a fault.

#include "platform/oslog/system_log.h"
#include "testing/fuzz_inputs.h"
#include "tiles/fuzz/input_check.h"

#include <doctest/doctest.h>

namespace kvt_tile_fuzz_corpus_test {

TEST_CASE("the tile-decoder fuzzer's seeds and regression inputs pass its checks") {
  // Replies with tiles the batch never asked for are reported and dropped.
  platform::oslog::ScopedCapture log;
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_TILE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_tile_fuzz::CheckTileDecoderInput(input.data(), input.size()) == "decoded") ++decoded;
  }
  CHECK(decoded >= 3);
  for (const std::string& line : log.messages()) {
    CAPTURE(line);
    CHECK((line.find("not found in batch") != std::string::npos ||
           line.find("Unexpected tile in response") != std::string::npos));
  }
}

}  // namespace kvt_tile_fuzz_corpus_test
