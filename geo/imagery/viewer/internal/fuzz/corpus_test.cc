// Replays the fuzzer's seeds and every input it once failed on (corpus/).

#include "geo/imagery/viewer/internal/fuzz/hostile_input.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

TEST_CASE("stored photo-service inputs decode within their bounds") {
  int replayed = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(KVT_GEO_IMAGERY_FUZZ_DIR) + "/corpus")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CAPTURE(entry.path().filename().string());
    // A broken bound aborts the process instead of returning a result, so there is nothing to
    // check here; the captured file name tells which input was running.
    geo_imagery_viewer::fuzz::CheckHostileInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size());
    ++replayed;
  }
  // An empty corpus directory would otherwise pass without testing anything.
  CHECK(replayed > 0);
}
