// Replays the style-table fuzzer's seed corpus and every input that once showed a fault.

#include "model/style/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_style_fuzz_corpus_test {

TEST_CASE("the style-table fuzzer's seeds and regression inputs pass its checks") {
  int loaded = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_STYLE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckStyleTableInput(input.data(), input.size()) == "loaded") ++loaded;
  }
  CHECK(loaded >= 3);
}

}  // namespace kvt_style_fuzz_corpus_test
