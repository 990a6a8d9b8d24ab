/*
 * Builds nine-patches from small pictures written as text, from hand-made chunks and from explicit
 * strips, then compares their strips, content region, stretched size and pixels with values worked
 * out by hand. Picture and FromBordered turn rows of characters into a bordered image, and
 * BigEndianChunk writes the serialised form. Most cases sit in tables, where CAPTURE names the
 * running row in a failure message. The last two tests go through layouts and chunks for which the
 * factories must return null, with a few valid ones among them to show that not everything is
 * refused.
 */
#include "geometry/s2/r2rect.h"
#include "image/util_graphics_ninepatch/ninepatch.h"

#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace kvt_ninepatch_test {

using util_graphics_ninepatch::Ninepatch;
using util_graphics_ninepatch::Strip;

// Pictures as text, one string per row: '#' is the marker (opaque black), '.' transparent, and
// any other character a pixel of its own that is not a marker.
uint32_t Pixel(char c) {
  if (c == '#') return 0xFF000000u;
  if (c == '.') return 0;
  // The top byte is 0x80, so an ordinary letter cannot equal the marker: 'a' gives 0x80000061. The
  // cast keeps a char with its high bit set from being sign-extended over the upper bytes.
  return 0x80000000u | static_cast<unsigned char>(c);
}

std::vector<uint32_t> Picture(const std::vector<std::string>& rows) {
  std::vector<uint32_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(Pixel(c));
  }
  return pixels;
}

// The width comes from the first row, so there must be at least one row and all rows need the same
// length. The picture is a temporary; the tests read the pixels after it is gone, from the
// nine-patch's own list.
std::unique_ptr<Ninepatch> FromBordered(const std::vector<std::string>& rows, int granularity = 0) {
  return util_graphics_ninepatch::NewNinepatchFromImage(
      Picture(rows), static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), granularity);
}

// Lays out 4 single bytes, two fields of 0, the four paddings, another field of 0 and then the
// divisions, so the paddings start at byte 12 and the divisions at byte 32. Paddings go in the
// order left, right, top, bottom. A division is a start and an end, not a start and a length as in
// Strip: {1, 3} is the strip (1, 2).
std::vector<uint8_t> BigEndianChunk(std::vector<int32_t> paddings,
                                    std::vector<std::pair<int32_t, int32_t>> horizontal,
                                    std::vector<std::pair<int32_t, int32_t>> vertical) {
  // The counts are of numbers, two per strip, so one strip is stored as 2. The fourth byte is the
  // number of colours, fixed at 3 x 3 for one strip each way. No colours follow the divisions, and
  // the well-formed case below is accepted without them.
  std::vector<uint8_t> chunk = {0, static_cast<uint8_t>(2 * horizontal.size()),
                                static_cast<uint8_t>(2 * vertical.size()), 9};
  auto put = [&](int32_t v) {
    // Highest byte first, so -2 goes out as FF FF FF FE.
    for (int shift = 24; shift >= 0; shift -= 8) {
      chunk.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    }
  };
  put(0);
  put(0);
  for (int32_t padding : paddings) put(padding);
  put(0);
  for (const auto& [start, end] : horizontal) put(start), put(end);
  for (const auto& [start, end] : vertical) put(start), put(end);
  return chunk;
}

