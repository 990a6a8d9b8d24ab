#pragma once

// The legacy tile bytes of legacy_tile.py (see there for what the tile holds), enciphered with
// `keyByte`. Fails the running test when python3 does not give them.

#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace kvt_vector_testdata {

inline std::string LegacyTileFixture(uint8_t keyByte, uint32_t edition, uint32_t marker,
                                     const char* variant = "plain") {
  const auto result = kvt_testing::RunProgram(
      {"python3", std::string(KVT_VECTOR_TESTDATA) + "/legacy_tile.py", std::to_string(keyByte),
       std::to_string(edition), std::to_string(marker), variant});
  REQUIRE(result.exit_code == 0);
  std::string bytes;
  for (size_t i = 0; i + 1 < result.out.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(result.out.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace kvt_vector_testdata
