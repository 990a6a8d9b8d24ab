/*
 * Exercises contour lists from building to drawing: small helpers make rings of integer points,
 * the cases append them, resolve them by winding rules or cut them into triangles, and the outcome
 * is judged mainly by area and counts. Results are seldom compared vertex by vertex, so a
 * different but equally valid triangulation or starting vertex still passes. Signed areas show
 * which way a contour turns, while mesh areas are summed without sign so that overlapping
 * triangles can't cancel. For refusals, a report recorder is set up before the call under test,
 * and the exact text or number of its lines is checked.
 */
#include "Vector/base/fill_pieces_test_util.h"
#include "Vector/base/kvt_contour_list.h"
#include "model/geometry/ring_tessellator.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/reffed_ptr.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace kvt_contour_list_test {

using math::Vector2f;
using model::Point2D;

// Signed area of each contour (counter-clockwise positive).
std::vector<double> ContourAreas(const KVTContourList& list) {
  // Shoelace sum over each contour's edges, then halved. For the square (0,0), (10,0), (10,10),
  // (0,10) the edges give 0, 100, 100 and 0, so the area is 100; the reverse order gives -100.
  std::vector<double> areas;
  for (int32_t c = 0; c < list.contour_count(); ++c) {
    const auto [first, last] = list.contour(c).Vertices();
    double sum = 0;
    for (const Vector2f* p = first; p != last; ++p) {
      // The last vertex pairs with the first, since contours are stored without a repeated closing
      // point. An empty contour skips the loop and still adds a 0, which keeps the areas lined up
      // with the contour indices.
      const Vector2f& q = (p + 1 == last) ? *first : p[1];
      sum += static_cast<double>(p->x) * q.y - static_cast<double>(q.x) * p->y;
    }
    areas.push_back(sum / 2);
  }
  return areas;
}

// Keeps the signs, so a hole turning clockwise is taken off its outer ring: 100 and -16 give 84.
double TotalArea(const std::vector<double>& areas) {
  double total = 0;
  for (double a : areas) total += a;
  return total;
}

// Takes each triangle's area as positive whichever way it turns, so an area covered twice makes
// the total too large. The indices must lie within the vertices; there is no check here.
double MeshArea(const std::vector<Vector2f>& vertices, const std::vector<uint16_t>& indices) {
  double total = 0;
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    const Vector2f& a = vertices[indices[i]];
    const Vector2f& b = vertices[indices[i + 1]];
    const Vector2f& c = vertices[indices[i + 2]];
    total += std::abs((static_cast<double>(b.x) - a.x) * (c.y - a.y) -
                      (static_cast<double>(c.x) - a.x) * (b.y - a.y)) /
             2;
  }
  return total;
}

// Counter-clockwise with y pointing up, starting at (x, y). The clockwise form is the same four
// points reversed, so it starts at (x, y + size).
std::vector<Point2D> Square(int32_t x, int32_t y, int32_t size, bool clockwise) {
  std::vector<Point2D> ring = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
  if (clockwise) std::reverse(ring.begin(), ring.end());
  return ring;
}

KVTContourList Raw(const std::vector<std::vector<Point2D>>& rings) {
  KVTContourList list;
  for (const auto& ring : rings) {
    // Starts count from the first point handed to this call, not from the list's vertices, so it
    // is 0 for every ring. With flags 0 each ring keeps its direction and becomes one contour.
    const int32_t start = 0;
    list.Append(ring.data(), ring.data() + ring.size(), &start, &start + 1, 0);
  }
  return list;
}

TEST_CASE("appending normalises by the non-zero rule, and the second flag reverses") {
  struct Case {
    const char* what;
    bool clockwise;
    uint32_t flags;
    double area;  // signed, as stored
  };
  // The last row passes the second bit without the first, so that bit must normalise by itself
  // before reversing: the ring is turned to +100 and then to -100.
  const Case cases[] = {
      {"counter-clockwise, kept as given", false, 0, 100},
      {"clockwise, kept as given", true, 0, -100},
      {"counter-clockwise, normalised", false, kContourAppendNormalize, 100},
      {"clockwise, normalised: the boundary turns counter-clockwise", true, kContourAppendNormalize,
       100},
      {"clockwise, normalised and reversed, as a hole", true, kContourAppendNormalizeReversed,
       -100},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // A contour is already present, so the returned index must be 1: the first one added by this
    // call, not the first of the list.
    KVTContourList list = Raw({Square(100, 100, 5, false)});
    const std::vector<Point2D> ring = Square(0, 0, 10, c.clockwise);
    const int32_t start = 0;
    const KVTContour added = list.Append(ring.data(), ring.data() + 4, &start, &start + 1, c.flags);
    CHECK(added.index() == 1);
    REQUIRE(list.contour_count() == 2);
    CHECK(ContourAreas(list)[1] == doctest::Approx(c.area));
  }
}

