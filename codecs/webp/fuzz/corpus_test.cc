// Replays the WebP fuzzers' seeds and every input that once showed a fault.

#include "codecs/webp/fuzz/decode_check.h"
#include "codecs/webp/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

namespace kvt_webp_lossless_corpus_test {

TEST_CASE("the lossless fuzzer's seeds and regression inputs pass its checks") {
  std::set<std::string> outcomes;
  int inputs = 0;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_WEBP_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    outcomes.insert(kvt_webp_fuzz::CheckLosslessInput(input.data(), input.size()));
    ++inputs;
  }
  CHECK(inputs >= 4);
  // Seeds that no longer decode would fuzz only the error paths.
  CHECK(outcomes.count("decoded") == 1);
}

TEST_CASE("the decoding fuzzer's seeds and regression inputs pass its checks") {
  std::set<std::string> outcomes;
  int inputs = 0;
  for (const kvt_testing::FuzzInput& input :
       kvt_testing::ReadFuzzInputs(KVT_WEBP_FUZZ_DIR, {"decode_corpus", "regressions/decode"})) {
    CAPTURE(input.path.string());
    outcomes.insert(kvt_webp_fuzz::CheckDecodeInput(input.data(), input.size()));
    ++inputs;
  }
  CHECK(inputs >= 8);
  CHECK(outcomes.count("decoded") == 1);
}

}  // namespace kvt_webp_lossless_corpus_test
