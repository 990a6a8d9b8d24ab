#include "Vector/areas/fill_cover.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvtcore::vector {
namespace {

using model::IndexedTriangleList2D;
using model::Point2D;

// A tile of edge 4096 at the origin; the service's margin is 64 beyond each edge.
constexpr int64_t kEdge = 4096;

IndexedTriangleList2D Mesh(std::vector<Point2D> points, std::vector<int32_t> indices) {
  return IndexedTriangleList2D(std::move(points), std::move(indices));
}

FillBounds TileSquare() {
  FillBounds bounds;
  bounds.Add(Mesh({{0, 0}, {kEdge, 0}, {kEdge, kEdge}, {0, kEdge}}, {0, 1, 2, 0, 2, 3}), 0, 0);
  return bounds;
}

TEST_CASE("a fill covers the tile only when its triangles prove one convex loop around it") {
  const std::vector<Point2D> margin_rect = {{-64, -64}, {4160, -64}, {4160, 4160}, {-64, 4160}};
  struct Case {
    std::string name;
    IndexedTriangleList2D mesh;
    bool covers;
  };
  const Case cases[] = {
      {"the tile's bounds with the margin, two triangles", Mesh(margin_rect, {0, 1, 2, 0, 2, 3}),
       true},
      {"wound clockwise", Mesh(margin_rect, {0, 2, 1, 0, 3, 2}), true},
      // A vertex on an edge: a fan of four triangles round the centre.
      {"a fan with a collinear vertex on the loop",
       Mesh({{-64, -64}, {2048, -64}, {4160, -64}, {4160, 4160}, {-64, 4160}, {2048, 2048}},
            {0, 1, 5, 1, 2, 5, 2, 3, 5, 3, 4, 5, 4, 0, 5}),
       true},
      {"the tile's own square: no margin",
       Mesh({{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}, {0, 1, 2, 0, 2, 3}), false},
      {"one triangle of the two", Mesh(margin_rect, {0, 1, 2}), false},
      {"a triangle drawn twice", Mesh(margin_rect, {0, 1, 2, 0, 1, 2, 0, 2, 3}), false},
      {"triangles wound both ways", Mesh(margin_rect, {0, 1, 2, 0, 3, 2}), false},
      // Both triangles contain the lower left corner: an inner edge used the same way twice.
      {"overlapping triangles", Mesh(margin_rect, {0, 1, 3, 0, 1, 2}), false},
      // An L shape: every edge of the loop used once, but the loop turns both ways.
      {"a loop that is not convex",
       Mesh({{-64, -64}, {4160, -64}, {4160, 2048}, {2048, 2048}, {2048, 4160}, {-64, 4160}},
            {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}),
       false},
      {"a rectangle with a hole's triangles missing",
       Mesh({{-64, -64}, {4160, -64}, {4160, 4160}, {-64, 4160}, {2048, 2048}},
            {0, 1, 4, 1, 2, 4, 2, 3, 4}),
       false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::optional<FillCover> cover = FillCover::Of(c.mesh, 0, 0, kEdge);
    CHECK((cover.has_value() && cover->Contains(TileSquare())) == c.covers);
  }
}

TEST_CASE("a covered fill keeps clear of the cover's loop by the margin") {
  const std::optional<FillCover> cover = FillCover::Of(
      Mesh({{-64, -64}, {4160, -64}, {4160, 4160}, {-64, 4160}}, {0, 1, 2, 0, 2, 3}), 0, 0, kEdge);
  REQUIRE(cover.has_value());
  const auto box = [](int64_t min, int64_t max) {
    FillBounds bounds;
    bounds.Add(Mesh({{static_cast<int32_t>(min), static_cast<int32_t>(min)},
                     {static_cast<int32_t>(max), static_cast<int32_t>(max)}},
                    {}),
               0, 0);
    return bounds;
  };
  // The margin is a 256th of the edge, 16 units: the loop is 64 beyond the square.
  CHECK(cover->Contains(box(-48, 4144)));
  CHECK_FALSE(cover->Contains(box(-49, 4144)));
  CHECK_FALSE(cover->Contains(box(0, 4200)));
  CHECK_FALSE(cover->Contains(FillBounds{}));
  // Placed by the tile's origin: the same mesh a tile to the east covers nothing of this one.
  const std::optional<FillCover> east = FillCover::Of(
      Mesh({{4032, -64}, {8256, -64}, {8256, 4160}, {4032, 4160}}, {0, 1, 2, 0, 2, 3}), 4096, 0,
      kEdge);
  REQUIRE(east.has_value());
  CHECK_FALSE(east->Contains(box(-4096, 0)));
  CHECK(east->Contains(box(0, 4096)));
}

}  // namespace
}  // namespace kvtcore::vector
