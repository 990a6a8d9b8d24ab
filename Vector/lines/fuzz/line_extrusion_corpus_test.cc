// Replays the line extrusion fuzzer's seeds and every input that once showed a fault.

#include "Vector/lines/fuzz/line_extrusion_input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_line_extrusion_corpus_test {

TEST_CASE("the line extrusion fuzzer's seeds and regression inputs pass its checks") {
  int drawn = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_LINE_EXTRUSION_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    REQUIRE(input.size() > 0);
    // Byte 0 picks the extruder; a failed check ends the process.
    if (input.data()[0] == 0 &&
        kvt_fuzz::CheckStrokeExtrusionInput(input.data() + 1, input.size() - 1) > 0) {
      ++drawn;
    }
  }
  // The seeds reach the emitter: a corpus that never gets past the header would fuzz little.
  CHECK(drawn >= 4);
}

}  // namespace kvt_line_extrusion_corpus_test