TEST_CASE("a bordered image gives its inner pixels, strips and content region") {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<Strip> horizontal, vertical;
    Strip content_x, content_y;
  };
  // Strips count from the first inner pixel, one less than the position in the picture. In the
  // first example the mark above 'a' gives columns {0, 1} and the mark left of 'd' gives rows {1,
  // 1}. With no marks on the bottom row and right column the content is the whole inner image, {0,
  // 3}.
  const Case cases[] = {
      {"the 5 x 5 example",
       {"w#www", "wabcw", "#defw", "wghiw", "wwwww"},
       {{0, 1}},
       {{1, 1}},
       {0, 3},
       {0, 3}},
      // A run that reaches the corner ends at the last inner pixel; the corner never joins.
      {"runs up to the far corner",
       {".####", "#abc#", "#def#", "#ghi#", ".####"},
       {{0, 3}},
       {{0, 3}},
       {0, 3},
       {0, 3}},
      {"content marks on the bottom row and right column",
       {".#.#..", ".abcd.", "#efgh#", ".ijkl.", "..##.."},
       {{0, 1}, {2, 1}},
       {{1, 1}},
       {1, 2},
       {1, 1}},
      {"dark pixels that are not opaque black do not mark",
       {".a#..", ".abc.", "#def.", "bghi.", "....."},
       {{1, 1}},
       {{1, 1}},
       {0, 3},
       {0, 3}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::unique_ptr<Ninepatch> ninepatch = FromBordered(c.rows);
    REQUIRE(ninepatch != nullptr);
    const int width = static_cast<int>(c.rows[0].size()) - 2;
    const int height = static_cast<int>(c.rows.size()) - 2;
    CHECK(ninepatch->get_width() == width);
    CHECK(ninepatch->get_height() == height);
    CHECK(ninepatch->horizontal_strips() == c.horizontal);
    CHECK(ninepatch->vertical_strips() == c.vertical);
    CHECK(ninepatch->content_x() == c.content_x);
    CHECK(ninepatch->content_y() == c.content_y);
    std::vector<uint32_t> inner;
    for (int y = 1; y <= height; ++y) {
      for (int x = 1; x <= width; ++x) inner.push_back(Pixel(c.rows[y][x]));
    }
    CHECK(ninepatch->pixels() == inner);
  }
}

TEST_CASE("stretching grows the strips, samples their pixels and moves the content region") {
  const std::unique_ptr<Ninepatch> ninepatch =
      FromBordered({".#...", "#abc.", ".def#", "#ghi.", "..#.."});
  REQUIRE(ninepatch != nullptr);
  // Strips: column 0, rows 0 and 2; content: column 1, row 1.
  CHECK(ninepatch->content_x() == Strip{1, 1});
  CHECK(ninepatch->content_y() == Strip{1, 1});

  int width = 0, height = 0;
  std::vector<uint32_t> out;
  // The content is 1 x 1 and has to become 3 x 3, so each axis grows by 2: 3 + 2 = 5.
  ninepatch->Render(3, 3, &out, &width, &height);
  CHECK(width == 5);
  CHECK(height == 5);
  // Column 0 takes three columns; rows 0 and 2 share two extra rows, one each.
  CHECK(out == Picture({"aaabc", "aaabc",
                        "ddd"
                        "ef",
                        "ggghi", "ggghi"}));

  int left, top, right, bottom;
  // The one-pixel margins around the content keep their size, so the region runs from 1 to 5 - 1 =
  // 4 and is the 3 pixels wide that were asked for.
  ninepatch->CalculateContentRegion(3, 3, &left, &top, &right, &bottom);
  CHECK(left == 1);
  CHECK(top == 1);
  CHECK(right == 4);
  CHECK(bottom == 4);
  // The rectangle variant extends what the caller passes.
  KVTx_R2Rect rect(R2Point(0, 0), R2Point(2, 2));
  // The rectangle (0, 0) to (2, 2) joined with the region (1, 1) to (4, 4) keeps its own low
  // corner and takes the region's high one.
  ninepatch->CalculateContentRegion(3, 3, &rect);
  CHECK(rect.lo() == R2Point(0, 0));
  CHECK(rect.hi() == R2Point(4, 4));

  // Content that already fits asks for nothing: the pixels come back unchanged.
  ninepatch->Render(1, 1, &out, &width, &height);
  CHECK(width == 3);
  CHECK(height == 3);
  CHECK(out == ninepatch->pixels());
}