TEST_CASE("combining outer rings and holes by winding rules") {
  SUBCASE("overlapping outer rings fill their union once, whichever way each turns") {
    // Each ring normalised on its own turns counter-clockwise, so the overlap winds twice.
    KVTContourList list;
    for (const auto& ring : {Square(0, 0, 10, false), Square(5, 5, 10, true)}) {
      const int32_t start = 0;
      list.Append(ring.data(), ring.data() + ring.size(), &start, &start + 1,
                  kContourAppendNormalize);
    }
    KVTContourList out;
    list.PerformOperation(kWindingNonZero, &out, false);
    CHECK(out.contour_count() == 1);
    // The union is 100 + 100 less the 5 by 5 overlap counted once: 175.
    CHECK(TotalArea(ContourAreas(out)) == doctest::Approx(175));
  }
  SUBCASE("taken as given, opposite turns cancel where they overlap") {
    KVTContourList list = Raw({Square(0, 0, 10, false), Square(5, 5, 10, true)});
    KVTContourList out;
    list.PerformOperation(kWindingNonZero, &out, false);
    CHECK(out.contour_count() == 2);
    // The overlap winds +1 - 1 = 0 and drops out, leaving two L shapes of 75 each. Taking the
    // absolute value of the total leaves the direction open, but both must turn the same way, or
    // they would sum to 0.
    CHECK(std::abs(TotalArea(ContourAreas(out))) == doctest::Approx(150));
  }
  SUBCASE("a hole taken away by the positive rule leaves an outer ring and a hole") {
    KVTContourList list = Raw({Square(0, 0, 10, false), Square(3, 3, 4, true)});
    // The list is both source and emptied output here, so the operation must finish reading its
    // contours before it replaces them. Inside the small square the winding is 1 - 1 = 0, which is
    // not positive, so that area becomes a hole.
    list.PerformOperation(kWindingPositive, &list, true);
    CHECK(list.contour_count() == 2);
    CHECK(TotalArea(ContourAreas(list)) == doctest::Approx(100 - 16));
  }
  SUBCASE("overlap of two lists: only where both cover") {
    struct Case {
      int32_t x;
      bool overlaps;
    };
    // At x = 5 the squares share a strip 5 wide that winds twice. At 20 they are apart, and at 10
    // they share just an edge, which has no area and must give no contour.
    for (const Case c : {Case{5, true}, Case{20, false}, Case{10, false}}) {
      CAPTURE(c.x);
      KVTContourList list = Raw({Square(0, 0, 10, false), Square(c.x, 0, 10, false)});
      list.PerformOperation(kWindingAbsGeqTwo, &list, true);
      CHECK((list.contour_count() > 0) == c.overlaps);
    }
  }
}

TEST_CASE("a triangle mesh covers the area by the non-zero rule, shared positions once") {
  KVTContourList list = Raw({Square(0, 0, 10, false), Square(3, 3, 4, true)});
  std::vector<KVTFillPiece> pieces;
  REQUIRE(list.Triangulate(&pieces));
  REQUIRE(pieces.size() == 1);
  CHECK(pieces[0].indices.size() % 3 == 0);
  // Four corners of the outer ring and four of the hole: triangles share vertices through the
  // indices instead of repeating them.
  CHECK(pieces[0].vertices.size() == 8);
  CHECK(MeshArea(pieces[0].vertices, pieces[0].indices) == doctest::Approx(84));
}

// A ring of `n` points on a circle of radius 10^6 around the origin, each rounded to integers.
std::vector<Point2D> Circle(int n) {
  // Even at 200,000 points neighbours lie about 31 units apart, so rounding to integers doesn't
  // merge them and the vertex count stays the requested one.
  std::vector<Point2D> ring;
  for (int32_t i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    ring.emplace_back(static_cast<int32_t>(std::lround(1e6 * std::cos(angle))),
                      static_cast<int32_t>(std::lround(1e6 * std::sin(angle))));
  }
  return ring;
}

