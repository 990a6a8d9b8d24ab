// Replays the polyline fuzzer's seed corpus and every input that once showed a fault.

#include "model/polyline/fuzz/input_check.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_CASE("the polyline fuzzer's seeds and regression inputs pass its checks") {
  int read = 0;
  for (const char* dir : {"corpus", "regressions"}) {
    const std::filesystem::path path = std::filesystem::path(KVT_POLYLINE_FUZZ_DIR) / dir;
    for (const auto& file : std::filesystem::directory_iterator(path)) {
      if (!file.is_regular_file() || file.path().filename() == "README") continue;
      CAPTURE(file.path().string());
      std::ifstream in(file.path(), std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      // A failed check ends the process; reaching the end is the pass.
      if (kvt_fuzz::CheckPolylineInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                       bytes.size()) != "refused") {
        ++read;
      }
    }
  }
  // The seeds are read: a corpus of refused inputs would fuzz little.
  CHECK(read >= 3);
}

}  // namespace
