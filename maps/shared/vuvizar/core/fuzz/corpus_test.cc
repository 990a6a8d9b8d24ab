// Replays the vertex decoder fuzzer's seed corpus and every input that once showed a fault.

#include "maps/shared/vuvizar/core/fuzz/input_check.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_CASE("the vertex decoder fuzzer's seeds and regression inputs pass its checks") {
  int decoded = 0;
  for (const char* dir : {"corpus", "regressions"}) {
    const std::filesystem::path path = std::filesystem::path(KVT_VERTEX_DECODER_FUZZ_DIR) / dir;
    for (const auto& file : std::filesystem::directory_iterator(path)) {
      if (!file.is_regular_file() || file.path().filename() == "README") continue;
      CAPTURE(file.path().string());
      std::ifstream in(file.path(), std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      // A failed check ends the process; reaching the end is the pass.
      if (kvt_fuzz::CheckVertexDecoderInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size()) == "decoded") {
        ++decoded;
      }
    }
  }
  // The seeds decode: a corpus of refused blobs would fuzz little.
  CHECK(decoded >= 5);
}

}  // namespace
