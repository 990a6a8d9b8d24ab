// Replays the session identifier fuzzer's seed corpus and every input that once showed a
// fault.

#include "network/fetcher/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace kvt_identifier_fuzz_corpus_test {

TEST_CASE("the session identifier fuzzer's seeds and regression inputs pass its checks") {
  int withMetadata = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_IDENTIFIER_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_identifier_fuzz::CheckSessionIdentifierInput(input.data(), input.size()) ==
        "metadata") {
      ++withMetadata;
    }
  }
  CHECK(withMetadata >= 2);
}

}  // namespace kvt_identifier_fuzz_corpus_test
