// Replays the DASH reply fuzzer's seed corpus and every input that once showed a fault.

#include "network/dash/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_dash_fuzz_corpus_test {

TEST_CASE("the DASH reply fuzzer's seeds and regression inputs pass its checks") {
  int read = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_DASH_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_dash_fuzz::CheckDASHReplyInput(input.data(), input.size()) == "read") ++read;
  }
  CHECK(read >= 2);
}

}  // namespace kvt_dash_fuzz_corpus_test
