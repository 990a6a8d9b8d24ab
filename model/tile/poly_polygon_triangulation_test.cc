#include "base/report_error.h"
#include "model/geometry/loop_geometry.h"
#include "model/geometry/ring_tessellator.h"
#include "model/tile/glu_tessellator.h"
#include "model/tile/poly_polygon_triangulation.h"
#include "model/tile/testdata/tile_fixtures_for_test.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/resource_use.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_poly_polygon_test {

using kvtcore::model::IndexedTriangleList2D;
using kvtcore::model::Point2D;
namespace fx = kvt_tile_fixtures;

// Delta varints at the reference resolution, zoom 18: one vertex unit is one world unit.
KVTWireContextPtr Context() {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(LQVCVertexEncoding_EncodingDeltaVarint);
  options->setVertexResolution(LQVCVertexResolution_Resolution16ThPixel);
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(18, 1000, 2000),
                                            std::move(options), nullptr);
}

ZRCRef<KVTx_LQVCPolyPolygon> Parse(const std::string& bytes) {
  std::optional<platform::foundation::Error> error;
  ZRCRef<KVTx_LQVCPolyPolygon> polygon = KVTx_LQVCPolyPolygon::parseFromData(bytes, &error);
  REQUIRE(polygon);
  return polygon;
}

IndexedTriangleList2D Triangulate(const std::string& bytes) {
  return kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*Parse(bytes), *Context());
}

// Twice the area of each triangle (of the first `triangles`, when given), summed, in exact
// integer arithmetic.
int64_t TwiceTriangleArea(const IndexedTriangleList2D& list, size_t triangles = SIZE_MAX) {
  int64_t sum = 0;
  const auto& v = list.vertices();
  const auto& i = list.indices();
  for (size_t t = 0; t + 2 < i.size() && t / 3 < triangles; t += 3) {
    const Point2D a = v[i[t]], b = v[i[t + 1]], c = v[i[t + 2]];
    const int64_t cross = (int64_t{b.x()} - a.x()) * (int64_t{c.y()} - a.y()) -
                          (int64_t{b.y()} - a.y()) * (int64_t{c.x()} - a.x());
    sum += cross < 0 ? -cross : cross;
  }
  return sum;
}

