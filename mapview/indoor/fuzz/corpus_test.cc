// Replays the indoor metadata fuzzer's seed corpus and every input that once showed a fault.

#include "mapview/indoor/fuzz/indoor_metadata_input_check.h"
#include "platform/oslog/system_log.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace indoor_metadata_corpus_test {

TEST_CASE("the indoor metadata fuzzer's seeds and regression inputs pass its checks") {
  // Seeds hold levels that name no building; the readers log each one, and nothing else.
  platform::oslog::ScopedCapture log;
  int buildings = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_INDOOR_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckIndoorMetadataInput(input.data(), input.size()) == "building") ++buildings;
  }
  // Five seeds hold a building, read through both readers: a corpus of refusals would fuzz
  // little, and a reader that refuses everything would go unnoticed.
  CHECK(buildings >= 10);
  for (const std::string& line : log.messages()) {
    CHECK(line.starts_with("Encountered indoor level with missing enclosing_building field: "));
  }
}

}  // namespace indoor_metadata_corpus_test
