// Replays the seeds of the platform message fuzzers and every input that once showed a fault.

#include "platform_messages/fuzz/parse_check.h"
#include "platform_messages/fuzz/stream_walk.h"
#include "testing/fuzz_inputs.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<kvt_testing::FuzzInput> Inputs(const char* fuzzer) {
  const std::filesystem::path corpus = std::filesystem::path("corpus") / fuzzer;
  const std::filesystem::path regressions = std::filesystem::path("regressions") / fuzzer;
  return kvt_testing::ReadFuzzInputs(KVT_PLATFORM_MESSAGES_FUZZ_DIR, {corpus, regressions});
}

TEST_CASE("the stream fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = Inputs("stream");
  CHECK(inputs.size() >= 4);
  int wellFormed = 0;
  for (const kvt_testing::FuzzInput& input : inputs) {
    // A failed check ends the process; the seeds hold both good and bad inputs.
    if (kvt_fuzz::WalkPlatformStream(input.data(), input.size()) == 0) ++wellFormed;
  }
  CHECK(wellFormed > 0);
  CHECK(wellFormed < static_cast<int>(inputs.size()));
}

TEST_CASE("the parse fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = Inputs("parse");
  CHECK(inputs.size() >= 4);
  int parsed = 0;
  for (const kvt_testing::FuzzInput& input : inputs) {
    if (kvt_fuzz::CheckPlatformParse(input.data(), input.size())) ++parsed;
  }
  CHECK(parsed > 0);
  CHECK(parsed < static_cast<int>(inputs.size()));
}

}  // namespace
