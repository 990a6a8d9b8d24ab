/*
 * Checks both fill writers against expected values that do not come from the writers themselves:
 * plain scalar arithmetic for vertices, and tables worked out by hand for indices. The runs are
 * sized to fall short of, fill and overrun one vector round, so that the vector rounds and the
 * one-by-one remainder are both exercised where SSE2 is present. Each output buffer has one extra
 * element filled with a marker, which must survive the call.
 */
#include "Vector/areas/area_fill_writer.h"

#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace area_fill_writer_test {

using kvtcore::model::Point2D;
using kvtcore::vector::GLAreaVertex;
using kvtcore::vector::TileUnits;
using kvtcore::vector::WriteFillIndices;
using kvtcore::vector::WriteFillVertices;

TEST_CASE("fill vertices are the points in tile units with the colour, at any count") {
  TileUnits units;
  // An origin near the top of the 32-bit range: points past it wrap to small differences.
  units.x0 = 0xFFFFFF00u;
  units.y0 = 1000;
  units.inverse_edge = 1.0f / 4096;
  const Point2D pool[] = {{-0x100, 1000}, {0x7FFFFFFF, -5}, {INT_MIN, INT_MAX},
                          {5, 999},       {-1, 1001},       {123456, 7},
                          {0, 0},         {-200, 4096}};
  const uint8_t color[4] = {0x11, 0x22, 0x33, 0xFE};
  // Counts around the four-at-a-time rounds; the vertex after the last must stay untouched.
  for (size_t count = 0; count <= 11; ++count) {
    CAPTURE(count);
    std::vector<Point2D> points;
    // Stepping by 3 through 8 entries visits all of them before repeating (0, 3, 6, 1, 4, 7, 2,
    // 5), so from count 8 on each extreme point is tested.
    for (size_t i = 0; i < count; ++i) points.push_back(pool[(i * 3) % 8]);
    std::vector<GLAreaVertex> out(count + 1);
    std::memset(out.data(), 0xAB, out.size() * sizeof(GLAreaVertex));
    WriteFillVertices(points.data(), count, units, color, out.data());
    for (size_t i = 0; i < count; ++i) {
      CAPTURE(i);
      // Exact equality holds although the writer multiplies: 1/4096 is a power of two, so
      // multiplying by it and dividing by 4096 give the same float. For x = 5 the wrapped
      // difference is 0x105 = 261, giving 261/4096.
      CHECK(out[i].x == static_cast<float>(
                            static_cast<int32_t>(static_cast<uint32_t>(points[i].x()) - units.x0)) /
                            4096);
      CHECK(out[i].y == static_cast<float>(
                            static_cast<int32_t>(static_cast<uint32_t>(points[i].y()) - units.y0)) /
                            4096);
      CHECK(std::memcmp(out[i].color, color, 4) == 0);
    }
    const uint8_t* past = reinterpret_cast<const uint8_t*>(&out[count]);
    for (size_t b = 0; b < sizeof(GLAreaVertex); ++b) CHECK(past[b] == 0xAB);
  }
}

TEST_CASE("fill indices are rebased, and indices that name no vertex point at the first vertex") {
  struct Case {
    const char* what;
    int32_t vertex_count;
    int32_t base;
    std::vector<int32_t> indices;
    std::vector<uint16_t> expected;
  };
  // Eleven indices make one round of eight and three singles, with invalid ones in both.
  const Case cases[] = {
      {"none", 3, 10, {}, {}},
      {"a short run", 3, 10, {0, 1, 2}, {10, 11, 12}},
      {"invalid among valid, past one round",
       4,
       100,
       {0, -1, 3, 4, INT_MIN, INT_MAX, 2, 1, 5, 3, -7},
       {100, 100, 103, 100, 100, 100, 102, 101, 100, 103, 100}},
      // The largest sums a subset holds keep all 16 bits.
      {"near the top of 16 bits",
       65000,
       535,
       {0, 64999, 65000, 32767, 32768, 1, 2, 3, 64000},
       {535, 65534, 535, 33302, 33303, 536, 537, 538, 64535}},
      {"an empty mesh's indices", 0, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {7, 7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::vector<uint16_t> out(c.indices.size() + 1, 0xBEEF);
    WriteFillIndices(c.indices.data(), c.indices.size(), c.vertex_count, c.base, out.data());
    CHECK(std::vector<uint16_t>(out.begin(), out.end() - 1) == c.expected);
    CHECK(out.back() == 0xBEEF);
  }
}

}  // namespace area_fill_writer_test
