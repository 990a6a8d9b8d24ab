// Replays the paint-response fuzzer's seed corpus and every input that once showed a fault.

#include "network/dash/paint/fuzz/input_check.h"
#include "platform/oslog/system_log.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_paint_fuzz_corpus_test {

TEST_CASE("the paint-response fuzzer's seeds and regression inputs pass its checks") {
  kvt_paint_fuzz::FuzzServices services;
  // Tiles that do not decode are logged and dropped.
  platform::oslog::ScopedCapture log;
  int withTiles = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_PAINT_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_paint_fuzz::CheckPaintResponseInput(input.data(), input.size()) == "tiles") {
      ++withTiles;
    }
  }
  CHECK(withTiles >= 2);
  for (const std::string& line : log.messages()) {
    CHECK(line.starts_with("Failed to decode tile with status "));
  }
}

}  // namespace kvt_paint_fuzz_corpus_test
