/*
 * Feeds hand-built and pseudo-random byte strings to the Metal extrusion check, which aborts the
 * process on a fault, so most inputs pass simply by returning. Two vertex counts are also
 * compared, to show that a plain segment draws and a lone point does not.
 */
#include "Vector/lines/fuzz/metal_line_extrusion_input_check.h"

#include <doctest/doctest.h>

#include <random>
#include <vector>

namespace kvt_metal_line_extrusion_input_check_test {
using kvt_metal_line_extrusion_fuzz::CheckMetalLineExtrusionInput;

// Two points (1, 0) and (x, y) and a third, as int16 pairs.
std::vector<uint8_t> Seed(uint8_t joint, uint8_t caps, uint8_t offset, uint8_t flags,
                          std::vector<int16_t> xy) {
  // Encodes a single run, so flag bit 1 connects nothing here; the continuation seed below spells
  // out its bytes to hold two runs. The low byte goes first: -30 becomes E2 FF.
  std::vector<uint8_t> bytes = {joint, caps, offset, flags, uint8_t(xy.size() / 2)};
  for (int16_t v : xy) {
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t((v >> 8) & 0xFF));
  }
  return bytes;
}

TEST_CASE("seeds of bad geometry extrude soundly") {
  const std::vector<std::vector<uint8_t>> seeds = {
      Seed(1, 0x00, 0, 0, {0, 0, 100, 0}),                       // plain
      Seed(1, 0x11, 0, 0, {0, 0, 100, 0, 0, 0}),                 // U-turn
      Seed(0, 0x77, 16, 0, {5, 5, 5, 5, 5, 5}),                  // repeats, caps above 6
      Seed(2, 0x44, 200, 1, {0, 0, 50, 0, 50, 50, 0, 0}),        // loop with an offset
      Seed(5, 0x56, 8, 2, {0, 0, 30, 1, -30, 2, 30, 3}),         // zigzag, textured
      Seed(1, 0x00, 0, 0, {7, 7}),                               // one point
      {1, 0, 0, 2, 2, 0, 0, 0, 0, 10, 0, 0, 0, 1, 10, 0, 0, 0},  // continuation by a lone point
      {},
  };
  for (const auto& seed : seeds) {
    CAPTURE(seed.size());
    CheckMetalLineExtrusionInput(seed.data(), seed.size());
  }
  CHECK(CheckMetalLineExtrusionInput(seeds[0].data(), seeds[0].size()) == 4);
  CHECK(CheckMetalLineExtrusionInput(seeds[5].data(), seeds[5].size()) == 0);
}

TEST_CASE("random inputs extrude soundly") {
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes(4 + random() % 200);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    // Mostly tiny coordinates: repeats and reversals.
    for (size_t i = 5; i < bytes.size(); ++i) {
      // Bytes 0 to 4 stay random. The first run's points start at byte 5, so its coordinates are 0
      // to 3; a second run's points start at an even byte, which makes them multiples of 256 up to
      // 768.
      if (i % 2 == 0)
        bytes[i] = 0;
      else
        bytes[i] = static_cast<uint8_t>(bytes[i] % 4);
    }
    CheckMetalLineExtrusionInput(bytes.data(), bytes.size());
  }
}

}  // namespace kvt_metal_line_extrusion_input_check_test
