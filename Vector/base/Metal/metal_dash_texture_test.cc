/*
 * Checks key packing, row filling, group ordering, the finished texture and the pool against
 * values worked out by hand. The cases build on each other: the key 262152 for dash 8, gap 4 and
 * its ten-texel row come back in the group and texture checks.
 */
#include "Vector/base/Metal/metal_dash_texture.h"
#include "Vector/base/dash_group_key.h"
#include "platform/foundation/data.h"
#include "platform/metal/recording_device.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace kvt_metal_dash_texture_test {

using kvtcore::vector::DashGroupKey;
using kvtcore::vector::DashPatternKey;
using kvtcore::vector::MetalDashTexture;
using kvtcore::vector::MetalDashTexturePool;
using Pattern = std::vector<int16_t>;

std::shared_ptr<platform::metal::Device> Device() {
  static const std::shared_ptr<platform::metal::Device> device =
      platform::metal::RecordingDevice::create();
  return device;
}

TEST_CASE("patterns pack into keys; broken patterns are solid") {
  struct Case {
    const char* name;
    Pattern pattern;
    DashPatternKey key;
    int length;
  };
  // Shifts in 9 first and 2 last, so the first entry ends up in the lowest 16 bits and the eighth
  // in the highest.
  const DashPatternKey eight_entries = [] {
    DashPatternKey key = 0;
    for (int i = 7; i >= 0; --i) key = (key << 16) | static_cast<uint16_t>(2 + i);
    return key;
  }();
  // 262152 is 4 * 65536 + 8. Each entry adds half its value, rounded down, plus 2 to the length: 8
  // and 4 give 6 + 4 = 10.
  const Case cases[] = {
      {"dash 8, gap 4", {8, 4}, 262152, 10},
      {"odd count", {6, 2, 4}, (DashPatternKey{4} << 32) | (2 << 16) | 6, 5 + 3 + 4},
      {"eight entries",
       {2, 3, 4, 5, 6, 7, 8, 9},
       eight_entries,
       8 * 2 + (1 + 1 + 2 + 2 + 3 + 3 + 4 + 4)},
      {"an entry below 2", {8, 1}, 0, 0},
      {"a negative entry", {8, -4}, 0, 0},
      {"nine entries", {2, 2, 2, 2, 2, 2, 2, 2, 2}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK((DashGroupKey::MakeSinglePatternKey(c.pattern) == c.key));
    CHECK(DashGroupKey::PatternKeyLengthTexels(c.key) == c.length);
  }
}

TEST_CASE("a row ramps into dashes and gaps and repeats the pattern") {
  // The buffer starts at 9, a value absent from the expected row, so a texel left unwritten fails
  // the comparison. With a period of 10, 24 texels hold two whole repetitions and four texels of a
  // third.
  std::vector<uint8_t> row(24, 9);
  REQUIRE(DashGroupKey::FillRowDataUsingPatternKey(262152, 24, row.data()));
  CHECK(row == std::vector<uint8_t>{63,  127, 255, 255, 255, 255, 127, 63, 0,  0,   63,  127,
                                    255, 255, 255, 255, 127, 63,  0,   0,  63, 127, 255, 255});
  // An odd number of entries starts every repetition with a dash.
  const DashPatternKey odd = DashGroupKey::MakeSinglePatternKey(Pattern{2, 2, 2});
  // The period is 3 + 3 + 3 = 9, so the tenth texel, 63, already starts the next repetition.
  std::vector<uint8_t> short_row(10, 9);
  REQUIRE(DashGroupKey::FillRowDataUsingPatternKey(odd, 10, short_row.data()));
  CHECK(short_row == std::vector<uint8_t>{63, 127, 255, 127, 63, 0, 63, 127, 255, 63});
  CHECK_FALSE(DashGroupKey::FillRowDataUsingPatternKey(0, 10, short_row.data()));
}

TEST_CASE("groups keep the solid row first and compare by their keys") {
  DashGroupKey a, b;
  CHECK(a.size() == 1);
  a.Insert(Pattern{8, 4});
  a.Insert(Pattern{4, 4});
  b.Insert(Pattern{4, 4});
  b.Insert(Pattern{8, 4});
  b.Insert(Pattern{8, 1});  // solid: already there
  CHECK(a == b);
  CHECK_FALSE(a < b);
  CHECK(DashGroupKey() < a);
  // The keys in ascending order are 0, 262148 for {4, 4} and 262152 for {8, 4}, hence index 2. An
  // absent key falls back to index 0.
  CHECK(a.IndexOfKey(262152) == 2);
  CHECK(a.IndexOfKey(12345) == 0);
}

TEST_CASE("a dash texture has one row per key, sampled at row centres") {
  DashGroupKey group;
  group.Insert(Pattern{8, 4});
  const MetalDashTexture texture(Device(), group);
  CHECK(texture.rows() == 2);
  // Two rows have their centres at 0.25 and 0.75. {8, 1} packs to the solid key and {6, 6} is not
  // in the group, so both read row 0.
  CHECK(texture.RowCoordinateForPattern(Pattern{8, 4}) == 0.75f);
  CHECK(texture.RowCoordinateForPattern(Pattern{8, 1}) == 0.25f);
  CHECK(texture.RowCoordinateForPattern(Pattern{6, 6}) == 0.25f);
  CHECK(texture.RowCoordinateForPattern(Pattern{}) == 0);
  const auto data = texture.GetImageData(0, 0);
  REQUIRE(data != nullptr);
  REQUIRE(data->length() == 2 * 2048);
  const uint8_t* texels = data->bytes();
  CHECK(std::all_of(texels, texels + 2048, [](uint8_t t) { return t == 255; }));
  CHECK(std::vector<uint8_t>(texels + 2048, texels + 2048 + 10) ==
        std::vector<uint8_t>{63, 127, 255, 255, 255, 255, 127, 63, 0, 0});
}

TEST_CASE("equal groups share one pooled texture, also from many threads") {
  MetalDashTexturePool pool(Device());
  DashGroupKey group;
  group.Insert(Pattern{8, 4});
  std::vector<std::shared_ptr<MetalDashTexture>> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread builds its own equal group, so sharing has to come from comparing keys. Each
    // writes a different element of `seen`, which is read only after the joins.
    threads.emplace_back([&, i] {
      DashGroupKey own;
      own.Insert(Pattern{8, 4});
      seen[i] = pool.TextureForPatterns(own);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& texture : seen) CHECK(texture == seen.front());
  CHECK(pool.TextureForPatterns(group) == seen.front());
  CHECK(pool.TextureForPatterns(DashGroupKey()) != seen.front());
}

}  // namespace kvt_metal_dash_texture_test