TEST_CASE("stretched sizes follow the strips, the granularity and the limits of int") {
  std::vector<uint32_t> pixels(3 * 5, 7);
  struct Case {
    const char* name;
    int granularity;
    int content_width, content_height;
    int width, height;
  };
  // The content covers the whole image, so in the rows with small sizes the growth is the asked
  // size less the image size, rounded up to the granularity. A height of 10 over 5 rows grows by
  // 5; granularity 4 makes that 8, and 5 + 8 = 13. With granularity 2, a content of 4 x 6 grows
  // each axis by 1, rounded to 2, which gives 5 x 7. Granularity 0 does no rounding.
  const Case cases[] = {
      {"content that fits", 4, 3, 5, 3, 5},
      {"a length-3 strip growing by 5 without granularity", 0, 3, 10, 3, 10},
      {"granularity 4 turns growth 5 into 8", 4, 3, 10, 3, 13},
      {"granularity 4 keeps growth 4", 4, 3, 9, 3, 9},
      {"both axes", 2, 4, 6, 5, 7},
      {"a size no int holds is not stretched", 4, INT_MAX, INT_MAX, 3, 5},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Column strip (1, 1), row strip (1, 3); the content is the whole image.
    const std::unique_ptr<Ninepatch> ninepatch = util_graphics_ninepatch::NewNinepatchExplicit(
        pixels.data(), 3, 5, {{1, 1}}, {{1, 3}}, {0, 3}, {0, 5}, c.granularity);
    REQUIRE(ninepatch != nullptr);
    int width = 0, height = 0;
    ninepatch->CalculateStretchedDimensions(c.content_width, c.content_height, &width, &height);
    CHECK(width == c.width);
    CHECK(height == c.height);
    if (c.content_width < 100) {
      std::vector<uint32_t> out;
      ninepatch->Render(c.content_width, c.content_height, &out, &width, &height);
      // The source is 7 throughout, so whichever pixels are sampled the result must be too. The
      // comparison therefore checks the buffer's size and that no pixel was left unwritten.
      CHECK(out == std::vector<uint32_t>(static_cast<size_t>(c.width) * c.height, 7));
    }
  }
}

TEST_CASE("a chunk reads back as the strips and content it was written from") {
  const std::unique_ptr<Ninepatch> original =
      FromBordered({".#.##..", "#abcde.", ".fghij#", "#klmno.", "..##..."});
  REQUIRE(original != nullptr);
  std::vector<uint8_t> chunk = {0xAA};  // appended after what is there
  original->GetNinepatchChunk(&chunk);
  // Header, two horizontal and two vertical strips, 5 x 5 colours.
  REQUIRE(chunk.size() == 1 + 32 + 8 * 4 + 4 * 25);
  // Indexes are one higher than in the chunk itself because of the 0xAA in front. Two strips each
  // way are 4 numbers per axis, and the colours number (4 + 1) x (4 + 1) = 25.
  CHECK(chunk[1] == 0);
  CHECK(chunk[2] == 4);
  CHECK(chunk[3] == 4);
  CHECK(chunk[4] == 25);
  // The reader takes the header from the front of the vector, so the extra byte has to go first.
  chunk.erase(chunk.begin());

  const std::unique_ptr<Ninepatch> read = util_graphics_ninepatch::NewNinepatchFromChunk(
      original->pixels().data(), original->get_width(), original->get_height(), chunk, 0);
  REQUIRE(read != nullptr);
  CHECK(read->horizontal_strips() == original->horizontal_strips());
  CHECK(read->vertical_strips() == original->vertical_strips());
  CHECK(read->content_x() == original->content_x());
  CHECK(read->content_y() == original->content_y());
  CHECK(read->pixels() == original->pixels());

  // A first byte other than 0 means the fields are in this machine's order.
  std::vector<uint8_t> native(32 + 8 * 2, 0);
  native[0] = 1;
  native[1] = 2;
  native[2] = 2;
  const int32_t fields[] = {1, 0, 1, 0};  // paddings: content (1, 2) in both axes
  // Byte 12 is where the paddings start. Left 1 and right 0 out of a width of 3 leave the content
  // (1, 2). memcpy stores the numbers in the machine's own order, which is what this case needs.
  std::memcpy(native.data() + 12, fields, sizeof fields);
  // Start and end pairs, columns before rows: 0 to 1 is the strip (0, 1), and 2 to 3 is the strip
  // (2, 1).
  const int32_t divisions[] = {0, 1, 2, 3};
  std::memcpy(native.data() + 32, divisions, sizeof divisions);
  // The original holds 5 x 3 = 15 pixels, enough for the 9 that a 3 x 3 image takes.
  const std::unique_ptr<Ninepatch> from_native =
      util_graphics_ninepatch::NewNinepatchFromChunk(original->pixels().data(), 3, 3, native, 0);
  REQUIRE(from_native != nullptr);
  CHECK(from_native->horizontal_strips() == std::vector<Strip>{{0, 1}});
  CHECK(from_native->vertical_strips() == std::vector<Strip>{{2, 1}});
  CHECK(from_native->content_x() == Strip{1, 2});
}

