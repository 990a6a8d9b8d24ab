// Replays the dynamic-message fuzzer's seeds and every input that once showed a fault.

#include "messages/fuzz/dynamic_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

namespace {

TEST_CASE("the dynamic-message fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = kvt_testing::ReadFuzzInputs(KVT_MESSAGES_FUZZ_DIR, {"dynamic_corpus"});
  for (const kvt_testing::FuzzInput& input : inputs) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    CHECK_FALSE(kvt_fuzz::CheckDynamicParseInput(input.data(), input.size()).empty());
  }
  CHECK(!inputs.empty());
}

}  // namespace