// `teeth` upright teeth 100 wide and 1,000 high on a base 1,000 deep: 4 teeth + 5 points.
std::vector<Point2D> Castle(int teeth) {
  std::vector<Point2D> ring;
  for (int32_t t = 0; t < teeth; ++t) {
    for (const Point2D& p : {Point2D(200 * t + 100, 0), Point2D(200 * t + 100, 1000),
                             Point2D(200 * t + 200, 1000), Point2D(200 * t + 200, 0)}) {
      ring.push_back(p);
    }
  }
  // The base extends 100 past the last tooth, then the ring goes down, back left and up, which
  // makes it clockwise. For one tooth the end is 300 and the ring has 9 points; the final (50, 0)
  // lies on the straight edge between (0, 0) and the first tooth.
  const int32_t end = 200 * teeth + 100;
  for (const Point2D& p :
       {Point2D(end, 0), Point2D(end, -1000), Point2D(0, -1000), Point2D(0, 0), Point2D(50, 0)}) {
    ring.push_back(p);
  }
  return ring;
}

double TwiceRingArea(const std::vector<Point2D>& ring) {
  double area = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Point2D &a = ring[i], &b = ring[(i + 1) % ring.size()];
    // Widened before multiplying, because coordinates of 10^6 give products of 10^12, past 32
    // bits. Those sums stay whole numbers well under 2^53, so a double holds them exactly and
    // callers can compare with ==.
    area += static_cast<double>(a.x()) * b.y() - static_cast<double>(b.x()) * a.y();
  }
  return std::abs(area);
}

TEST_CASE("a mesh past 16-bit indices comes in pieces that cover the area exactly once") {
  struct Case {
    const char* what;
    std::vector<Point2D> ring;
    size_t pieces;
  };
  // The first two rows stand on either side of the limit of 65,535 vertices per piece. 200,000
  // points divided by that is a little over 3, so 4 is the fewest pieces possible.
  const Case cases[] = {
      {"circle of 65,535 points: one piece", Circle(65535), 1},
      // Its last vertex would take the all-ones index.
      {"circle of 65,536 points: two pieces", Circle(65536), 2},
      {"circle of 70,000 points", Circle(70000), 2},
      {"castle of 70,005 points", Castle(17500), 2},
      {"circle of 200,000 points", Circle(200000), 4},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const int32_t start = 0;
    KVTContourList list;
    list.Append(c.ring.data(), c.ring.data() + c.ring.size(), &start, &start + 1, 0);
    renderer::ReportRecorder reports;
    std::vector<KVTFillPiece> pieces;
    REQUIRE(list.Triangulate(&pieces));
    // Checked along with the result because being split into pieces is normal for a large fill and
    // must not be reported.
    CHECK_MESSAGE(reports.messages().empty(), reports.messages());
    CHECK(pieces.size() == c.pieces);
    CHECK(kvt_vector_testing::PiecesFit16Bits(pieces));
    // Every triangle in one piece only: the pieces' area is the ring's, to the unit.
    CHECK(kvt_vector_testing::TwiceFillArea(pieces) == TwiceRingArea(c.ring));
    // Pieces hold again only some of the vertices that triangles of earlier ones named.
    size_t vertices = 0;
    for (const KVTFillPiece& piece : pieces) vertices += piece.vertices.size();
    // Multiplied before dividing, so 70,005 points allow 87,506 vertices in all. The slack of a
    // quarter is for vertices repeated where pieces meet.
    CHECK(vertices <= c.ring.size() * 5 / 4);
  }
}

TEST_CASE("triangles made elsewhere over a list's vertices come in pieces alike") {
  for (const int n : {65535, 65536, 70000}) {
    CAPTURE(n);
    const std::vector<Point2D> ring = Circle(n);
    const int32_t start = 0;
    KVTContourList list;
    list.Append(ring.data(), ring.data() + ring.size(), &start, &start + 1, 0);
    // The ring tessellator's triangles over the ring's points, which are the list's vertices; a
    // triangle naming no vertex is dropped.
    const std::span<const Point2D> rings[] = {ring};
    model::RingTessellation swept =
        model::TessellateRings(rings, model::WindingRule::kNonZero, model::kRingTriangles);
    REQUIRE(swept.sweep == model::RingSweep::kSwept);
    std::vector<uint32_t> triangles = swept.area.triangles;
    // The ring's indices end at n - 1, so n names no vertex and this triangle has to be dropped.
    triangles.insert(triangles.end(), {0, 1, static_cast<uint32_t>(n)});
    std::vector<KVTFillPiece> pieces;
    list.TakeTriangles(triangles, &pieces);
    CHECK(pieces.size() == (n <= 65535 ? 1u : 2u));
    CHECK(kvt_vector_testing::PiecesFit16Bits(pieces));
    CHECK(kvt_vector_testing::TwiceFillArea(pieces) == TwiceRingArea(ring));
    if (n <= 65535) {
      // One piece holds the list's vertices as they are, so a shifted copy of the list serves.
      CHECK(pieces[0].vertices == list.vertices());
      // Equal to the count before the extra triangle was added, which shows that it alone was
      // removed.
      CHECK(pieces[0].indices.size() == swept.area.triangles.size());
    }
  }
}

