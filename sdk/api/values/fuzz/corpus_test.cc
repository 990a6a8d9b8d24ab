// Replays the encoded-path fuzzer's seed corpus and every input that once showed a fault.

#include "sdk/api/values/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace encoded_path_corpus_test {

TEST_CASE("the encoded-path fuzzer's seeds pass its checks") {
  int decoded = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_ENCODED_PATH_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckEncodedPathInput(input.data(), input.size())) ++decoded;
  }
  // The seeds are read: a corpus of refused inputs would fuzz little.
  CHECK(decoded >= 2);
}

}  // namespace encoded_path_corpus_test
