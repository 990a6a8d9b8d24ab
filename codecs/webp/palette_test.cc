// Palette gathering and ordering.

#include "codecs/webp/palette.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvt_webp_palette_test {

using namespace kvt_webp;

// The picture only points into the vector, which must outlive it and must not be resized
// meanwhile. Rows are packed, so the stride equals the width.
ArgbPicture Picture(std::vector<uint32_t>& pixels, int width) {
  return ArgbPicture{width, static_cast<int32_t>(pixels.size()) / width, pixels.data(), width};
}

TEST_CASE("a picture's palette is counted up to 256 colours, then 257") {
  for (int colours : {1, 2, 255, 256, 257, 300}) {
    CAPTURE(colours);
    std::vector<uint32_t> pixels;
    // Two identical rows, so the second must add nothing to the count. The odd multiplier keeps
    // the low 24 bits distinct for each i, and a carry beyond them disappears into the alpha bits
    // already set.
    for (int i = 0; i < 2 * colours; ++i) pixels.push_back(0xFF000000u | (i % colours) * 0x010203u);
    ArgbPicture picture = Picture(pixels, colours);
    CHECK(WebPGetColorPalette(&picture, nullptr) == std::min(colours, 257));
    if (colours <= 256) {
      uint32_t palette[256];
      REQUIRE(WebPGetColorPalette(&picture, palette) == colours);
      CHECK(std::is_sorted(palette, palette + colours));
    }
  }
}

// Ascending by construction: 0 comes first if asked for, then opaque greys in steps of 9. The grey
// must fit a byte, which holds up to index 28 (252).
std::vector<uint32_t> Greys(int count, bool with_transparent_black) {
  std::vector<uint32_t> sorted;
  if (with_transparent_black) sorted.push_back(0);
  while (static_cast<int>(sorted.size()) < count) {
    const uint32_t g = static_cast<uint32_t>(sorted.size()) * 9;
    sorted.push_back(0xFF000000u | g << 16 | g << 8 | g);
  }
  return sorted;
}

TEST_CASE("the default order moves transparent black last in palettes of more than 17") {
  // 17 is the largest palette in which 0 stays first, 18 the smallest in which it moves.
  for (int count : {17, 18}) {
    CAPTURE(count);
    std::vector<uint32_t> sorted = Greys(count, true);
    std::vector<uint32_t> pixels = sorted;
    ArgbPicture picture = Picture(pixels, count);
    std::vector<uint32_t> palette(count);
    REQUIRE(PaletteSort(kSortedDefault, &picture, sorted.data(), count, palette.data()) == 1);
    CHECK((palette.back() == 0) == (count == 18));
  }
}

TEST_CASE("minimal deltas keep a steadily increasing palette and reorder a zigzag") {
  std::vector<uint32_t> sorted = Greys(10, false);
  std::vector<uint32_t> pixels = sorted;
  ArgbPicture picture = Picture(pixels, 10);
  std::vector<uint32_t> palette(10);
  REQUIRE(PaletteSort(kMinimizeDelta, &picture, sorted.data(), 10, palette.data()) == 1);
  CHECK(palette == sorted);
  // Blue rises, then falls: greedy nearest steps from black (a red step of 1 costs less than
  // a blue step of 64).
  std::vector<uint32_t> zigzag = {0xFF000000u, 0xFF000040u, 0xFF010000u};
  // The picture still shows the greys, which doesn't matter because this method never reads it.
  // Black comes first at a cost of 1 for its alpha step from 0; then red costs 9 × 1 = 9 against 9
  // × 64 = 576 for blue.
  REQUIRE(PaletteSort(kMinimizeDelta, &picture, zigzag.data(), 3, palette.data()) == 1);
  CHECK(std::vector<uint32_t>(palette.begin(), palette.begin() + 3) ==
        std::vector<uint32_t>{0xFF000000u, 0xFF010000u, 0xFF000040u});
}

TEST_CASE("the modified Zeng order places neighbours in the picture next to each other") {
  // Columns of colours A B C D repeated: A touches B, B touches C, C touches D.
  const uint32_t a = 0xFF000010u, b = 0xFF000040u, c = 0xFF000020u, d = 0xFF000030u;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 4; ++y) {
    for (uint32_t colour : {a, a, b, b, c, c, d, d}) pixels.push_back(colour);
  }
  // Each of the three touching pairs is counted once per row, 4 in all, so B and C total 8 and A
  // and D total 4. C is met first in the sorted list and starts the order with D; B and then A are
  // put in front, which gives A B C D.
  ArgbPicture picture = Picture(pixels, 8);
  const std::vector<uint32_t> sorted = {a, c, d, b};
  std::vector<uint32_t> palette(4);
  REQUIRE(PaletteSort(kModifiedZeng, &picture, sorted.data(), 4, palette.data()) == 1);
  // A permutation in which each picture neighbour pair is adjacent: A B C D or its reverse.
  const bool forward = palette == std::vector<uint32_t>{a, b, c, d};
  const bool backward = palette == std::vector<uint32_t>{d, c, b, a};
  CHECK((forward || backward));

  // A single colour has no neighbours that differ: the palette is left as it was.
  std::vector<uint32_t> flat(16, a);
  ArgbPicture flat_picture = Picture(flat, 4);
  // The sevens are a marker: the call reports success, yet nothing may be written.
  std::vector<uint32_t> untouched = {7, 7, 7, 7};
  CHECK(PaletteSort(kModifiedZeng, &flat_picture, sorted.data(), 4, untouched.data()) == 1);
  CHECK(untouched == std::vector<uint32_t>{7, 7, 7, 7});
  CHECK(PaletteSort(3, &picture, sorted.data(), 4, palette.data()) == 0);
}

TEST_CASE("colours map to their palette positions") {
  const uint32_t palette[4] = {30, 10, 40, 20};
  uint32_t sorted[4], index_map[4];
  // index_map becomes {1, 3, 0, 2}: 10 is first in sorted order and sits at palette position 1.
  // The loop below makes the round trip for each colour.
  PrepareMapToPalette(palette, 4, sorted, index_map);
  CHECK(std::vector<uint32_t>(sorted, sorted + 4) == std::vector<uint32_t>{10, 20, 30, 40});
  for (int i = 0; i < 4; ++i)
    CHECK(palette[index_map[SearchColorNoIdx(sorted, palette[i], 4)]] == palette[i]);
}

}  // namespace kvt_webp_palette_test