TEST_CASE("strips and content that do not fit the image are refused") {
  // A 4 x 3 image; each fixture shows one way a chunk or caller could make rendering read or
  // write past its buffers, or a layout that cannot be stretched.
  const std::vector<uint32_t> pixels(4 * 3, 5);
  struct Case {
    const char* name;
    std::vector<Strip> horizontal, vertical;
    Strip content_x, content_y;
    bool valid;
  };
  // Strips may touch and may end at the edge: {0, 1}, {1, 1}, {2, 2} fills all 4 columns. The
  // content may be empty, even at the edge, as {3, 0} is on 3 rows; a strip may not. {2, -1} ends
  // inside the image, so testing the end alone would miss it, and 1 + INT_MAX does not fit an int,
  // so a plain int sum cannot test that end.
  const Case cases[] = {
      {"strips at both edges, content filling the image",
       {{0, 1}, {3, 1}},
       {{0, 3}},
       {0, 4},
       {0, 3},
       true},
      {"three strips side by side", {{0, 1}, {1, 1}, {2, 2}}, {{1, 1}}, {0, 0}, {3, 0}, true},
      {"a second strip starting inside the first",
       {{0, 2}, {1, 2}},
       {{1, 1}},
       {0, 4},
       {0, 3},
       false},
      {"strips out of order", {{2, 1}, {0, 1}}, {{1, 1}}, {0, 4}, {0, 3}, false},
      {"no vertical strip", {{0, 1}}, {}, {0, 4}, {0, 3}, false},
      {"no horizontal strip", {}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"a strip starting before the image", {{-1, 2}}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"a strip of length 0", {{1, 0}, {2, 1}}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"a strip of negative length", {{2, -1}}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"a column strip past the right edge", {{2, 3}}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"a row strip past the bottom", {{0, 1}}, {{3, 1}}, {0, 4}, {0, 3}, false},
      {"a strip whose end overflows", {{1, INT_MAX}}, {{0, 1}}, {0, 4}, {0, 3}, false},
      {"content starting before the image", {{0, 1}}, {{0, 1}}, {-1, 2}, {0, 3}, false},
      {"content past the right edge", {{0, 1}}, {{0, 1}}, {3, 2}, {0, 3}, false},
      {"content past the bottom", {{0, 1}}, {{0, 1}}, {0, 4}, {1, 3}, false},
      {"content of negative length", {{0, 1}}, {{0, 1}}, {2, -1}, {0, 3}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::unique_ptr<Ninepatch> ninepatch = util_graphics_ninepatch::NewNinepatchExplicit(
        pixels.data(), 4, 3, c.horizontal, c.vertical, c.content_x, c.content_y, 4);
    CHECK((ninepatch != nullptr) == c.valid);
    if (ninepatch != nullptr) {
      // Under the address sanitizer a stretch that strays from the buffers ends the test.
      std::vector<uint32_t> out;
      int width = 0, height = 0;
      // 37 x 29 is more than the 4 x 3 image on both axes, so each accepted layout has to stretch
      // its columns and its rows.
      ninepatch->Render(37, 29, &out, &width, &height);
      CHECK(out.size() == static_cast<size_t>(width) * height);
      CHECK(out == std::vector<uint32_t>(out.size(), 5));
    }
  }

  CHECK(util_graphics_ninepatch::NewNinepatchExplicit(nullptr, 4, 3, {{0, 1}}, {{0, 1}}, {0, 4},
                                                      {0, 3}, 0) == nullptr);
  CHECK(util_graphics_ninepatch::NewNinepatchExplicit(pixels.data(), 0, 3, {{0, 1}}, {{0, 1}},
                                                      {0, 0}, {0, 3}, 0) == nullptr);
  // A 2 x 2 picture is all border: 2 - 2 leaves no inner pixel.
  CHECK(FromBordered({"#.", "#."}) == nullptr);
  // The vector holds 12 pixels, fewer than the 4 x 4 = 16 that the size asks for.
  CHECK(util_graphics_ninepatch::NewNinepatchFromImage(pixels, 4, 4, 0) == nullptr);
}

TEST_CASE("malformed chunks are refused") {
  const std::vector<uint32_t> pixels(4 * 3, 5);
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;
    bool valid;
  };
  // The image is 4 wide and 3 high. In the accepted chunk the paddings leave content (1, 2) across
  // and (0, 2) down. The header takes 32 bytes, so 31 is one short. Paddings 3 and 2 use up 5 of 4
  // columns. Two paddings of INT_MAX, or a division from INT_MIN to INT_MAX, give a sum or a
  // length that no int holds, and it must not wrap round to a value that passes.
  const Case cases[] = {
      {"a well-formed chunk", BigEndianChunk({1, 1, 0, 1}, {{1, 3}}, {{0, 2}}), true},
      {"shorter than its header", std::vector<uint8_t>(31, 0), false},
      {"no divisions", BigEndianChunk({0, 0, 0, 0}, {}, {}), false},
      {"negative left padding", BigEndianChunk({-1, 0, 0, 0}, {{0, 1}}, {{0, 1}}), false},
      {"negative bottom padding", BigEndianChunk({0, 0, 0, -2}, {{0, 1}}, {{0, 1}}), false},
      {"paddings wider than the image", BigEndianChunk({3, 2, 0, 0}, {{0, 1}}, {{0, 1}}), false},
      {"paddings whose sum overflows", BigEndianChunk({INT_MAX, INT_MAX, 0, 0}, {{0, 1}}, {{0, 1}}),
       false},
      {"a division past the right edge", BigEndianChunk({0, 0, 0, 0}, {{2, 5}}, {{0, 1}}), false},
      {"a division ending before it starts", BigEndianChunk({0, 0, 0, 0}, {{2, 1}}, {{0, 1}}),
       false},
      {"a division whose length overflows",
       BigEndianChunk({0, 0, 0, 0}, {{INT_MIN, INT_MAX}}, {{0, 1}}), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::unique_ptr<Ninepatch> ninepatch =
        util_graphics_ninepatch::NewNinepatchFromChunk(pixels.data(), 4, 3, c.chunk, 0);
    CHECK((ninepatch != nullptr) == c.valid);
  }
  // Divisions cut short by the end of the chunk.
  std::vector<uint8_t> cut = BigEndianChunk({0, 0, 0, 0}, {{0, 1}}, {{0, 1}});
  // The end of the row division loses one of its 4 bytes: 47 bytes remain of the 48 needed.
  cut.resize(cut.size() - 1);
  CHECK(util_graphics_ninepatch::NewNinepatchFromChunk(pixels.data(), 4, 3, cut, 0) == nullptr);
  cut[2] = 200;  // a count of divisions far beyond the bytes
  // Back to 48 bytes, while 2 + 200 numbers after the header would need 32 + 4 x 202 = 840.
  cut.resize(cut.size() + 1);
  CHECK(util_graphics_ninepatch::NewNinepatchFromChunk(pixels.data(), 4, 3, cut, 0) == nullptr);
}

}  // namespace kvt_ninepatch_test