TEST_CASE("the one-mesh calls make none for a fill in pieces, with one line") {
  // Building GL vertex data needs a current context, so this must outlive the mesh call.
  renderer::GLTestContext context;
  const std::vector<Point2D> ring = Circle(70000);
  const int32_t start = 0;
  KVTContourList list;
  list.Append(ring.data(), ring.data() + ring.size(), &start, &start + 1, 0);
  renderer::ReportRecorder reports;
  CHECK_FALSE(list.GetTriangleMesh());
  // Comparing the whole list also fails on a second line, so the refusal must be reported exactly
  // once.
  CHECK(reports.messages() ==
        std::vector<std::string>{"GetTriangleMesh made no mesh for a polygon of 70000 vertices: "
                                 "16-bit indices reach it in 2 pieces, which its fill draws one "
                                 "by one"});
}

TEST_CASE("past the ring tessellator's work budget, contours give no area, with one line each") {
  const std::vector<Point2D> square = Square(0, 0, 10, false);
  const KVTContourList raw = Raw({square});
  // Holds for the rest of the case. With a budget of 0 even a plain square is too much work, so no
  // huge input is needed to reach the refusal.
  const model::ScopedRingWorkBudgetForTest budget(0);
  const std::string line = "Refused a polygon of 4 points in 1 contours (no area): the ring "
                           "tessellator's work passed its budget of 0 steps";
  SUBCASE("appended normalised") {
    renderer::ReportRecorder reports;
    // Appending with flags 0 doesn't run the tessellator, so this succeeds under the zero budget;
    // the normalised append below is the one refused.
    KVTContourList list = Raw({Square(20, 20, 5, false)});
    const int32_t start = 0;
    list.Append(square.data(), square.data() + square.size(), &start, &start + 1,
                kContourAppendNormalize);
    // What the list held before stays.
    CHECK(list.contour_count() == 1);
    REQUIRE_MESSAGE(reports.messages().size() == 1, reports.messages());
    CHECK_MESSAGE(reports.messages()[0].find(line) != std::string::npos, reports.messages());
  }
  SUBCASE("as a mesh") {
    renderer::ReportRecorder reports;
    std::vector<KVTFillPiece> pieces;
    // False tells a refusal apart from a list that covers nothing, which returns true with no
    // pieces.
    CHECK_FALSE(raw.Triangulate(&pieces));
    CHECK(pieces.empty());
    REQUIRE_MESSAGE(reports.messages().size() == 1, reports.messages());
    CHECK_MESSAGE(reports.messages()[0].find(line) != std::string::npos, reports.messages());
  }
}

