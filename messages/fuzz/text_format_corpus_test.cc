// Replays the text format fuzzer's seeds and every input that once showed a fault.

#include "messages/fuzz/text_format_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace text_format_corpus_test {

TEST_CASE("the text format fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = kvt_testing::ReadFuzzInputs(
      KVT_MESSAGES_FUZZ_DIR, {"text_format_corpus", "text_format_regressions"});
  int parsed = 0;
  for (const kvt_testing::FuzzInput& input : inputs) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    if (kvt_fuzz::CheckTextFormatInput(input.data(), input.size()) == "parsed") ++parsed;
  }
  // The seeds hold both texts that parse and texts that do not.
  CHECK(parsed > 0);
  CHECK(parsed < static_cast<int>(inputs.size()));
}

}  // namespace text_format_corpus_test
