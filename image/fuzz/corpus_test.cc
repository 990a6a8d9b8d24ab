// Replays the image-codec fuzzer's seed corpus and every input that once showed a fault.

#include "image/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <set>
#include <string>

namespace kvt_image_codec_corpus_test {

TEST_CASE("the image-codec fuzzer's seeds and regression inputs pass its checks") {
  std::set<std::string> outcomes;
  for (const kvt_testing::FuzzInput& input : kvt_testing::ReadFuzzInputs(KVT_IMAGE_FUZZ_DIR)) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    outcomes.insert(kvt_fuzz::CheckImageCodecInput(input.data(), input.size()));
  }
  // Seeds that no longer reach either reader would fuzz nothing.
  CHECK(outcomes.count("compact jpeg") == 1);
  CHECK(outcomes.count("ninepatch") == 1);
}

}  // namespace kvt_image_codec_corpus_test