TEST_CASE("contours GLU may not take give no area, with one line naming the bound passed") {
  // Spikes across one long edge: 65 crossings.
  std::vector<Point2D> spikes;
  // The 66 points alternate between y = -1000 and 1000, so the 65 segments between them each pass
  // through y = 0.
  for (int32_t i = 0; i < 66; ++i) spikes.emplace_back(100 * i, i % 2 == 1 ? 1000 : -1000);
  // These two points lay the long edge along y = 0 from x = 6600 back to -100, across all 65
  // segments: one crossing over the budget of 64, with 68 points in total.
  spikes.emplace_back(100 * 66, 0);
  spikes.emplace_back(-100, 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    KVTContourList list;
    std::string line;
  };
  const Case cases[] = {
      {"65 crossings", Raw({spikes}),
       "Refused a polygon of 68 points in 1 contours (no area): its edges cross more than 64 "
       "times, past the budget of 64 crossings"},
      {"a point not finite", KVTContourList({0}, {{0, 0}, {10, 0}, {nan, 10}}),
       "Refused a polygon of 3 points in 1 contours (no area): a point is not finite"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    SUBCASE("as a mesh") {
      renderer::ReportRecorder reports;
      std::vector<KVTFillPiece> pieces;
      CHECK_FALSE(c.list.Triangulate(&pieces));
      CHECK(pieces.empty());
      CHECK(reports.messages() == std::vector<std::string>{c.line});
    }
    SUBCASE("as an operation") {
      renderer::ReportRecorder reports;
      // Starts with a contour, so a count of 0 shows that a refused operation still empties its
      // output when asked to clear it.
      KVTContourList out = Raw({Square(0, 0, 10, false)});
      c.list.PerformOperation(kWindingNonZero, &out, true);
      CHECK(out.contour_count() == 0);
      CHECK(reports.messages() == std::vector<std::string>{c.line});
    }
  }
}

TEST_CASE("the GL mesh is indexed 2D triangles") {
  renderer::GLTestContext context;
  const KVTContourList list = Raw({Square(0, 0, 10, false)});
  const auto mesh = list.GetTriangleMesh();
  REQUIRE(mesh);
  // An unchecked cast: it relies on the mesh being of this concrete type, and the pointer is good
  // while `mesh` holds its reference.
  const auto* data = static_cast<const renderer::InterleavedVertexData*>(mesh.get());
  CHECK(data->format() == renderer::InterleavedVertexData::kPosition2D);
  CHECK(data->mode() == GL_TRIANGLES);
  // Counts indices, not vertices: the square's two triangles use 3 each, over 4 corners.
  CHECK(data->element_count() == 6);
  CHECK_FALSE(KVTContourList().GetTriangleMesh());
}

TEST_CASE("point tests count crossings of a ray to the right, over every contour") {
  const KVTContourList list = Raw({Square(0, 0, 10, false), Square(3, 3, 4, true)});
  struct Case {
    Vector2f p;
    bool in_list;
    bool in_outer;
  };
  // From (5, 5) the ray meets the hole's side at x = 7 and the outer side at x = 10: two
  // crossings, so outside the list, but one for the outer ring alone. From (-1, 5) it meets four
  // sides, or two of the outer ring, even both ways. (9.5, 2) passes below the hole and crosses
  // once.
  const Case cases[] = {
      {{1, 1}, true, true},    {{5, 5}, false, true},   {{-1, 5}, false, false},
      {{11, 5}, false, false}, {{9.5f, 2}, true, true}, {{5, 12}, false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.p.x);
    CAPTURE(c.p.y);
    CHECK(list.ContainsPoint(c.p) == c.in_list);
    CHECK(list.contour(0).ContainsPoint(c.p) == c.in_outer);
  }
  CHECK(list.contour(0).CountRayCrosses({-5, 5}, {20, 5}) == 2);
  // No contour 7 exists, so its vertex range is empty and there are no edges to count.
  CHECK(list.contour(7).CountRayCrosses({-5, 5}, {20, 5}) == 0);
  CHECK_FALSE(KVTContourList().ContainsPoint({0, 0}));
}

TEST_CASE("a shifted copy, the contour text, and malformed starts") {
  const KVTContourList list = Raw({Square(0, 0, 2, false)});
  const KVTContourList shifted(list, Point2D(1, -1));
  CHECK(shifted.indices() == list.indices());
  // The offset is subtracted: (2, 2) less (1, -1) is (1, 3). The starts are positions in the
  // vertex list, so they don't change.
  CHECK(shifted.vertices()[2] == Vector2f{1, 3});
  CHECK(list.contour(0).StringValue() ==
        "<KVTContour (4): [0.000, 0.000] [2.000, 0.000] [2.000, 2.000] [0.000, 2.000] >");

  // Over three vertices, contour 1 would run from 9 to 2 and contour 0 up to 9, both beyond the
  // data, while contour 2 is a single point. None may be read out of range or yield an area.
  const KVTContourList bad({0, 9, 2}, {{0, 0}, {1, 0}, {1, 1}});
  CHECK(bad.ContourRange(1) == std::pair<int32_t, int32_t>(0, 0));
  // This segment would cross the triangle formed by the three vertices, so 0 shows that the
  // malformed contour takes none of them.
  CHECK(bad.contour(1).CountRayCrosses({-1, 0.5f}, {5, 0.5f}) == 0);
  KVTContourList out;
  bad.PerformOperation(kWindingNonZero, &out, true);
  CHECK(out.contour_count() == 0);
}

}  // namespace kvt_contour_list_test
}  // namespace kvtcore::vector
