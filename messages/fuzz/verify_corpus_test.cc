// Replays the verification fuzzer's seeds and every input that once showed a fault.

#include "messages/fuzz/verify_check.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_CASE("the verification fuzzer's seeds pass its checks") {
  const std::filesystem::path path = std::filesystem::path(KVT_MESSAGES_FUZZ_DIR) / "verify_corpus";
  int replayed = 0;
  for (const auto& file : std::filesystem::directory_iterator(path)) {
    if (!file.is_regular_file()) continue;
    CAPTURE(file.path().string());
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    // A failed check ends the process; reaching the end is the pass.
    CHECK_FALSE(
        kvt_fuzz::CheckVerifyInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
            .empty());
    ++replayed;
  }
  CHECK(replayed > 0);
}

}  // namespace
