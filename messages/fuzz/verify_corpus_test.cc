// Replays the verification fuzzer's seeds and every input that once showed a fault.

#include "messages/fuzz/verify_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the verification fuzzer's seeds pass its checks") {
  const auto inputs = kvt_testing::ReadFuzzInputs(KVT_MESSAGES_FUZZ_DIR, {"verify_corpus"});
  for (const kvt_testing::FuzzInput& input : inputs) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    CHECK_FALSE(kvt_fuzz::CheckVerifyInput(input.data(), input.size()).empty());
  }
  CHECK(!inputs.empty());
}

}  // namespace
