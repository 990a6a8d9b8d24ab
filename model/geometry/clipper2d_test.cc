/*
 * Clips lines to squares and checks the pieces together with their source indices. Small lines are
 * compared with exact results, which fix the vertex each crossing is credited to; further cases
 * cover a caller's own numbering and the length offsets. Random lines are checked only for
 * properties that must hold for any input.
 */
#include "model/geometry/clipper2d.h"
#include "model/geometry/rectangle2d.h"

#include <doctest/doctest.h>

#include <random>
#include <vector>

namespace kvtcore::model {
namespace {

using Points = std::vector<Point2D>;
using Indices = std::vector<int32_t>;

TEST_CASE("clipping to a square keeps the source vertex of every point") {
  const Rectangle2D square(0, 0, 100, 100);
  struct Case {
    const char* name;
    Points line;
    std::vector<Points> pieces;
    std::vector<Indices> indices;
  };
  // Points on the square's edge count as inside, so (100, 50) in the third case is kept. Grazing
  // the corner enters at (0, 100) on the segment from vertex 0 and leaves at (0, 80) on the
  // segment from vertex 1, hence the indices 0, 1, 1.
  const Case cases[] = {
      {"wholly inside",
       {{10, 10}, {20, 20}, {30, 10}, {40, 50}},
       {{{10, 10}, {20, 20}, {30, 10}, {40, 50}}},
       {{0, 1, 2, 3}}},
      {"leaving and coming back",
       {{50, 50}, {150, 50}, {150, 80}, {50, 80}},
       {{{50, 50}, {100, 50}}, {{100, 80}, {50, 80}}},
       {{0, 0}, {2, 3}}},
      {"entering halfway along the first segment",
       {{-100, 50}, {100, 50}, {100, 90}},
       {{{0, 50}, {100, 50}, {100, 90}}},
       {{0, 1, 2}}},
      {"grazing a corner",
       {{-10, 110}, {10, 90}, {-10, 70}},
       {{{0, 100}, {10, 90}, {0, 80}}},
       {{0, 1, 1}}},
      {"touching a corner only", {{-10, 110}, {0, 100}, {-10, 90}}, {}, {}},
      {"wholly outside", {{200, 200}, {300, 300}}, {}, {}},
      {"one point", {{50, 50}}, {}, {}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    const Clipper2D::ClipResult result = Clipper2D::ClipPolyline(square, PolylineSpan2D(c.line));
    // A wrong count ends the case here, because the loop below uses one index for both lists.
    REQUIRE(result.polylines.size() == c.pieces.size());
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      CHECK(result.polylines[i].points() == c.pieces[i]);
      CHECK(result.indices[i] == c.indices[i]);
    }
  }
}

TEST_CASE("a caller's numbering carries through, and pieces know where they start") {
  const Rectangle2D square(0, 0, 100, 100);
  const Points line = {{-100, 50}, {100, 50}, {100, 200}};
  const Clipper2D::ClipResult numbered =
      Clipper2D::ClipPolyline(square, PolylineSpan2D(line), Indices{10, 11, 12});
  REQUIRE(numbered.indices.size() == 1);
  // The piece is (0, 50), (100, 50), (100, 100): the entry lies on the segment from 10, then comes
  // vertex 11, then the exit on the segment from 11.
  CHECK(numbered.indices[0] == Indices{10, 11, 11});
  // A line wholly inside skips the per-edge stages, so its numbering needs a check of its own.
  const Points inside = {{10, 10}, {20, 10}};
  CHECK(Clipper2D::ClipPolyline(square, PolylineSpan2D(inside), Indices{7, 8}).indices[0] ==
        Indices{7, 8});

  // The second vertex lies on the edge and the next segment leaves from it, so the exit crossing
  // repeats that vertex and is dropped.
  const Points zigzag = {{0, 50}, {100, 50}, {150, 50}, {150, 60}, {50, 60}};
  const Clipper2D::ClipResult result = Clipper2D::ClipPolyline(square, PolylineSpan2D(zigzag));
  REQUIRE(result.polylines.size() == 2);
  // The first piece starts at the first vertex; the second enters 50 units after vertex 3,
  // which lies 100 + 50 + 10 along the line.
  CHECK(result.LengthOffsetsAlongPolyline(PolylineSpan2D(zigzag)) == std::vector<float>{0, 210});
  const Clipper2D::ClipResult entering =
      Clipper2D::ClipPolyline(square, PolylineSpan2D(Points{{-50, 50}, {50, 50}, {50, 60}}));
  // The piece starts on the segment from vertex 0, so no whole segment is added: the offset is
  // just the distance from (-50, 50) to the crossing (0, 50).
  CHECK(entering.LengthOffsetsAlongPolyline(
            PolylineSpan2D(Points{{-50, 50}, {50, 50}, {50, 60}})) == std::vector<float>{50});
}

TEST_CASE("random lines clipped to a square stay inside and on their source segments") {
  std::mt19937 rng(5);
  // Reaches 1,000 units past the square on each side, so that segments can cross it, miss it or
  // lie within it.
  std::uniform_int_distribution<int32_t> coordinate(-1000, 2000);
  const Rectangle2D square(0, 0, 1000, 1000);
  for (int run = 0; run < 200; ++run) {
    // Gives 2 to 10 points, since run % 9 is 0 to 8.
    Points line(2 + run % 9);
    for (Point2D& p : line) p = Point2D(coordinate(rng), coordinate(rng));
    const PolylineSpan2D span(line);
    const Clipper2D::ClipResult result = Clipper2D::ClipPolyline(square, span);
    CAPTURE(span.StringValue());
    for (size_t piece = 0; piece < result.polylines.size(); ++piece) {
      const Polyline2D& out = result.polylines[piece];
      REQUIRE(out.size() >= 2);
      REQUIRE(result.indices[piece].size() == out.size());
      for (size_t j = 0; j < out.size(); ++j) {
        const int32_t k = result.indices[piece][j];
        // These bounds are required, not just checked, because line[k] is read below.
        REQUIRE(k >= 0);
        REQUIRE(static_cast<size_t>(k) < line.size());
        CHECK(square.Expand(1).ContainsPoint(out[j]));
        // On the segment from source vertex k onwards (or at vertex k itself, the last one),
        // within the truncation of a crossing computed twice near a corner.
        const Point2D& a = line[k];
        const Point2D& b = line[std::min<size_t>(k + 1, line.size() - 1)];
        CHECK(out[j].distanceToLineSegment(a, b, nullptr) <= 3.0f);
        // Within a piece the source index may repeat but must not go back.
        if (j > 0) CHECK(k >= result.indices[piece][j - 1]);
      }
    }
  }
}

}  // namespace
}  // namespace kvtcore::model