TEST_CASE("server fans, strips and explicit triangles give their indices, in range") {
  struct Case {
    const char* what;
    const std::string& message;
    size_t vertices;
    std::vector<int32_t> indices;
  };
  const Case cases[] = {
      {"loop fan from 0", fx::kFanFromZero, 4, {0, 2, 1, 0, 3, 2}},
      {"loop fan start past the ring centres on 0",
       fx::kFanStartPastRing,
       5,
       {0, 2, 1, 0, 3, 2, 0, 4, 3}},
      {"negative loop fan start centres on 0", fx::kFanStartNegative, 4, {0, 2, 1, 0, 3, 2}},
      {"loop fan over three vertices", fx::kFanOverThree, 3, {1, 0, 2}},
      {"strip of five", fx::kStripOfFive, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
      {"fan breaks at 4 over 7", fx::kFanBreaksAtFour, 7, {0, 1, 2, 0, 2, 3, 4, 5, 6}},
      {"two-vertex ranges give nothing", fx::kTwoVertexRanges, 6, {}},
      {"fan and strip shift by L and L + F",
       fx::kShiftedBlocks,
       10,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 7, 9}},
      {"client start at the loop end", fx::kClientStartAtLoopEnd, 4, {}},
      // Bad input from the service.
      {"explicit indices outside the vertices and a partial triangle",
       fx::kBadTriangleIndices,
       4,
       {0, 1, 2, 1, 2, 3}},
      {"fan breaks negative, descending and past the block",
       fx::kBadFanBreaks,
       7,
       {0, 1, 2, 0, 2, 3, 4, 5, 6}},
      {"strip breaks negative, descending and past the block", fx::kBadStripBreaks, 5, {0, 1, 2}},
      {"client loops past the vertices", fx::kClientLoopsPastVertices, 4, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const IndexedTriangleList2D list = Triangulate(c.message);
    CHECK(list.vertices().size() == c.vertices);
    CHECK(list.indices() == c.indices);
  }
}

TEST_CASE("client-side loops are tessellated one by one, crossings indexed from V") {
  SUBCASE("a closed ring drops its repeated vertex") {
    const IndexedTriangleList2D list = Triangulate(fx::kClosedClientRing);
    CHECK(list.vertices().size() == 5);
    CHECK(list.indices().size() == 6);
    CHECK(*std::max_element(list.indices().begin(), list.indices().end()) == 3);
    CHECK(TwiceTriangleArea(list) == 2 * 100 * 100);
  }
  SUBCASE("a bow tie after three fan vertices gets its crossing as vertex 7") {
    const IndexedTriangleList2D list = Triangulate(fx::kBowTieAfterFan);
    REQUIRE(list.vertices().size() == 8);
    // Vertex (50, 50) of the tile: y runs south from the north edge, 4096 units away.
    const Point2D sw = KVTTileCoords::initWithZoom(18, 1000, 2000)->southwestCorner();
    CHECK(list.vertices()[7] == Point2D(sw.x() + 50, sw.y() + 4096 - 50));
    const auto& i = list.indices();
    CHECK(std::count(i.begin(), i.end(), 7) == 2);  // two triangles meet at the crossing
    CHECK(std::vector<int32_t>(i.end() - 3, i.end()) == std::vector<int32_t>{4, 5, 6});
    // The two lobes, without the fan triangle.
    CHECK(TwiceTriangleArea(list, 2) == 2 * (2 * 50 * 100 / 2));
  }
  SUBCASE("loops cut by a break stay apart") {
    const IndexedTriangleList2D list = Triangulate(fx::kTwoClientLoops);
    REQUIRE(list.indices().size() == 9);
    int in_second = 0;
    for (int32_t index : list.indices()) in_second += index >= 4;
    CHECK(in_second == 3);
    CHECK(TwiceTriangleArea(list) == 2 * 100 * 100 + 100 * 100);
  }
  SUBCASE("random simple loops: triangle areas sum to the shoelace area") {
    for (const fx::SimpleLoop& loop : fx::kSimpleLoops) {
      const IndexedTriangleList2D list = Triangulate(loop.message);
      CAPTURE(list.vertices().size());
      CHECK(TwiceTriangleArea(list) == loop.twice_area);
    }
  }
}

TEST_CASE("tile queues triangulate at the same time without sharing state") {
  // Tiles unpack on several queues: each tessellator reaches only its own state.
  std::vector<IndexedTriangleList2D> expected;
  for (const fx::SimpleLoop& loop : fx::kSimpleLoops) expected.push_back(Triangulate(loop.message));
  std::vector<ZRCRef<KVTx_LQVCPolyPolygon>> polygons;
  for (const fx::SimpleLoop& loop : fx::kSimpleLoops) polygons.push_back(Parse(loop.message));
  const KVTWireContextPtr context = Context();
  std::atomic<int> mismatches{0};
  auto run = [&] {
    for (int round = 0; round < 20; ++round) {
      for (size_t i = 0; i < polygons.size(); ++i) {
        const IndexedTriangleList2D list =
            kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*polygons[i], *context);
        if (list.indices() != expected[i].indices()) ++mismatches;
      }
    }
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
  CHECK(mismatches == 0);
}

TEST_CASE("the tessellator skips loops outside its vertex array") {
  const std::vector<Point2D> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (auto [start, end] : {std::pair{-1, 3}, {0, 5}, {4, 7}, {1, 3}, {3, 1}, {0, -1}}) {
    CAPTURE(start);
    CAPTURE(end);
    kvtcore::model::GLUTessellator tessellator;
    tessellator.SetUp(square.data(), 4);
    tessellator.AddLoop(start, end);
    CHECK(tessellator.GetIndicesCount() == 0);
  }
}

// A closed star of `n` (odd) points on a circle, each joined to the one nearly opposite: about
// n^2 / 4 crossings.
std::vector<Point2D> Star(int n, double radius, Point2D centre) {
  std::vector<Point2D> star;
  const int step = (n - 1) / 2;
  for (int k = 0; k < n; ++k) {
    const double angle = 2 * M_PI * ((k * step) % n) / n;
    star.emplace_back(centre.x() + static_cast<int32_t>(std::lround(radius * std::cos(angle))),
                      centre.y() + static_cast<int32_t>(std::lround(radius * std::sin(angle))));
  }
  return star;
}

int64_t TwiceTessellatedArea(const std::vector<Point2D>& loop) {
  kvtcore::model::GLUTessellator tessellator;
  tessellator.SetUp(loop.data(), static_cast<int>(loop.size()));
  tessellator.AddLoop(0, static_cast<int>(loop.size()));
  std::vector<Point2D> vertices = loop;
  vertices.resize(loop.size() + tessellator.GetSyntheticVerticesCount());
  tessellator.GetSyntheticVertices(vertices.data() + loop.size());
  std::vector<int> indices(tessellator.GetIndicesCount());
  tessellator.GetIndices(indices.data());
  return TwiceTriangleArea(IndexedTriangleList2D(std::move(vertices), std::move(indices)));
}

TEST_CASE("loops that do not cross keep their fill at any size, crossing ones within GLU's") {
  // Zigzags whose edges all span the same x: GLU's sweep meets every edge at every vertex. The
  // scan once gave such loops up from 2,901 vertices on.
  auto zigzag = [](int n, int32_t width) {
    std::vector<Point2D> loop;
    for (int i = 0; i < n - 2; ++i) loop.emplace_back(i % 2 == 1 ? width : 0, i * 10);
    loop.emplace_back(-1, (n - 3) * 10);
    loop.emplace_back(-1, 0);
    return loop;
  };
  // Spikes across one long edge, `n` - 3 crossings.
  auto spikes = [](int n) {
    std::vector<Point2D> loop;
    for (int i = 0; i < n - 2; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
    loop.emplace_back(100 * (n - 2), 0);
    loop.emplace_back(-100, 0);
    return loop;
  };
  // A zigzag whose lower vertices all lie on its closing edge: it touches itself n / 2 times.
  auto touching = [](int n) {
    std::vector<Point2D> loop;
    for (int i = 0; i < n; ++i) loop.emplace_back(100 * i, i % 2 == 1 ? 1000 : 0);
    return loop;
  };
  // `teeth` upright teeth, the first one's top twisted so that its sides cross: one crossing.
  auto twisted_castle = [](int teeth) {
    std::vector<Point2D> loop;
    for (int t = 0; t < teeth; ++t) {
      const int32_t x = 200 * t;
      loop.emplace_back(x + 100, 0);
      loop.emplace_back(t == 0 ? x + 200 : x + 100, 1000);
      loop.emplace_back(t == 0 ? x + 100 : x + 200, 1000);
      loop.emplace_back(x + 200, 0);
    }
    loop.emplace_back(200 * teeth + 100, 0);
    loop.emplace_back(200 * teeth + 100, -1000);
    loop.emplace_back(0, -1000);
    return loop;
  };
  struct Case {
    const char* what;
    std::vector<Point2D> loop;
    bool given_up;
    size_t crossings;  // synthetic vertices GLU adds; none for a loop that does not cross
  };
  const Case cases[] = {
      {"zigzag of 40 vertices", zigzag(40, 100000), false, 0},
      {"zigzag of 4,002 vertices", zigzag(4002, 100000), false, 0},
      {"zigzag touching its closing edge 32,000 times", touching(64001), false, 0},
      {"spikes, 64 crossings", spikes(67), false, 64},
      {"spikes, 65 crossings", spikes(68), true, 0},
      {"castle crossing itself once, 4,095 vertices and a crossing", twisted_castle(1023), false,
       1},
      {"castle crossing itself once, past GLU's 4,096 points and crossings", twisted_castle(1024),
       true, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    kvtcore::model::GLUTessellator tessellator;
    tessellator.SetUp(c.loop.data(), static_cast<int>(c.loop.size()));
    tessellator.AddLoop(0, static_cast<int>(c.loop.size()));
    CHECK((tessellator.GivenUpLoopCount() == 1) == c.given_up);
    CHECK(tessellator.GetSyntheticVerticesCount() == c.crossings);
    if (c.given_up || c.crossings > 0) continue;
    int64_t twice_area = 0;
    for (size_t i = 0; i < c.loop.size(); ++i) {
      const Point2D &a = c.loop[i], &b = c.loop[(i + 1) % c.loop.size()];
      twice_area += int64_t{a.x()} * b.y() - int64_t{b.x()} * a.y();
    }
    CHECK(TwiceTessellatedArea(c.loop) == std::llabs(twice_area));
  }
}

TEST_CASE("star loops past their crossing budget are given up within a multiple of their size") {
  // Sizes as raw vertices (8 bytes each): 1, 4 and 8 KB. Unbounded, the 8 KB star took GLU
  // minutes and more than a gigabyte.
  for (int n : {127, 511, 1023}) {
    CAPTURE(n);
    const std::vector<Point2D> star = Star(n, 1 << 20, Point2D(1 << 24, 1 << 24));
    kvtcore::model::GLUTessellator tessellator;
    const auto use = kvt_testing::MeasureResourceUse([&] {
      tessellator.SetUp(star.data(), n);
      tessellator.AddLoop(0, n);
    });
    CHECK(tessellator.GivenUpLoopCount() == 1);
    CHECK(tessellator.GetIndicesCount() == 0);
    CHECK(tessellator.GetSyntheticVerticesCount() == 0);
    const int64_t bytes = int64_t{n} * 8;
    CHECK(use.cpu_seconds < 0.5 + bytes * 1e-4);
    if (use.peak_growth_bytes >= 0) CHECK(use.peak_growth_bytes < 64 << 20);
  }
  // A pentagram crosses itself five times: well inside the budget, filled.
  const std::vector<Point2D> pentagram = Star(5, 10000, Point2D(0, 0));
  kvtcore::model::GLUTessellator tessellator;
  tessellator.SetUp(pentagram.data(), 5);
  tessellator.AddLoop(0, 5);
  CHECK(tessellator.GivenUpLoopCount() == 0);
  CHECK(tessellator.GetSyntheticVerticesCount() == 5);
}

TEST_CASE("the contact scan counts crossings and every other place edges meet, up to its budgets") {
  struct Case {
    const char* what;
    std::vector<Point2D> loop;
    size_t crossings;
    size_t contacts;
  };
  const Case cases[] = {
      {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, 0},
      {"bow tie, one crossing", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 1, 1},
      // Both edges at the shared vertex meet both edges at its other visit.
      {"touching at a vertex", {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, 0, 4},
      {"a vertex on another edge", {{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}, 0, 2},
      // The edge back along the first overlaps it, and the edge up from (5, 0) starts on it.
      {"collinear overlap", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, 0, 2},
      {"pentagram, five crossings", Star(5, 100, Point2D(0, 0)), 5, 5},
      {"extreme coordinates",
       {{INT32_MIN, INT32_MIN},
        {INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MIN},
        {INT32_MIN, INT32_MAX}},
       1,
       1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const std::span<const Point2D> ring(c.loop);
    const kvtcore::model::ContactCount all =
        kvtcore::model::CountContacts({&ring, 1}, SIZE_MAX, SIZE_MAX, SIZE_MAX);
    CHECK_FALSE(all.stopped);
    CHECK(all.crossings == c.crossings);
    CHECK(all.contacts == c.contacts);
    // One below either count stops the scan; at the counts it goes through.
    if (c.crossings > 0) {
      CHECK(kvtcore::model::CountContacts({&ring, 1}, c.crossings - 1, SIZE_MAX, SIZE_MAX).stopped);
    }
    if (c.contacts > 0) {
      CHECK(kvtcore::model::CountContacts({&ring, 1}, SIZE_MAX, c.contacts - 1, SIZE_MAX).stopped);
    }
    CHECK_FALSE(
        kvtcore::model::CountContacts({&ring, 1}, c.crossings, c.contacts, SIZE_MAX).stopped);
  }
  // A plain loop whose edges all overlap in x runs out of scan work, not contacts.
  std::vector<Point2D> comb;
  for (int i = 0; i < 200; ++i) comb.emplace_back(i % 2 == 0 ? 0 : 1000, i * 10);
  comb.emplace_back(-10, 2000);
  const std::span<const Point2D> ring(comb);
  CHECK_FALSE(kvtcore::model::CountContacts({&ring, 1}, 0, 0, SIZE_MAX).stopped);
  CHECK(kvtcore::model::CountContacts({&ring, 1}, 0, 0, 1000).stopped);
}

TEST_CASE("crossings far from the world's origin land where they land near it") {
  // Tiles at the world's west and north edges: GLU working in absolute units put crossings
  // there units away.
  const std::vector<Point2D> near = Star(7, 40000, Point2D(50000, 50000));
  const int64_t expected = TwiceTessellatedArea(near);
  REQUIRE(expected > 0);
  for (Point2D centre : {Point2D(-1073700000, 1073700000), Point2D(1073700000, -1073700000),
                         Point2D(-2147400000, 50000)}) {
    CAPTURE(centre.x());
    std::vector<Point2D> far = Star(7, 40000, centre);
    const int64_t area = TwiceTessellatedArea(far);
    // Crossings are truncated to whole units either way: the areas differ by a few units
    // along the star's outline, never by a share of the area.
    CHECK(std::llabs(area - expected) < expected / 10000);
  }
}

// The engine's error reports while a test holds the hook, instead of standard error.
std::vector<std::string> captured_reports;
bool CaptureReport(bool, const char*, const char*, long, const char*, const char* message) {
  captured_reports.push_back(message);
  return true;
}

TEST_CASE("outline edges follow loops, skip unstroked edges and never wrap past 16 bits") {
  auto edges = [](size_t vertices, std::vector<int32_t> breaks, std::vector<int32_t> unstroked) {
    const IndexedTriangleList2D list(std::vector<Point2D>(vertices), {});
    return kvtcore::model::MakeIndexedTriangleList2DEdgeIndices(list, breaks, unstroked);
  };
  using E = std::vector<uint16_t>;
  CHECK(edges(4, {}, {}) == E{0, 1, 1, 2, 2, 3, 3, 0});
  CHECK(edges(4, {}, {3}) == E{0, 1, 1, 2, 2, 3});
  CHECK(edges(6, {3}, {}) == E{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3});
  CHECK(edges(6, {3}, {2}) == E{0, 1, 1, 2, 3, 4, 4, 5, 5, 3});
  CHECK(edges(0, {}, {}).empty());
  // Breaks from the service past the vertices or descending: the last loop still closes on a
  // vertex, never on index n.
  CHECK(edges(4, {9}, {}) == E{0, 1, 1, 2, 2, 3, 3, 0});
  CHECK(edges(6, {3, 1}, {}) == E{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3});

  // 65,538 vertices: the last edge that fits ends at 65535; nothing wraps onto vertex 0.
  captured_reports.clear();
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  const E large = edges(65538, {}, {});
  KVTx_base::SetReportHooks({});
  CHECK(captured_reports ==
        std::vector<std::string>{"Outline of 65538 vertices: edges past vertex 65535 left out"});
  REQUIRE(large.size() == 2 * 65535);
  CHECK(large[large.size() - 2] == 65534);
  CHECK(large.back() == 65535);
  CHECK(std::count(large.begin() + 1, large.end(), 0) == 0);

  SUBCASE("from the message's breaks and unstroked edges") {
    const IndexedTriangleList2D list = Triangulate(fx::kTwoClientLoops);
    const E from_message = kvtcore::model::MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(
        list, *Parse(fx::kTwoClientLoops));
    CHECK(from_message == E{0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 4});
  }
}

// A poly-polygon whose loops the kit triangulates, one after another, as the service packs
// them: delta zigzag varints of the vertices (field 1), the loops' breaks (4), the first loop
// to triangulate (7).
std::string ClientLoops(const std::vector<std::vector<Point2D>>& loops) {
  const auto varint = [](std::string& out, uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>(v | 0x80));
    out.push_back(static_cast<char>(v));
  };
  const auto zigzag = [](int64_t v) { return static_cast<uint64_t>((v << 1) ^ (v >> 63)); };
  std::string vertices, breaks;
  Point2D last(0, 0);
  size_t count = 0;
  for (const std::vector<Point2D>& loop : loops) {
    if (count > 0) varint(breaks, count);
    for (const Point2D& p : loop) {
      varint(vertices, zigzag(int64_t{p.x()} - last.x()));
      varint(vertices, zigzag(int64_t{p.y()} - last.y()));
      last = p;
      ++count;
    }
  }
  std::string message = "\x0a";
  varint(message, vertices.size());
  message += vertices;
  if (!breaks.empty()) {
    message += "\x22";
    varint(message, breaks.size());
    message += breaks;
  }
  message += std::string("\x38\x00", 2);
  return message;
}

TEST_CASE("loops past GLU's budgets are given up with one line naming the largest one's bound") {
  // 65 crossings in 68 vertices, and a castle of 4,403 vertices whose first tooth crosses itself.
  std::vector<Point2D> spikes;
  for (int32_t i = 0; i < 66; ++i) spikes.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
  spikes.emplace_back(100 * 66, 0);
  spikes.emplace_back(-100, 0);
  std::vector<Point2D> castle;
  for (int32_t t = 0; t < 1100; ++t) {
    const int32_t x = 200 * t;
    castle.emplace_back(x + 100, 5000);
    castle.emplace_back(t == 0 ? x + 200 : x + 100, 6000);
    castle.emplace_back(t == 0 ? x + 100 : x + 200, 6000);
    castle.emplace_back(x + 200, 5000);
  }
  castle.emplace_back(200 * 1100 + 100, 5000);
  castle.emplace_back(200 * 1100 + 100, 4000);
  castle.emplace_back(0, 4000);
  struct Case {
    const char* what;
    std::vector<std::vector<Point2D>> loops;
    std::string line;
  };
  const Case cases[] = {
      {"the spikes",
       {spikes},
       "Refused 1 of the loops of a tile polygon of 68 vertices (no fill); the largest of "
       "them, of 68 points: its edges cross more than 64 times, past the budget of 64 "
       "crossings"},
      {"the spikes and the castle",
       {spikes, castle},
       "Refused 2 of the loops of a tile polygon of 4471 vertices (no fill); the largest of "
       "them, of 4403 points: its edges cross, and its 4403 points are past the budget of 4096 "
       "points and crossings for GLU"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    captured_reports.clear();
    KVTx_base::SetReportHooks({&CaptureReport, nullptr});
    const IndexedTriangleList2D list = Triangulate(ClientLoops(c.loops));
    KVTx_base::SetReportHooks({});
    CHECK(list.indices().empty());
    CHECK(captured_reports == std::vector<std::string>{c.line});
  }
}

TEST_CASE("a loop past the ring tessellator's work budget is given up with one line, the rest "
          "drawn") {
  captured_reports.clear();
  KVTx_base::SetReportHooks({&CaptureReport, nullptr});
  const IndexedTriangleList2D list = [] {
    const kvtcore::model::ScopedRingWorkBudgetForTest budget(0);
    return Triangulate(fx::kBowTieAfterFan);
  }();
  KVTx_base::SetReportHooks({});
  // The service's fan triangle stays; the bow tie after it is not filled, and gets no crossing.
  CHECK(list.vertices().size() == 7);
  CHECK(list.indices() == std::vector<int32_t>{4, 5, 6});
  REQUIRE(captured_reports.size() == 1);
  CHECK(captured_reports[0].find("Refused 1 of the loops of a tile polygon of 4 vertices") !=
        std::string::npos);
  CHECK(captured_reports[0].find("ring tessellator's work passed its budget of 64 n (1 + log2 "
                                 "n) + 65536 steps for a loop of n vertices, 0 for the largest "
                                 "of them (n = 4)") != std::string::npos);
}

TEST_CASE("a full-tile cover is two triangles over the tile's corners") {
  const auto coords = KVTTileCoords::initWithZoom(3, 4, 3);
  const IndexedTriangleList2D cover =
      kvtcore::model::MakeIndexedTriangleList2DWithFullTileCoverage(coords.get());
  const Point2D sw = coords->southwestCorner(), ne = coords->northeastCorner();
  CHECK(cover.vertices() ==
        std::vector<Point2D>{Point2D(sw.x(), ne.y()), sw, Point2D(ne.x(), sw.y()), ne});
  CHECK(cover.indices() == std::vector<int32_t>{0, 2, 1, 0, 3, 2});
  const IndexedTriangleList2D none =
      kvtcore::model::MakeIndexedTriangleList2DWithFullTileCoverage(nullptr);
  CHECK(none.vertices() == std::vector<Point2D>(4, Point2D(0, 0)));
}

}  // namespace kvt_poly_polygon_test
