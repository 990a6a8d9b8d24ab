// Replays the parse fuzzer's seed corpus and every input that once showed a fault.

#include "messages/fuzz/parse_check.h"
#include "testing/fuzz_inputs.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the parse fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = kvt_testing::ReadFuzzInputs(KVT_MESSAGES_FUZZ_DIR);
  for (const kvt_testing::FuzzInput& input : inputs) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass. Strict strings the
    // inputs break are logged; kept off the test's standard error.
    std::string outcome;
    kvt_testing::StandardErrorOf(
        [&] { outcome = kvt_fuzz::CheckParseInput(input.data(), input.size()); });
    CHECK_FALSE(outcome.empty());
  }
  CHECK(!inputs.empty());
}

}  // namespace
