// Replays the SDK utilities fuzzer's seed corpus and every input that once showed a fault.

#include "sdk/fuzz/input_check.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <string>

namespace {

TEST_CASE("the SDK utilities fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = kvt_testing::ReadFuzzInputs(KVT_SDK_FUZZ_DIR);
  for (const kvt_testing::FuzzInput& input : inputs) {
    CAPTURE(input.path.string());
    // A failed check ends the process; reaching the end is the pass.
    CHECK_FALSE(kvt_fuzz::CheckSdkUtilityInput(input.data(), input.size()).empty());
  }
  CHECK(!inputs.empty());
}

}  // namespace
