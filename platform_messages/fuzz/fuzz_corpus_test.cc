// Replays the seeds of the platform message fuzzers and every input that once showed a fault.

#include "platform_messages/fuzz/parse_check.h"
#include "platform_messages/fuzz/stream_walk.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<char>> Inputs(const char* fuzzer) {
  std::vector<std::vector<char>> inputs;
  for (const char* dir : {"corpus", "regressions"}) {
    const std::filesystem::path path =
        std::filesystem::path(KVT_PLATFORM_MESSAGES_FUZZ_DIR) / dir / fuzzer;
    if (!std::filesystem::exists(path)) continue;
    for (const auto& file : std::filesystem::directory_iterator(path)) {
      if (!file.is_regular_file()) continue;
      std::ifstream in(file.path(), std::ios::binary);
      inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return inputs;
}

TEST_CASE("the stream fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = Inputs("stream");
  CHECK(inputs.size() >= 4);
  int wellFormed = 0;
  for (const std::vector<char>& bytes : inputs) {
    // A failed check ends the process; the seeds hold both good and bad inputs.
    if (kvt_fuzz::WalkPlatformStream(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     bytes.size()) == 0) {
      ++wellFormed;
    }
  }
  CHECK(wellFormed > 0);
  CHECK(wellFormed < static_cast<int>(inputs.size()));
}

TEST_CASE("the parse fuzzer's seeds and regression inputs pass its checks") {
  const auto inputs = Inputs("parse");
  CHECK(inputs.size() >= 4);
  int parsed = 0;
  for (const std::vector<char>& bytes : inputs) {
    if (kvt_fuzz::CheckPlatformParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      ++parsed;
  }
  CHECK(parsed > 0);
  CHECK(parsed < static_cast<int>(inputs.size()));
}

}  // namespace
