/*
 * Checks breadcrumb stamps from a single quad up to finished GL vertex data. The quad test fixes
 * the vertex order, and later tests lean on it: opposite corners give a stamp's centre, and vertex
 * 4 * i speaks for stamp i. Extrusion then runs on bent, long, appended and degenerate lines, and
 * whether the index list stays empty shows which form was chosen. Only the last test makes a GL
 * context.
 */
#include "Vector/base/breadcrumb_geometry.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kvtcore::vector {
namespace breadcrumb_geometry_test {

using math::Vector2f;
using model::Point2D;

// x runs from 0.25 to 0.375 and y from 0.5 to 0.75; these are exact binary fractions, so the
// texture checks can compare with ==.
const math::Vector4f kRect(0.25f, 0.5f, 0.125f, 0.25f);

float Distance(const Vector2f& a, const Vector2f& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The stamp centres of extruded quads (four vertices each, indexed).
std::vector<Vector2f> Centres(const std::vector<TexturedDistanceVertex>& vertices) {
  std::vector<Vector2f> centres;
  // Vertices 0 and 2 are opposite corners, so their midpoint is the centre. Stamps written as six
  // vertices would be grouped wrongly here.
  for (size_t q = 0; q + 3 < vertices.size(); q += 4) {
    centres.push_back({(vertices[q].position.x + vertices[q + 2].position.x) / 2,
                       (vertices[q].position.y + vertices[q + 2].position.y) / 2});
  }
  return centres;
}

TEST_CASE("a stamp is a square with its texture across the line, indexed or as six vertices") {
  const Vector2f corners[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  std::vector<TexturedDistanceVertex> vertices;
  std::vector<uint16_t> indices;
  // Along +x, half width 2: across points to -y.
  OutputBreadcrumbQuad({10, 10}, {2, 0}, {0, -2}, corners, 7, &vertices, &indices);
  REQUIRE(vertices.size() == 4);
  // Vertex 0 is centre + along - across, (10 + 2, 10 + 2), and takes corners[2]; the next three
  // take corners[1], corners[0] and corners[3].
  CHECK(vertices[0].position == Vector2f{12, 12});
  CHECK(vertices[0].texture == Vector2f{1, 0});
  CHECK(vertices[1].position == Vector2f{12, 8});
  CHECK(vertices[1].texture == Vector2f{0, 0});
  CHECK(vertices[2].position == Vector2f{8, 8});
  CHECK(vertices[2].texture == Vector2f{0, 1});
  CHECK(vertices[3].position == Vector2f{8, 12});
  CHECK(vertices[3].texture == Vector2f{1, 1});
  CHECK(vertices[3].distance == 7);
  CHECK(indices == std::vector<uint16_t>{0, 1, 2, 3, 0, 2});

  std::vector<TexturedDistanceVertex> plain;
  OutputBreadcrumbQuad({10, 10}, {2, 0}, {0, -2}, corners, 7, &plain, nullptr);
  REQUIRE(plain.size() == 6);
  // Without indices the vertices are repeated in index order 0, 1, 2, 3, 0, 2, so the last two
  // copy the first and third.
  CHECK(plain[4].position == plain[0].position);
  CHECK(plain[5].position == plain[2].position);
}

TEST_CASE("stamps keep a full width apart along a bent line and carry their distances") {
  const std::vector<Point2D> line = {{1000, 1000}, {1100, 1000}, {1100, 1003}, {1200, 1080}};
  std::vector<TexturedDistanceVertex> vertices;
  std::vector<uint16_t> indices;
  // The origin is the line's first point, so centres are relative to (0, 0). Half width 4 gives
  // the least gap of 8 checked below, less 1e-3 for float rounding.
  ExtrudeBreadcrumbPolyline(line.data(), line.data() + line.size(), {1000, 1000}, 4, 0, kRect,
                            &vertices, &indices);
  const std::vector<Vector2f> centres = Centres(vertices);
  REQUIRE(centres.size() > 10);
  CHECK(indices.size() == centres.size() * 6);
  // The first stamp sits on the first point, at the least distance the shaders tell from none.
  CHECK(centres[0] == Vector2f{0, 0});
  CHECK(vertices[0].distance == 1.1920929e-7f);
  for (size_t i = 1; i < centres.size(); ++i) {
    CAPTURE(i);
    CHECK(Distance(centres[i], centres[i - 1]) >= 8 - 1e-3f);
    CHECK(vertices[4 * i].distance > vertices[4 * (i - 1)].distance);
  }
  // The 3-unit segment holds no stamp of its own; the last stamps spread towards the end.
  CHECK(vertices.back().distance <= 100 + 3 + std::hypot(100.0f, 77.0f) + 1e-2f);
  // Texture corners come from the rectangle (x, y, w, h).
  CHECK(vertices[1].texture == Vector2f{0.25f, 0.5f});
  // The far corner is 0.25 + 0.125 = 0.375 and 0.5 + 0.25 = 0.75.
  CHECK(vertices[3].texture == Vector2f{0.375f, 0.75f});
}

TEST_CASE("long lines, and lines appended after others, are drawn as plain triangles") {
  struct Case {
    const char* what;
    std::vector<Point2D> line;
    bool earlier_vertices;
    bool indexed;
  };
  // Sixteen-bit indices reach 65,536 vertices, or 16,384 stamps of four; an estimate of 20,000
  // needs 80,000 and so gives plain triangles.
  const Case cases[] = {
      {"a short line alone", {{0, 0}, {100, 0}}, false, true},
      {"about 20,000 stamps estimated", {{0, 0}, {100000, 0}}, false, false},
      {"after another line's plain vertices", {{0, 0}, {100, 0}}, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<TexturedDistanceVertex> vertices;
    // Six vertices without indices stand for one plain stamp already in the list; indexing just
    // the new stamps would leave it undrawn.
    if (c.earlier_vertices) vertices.resize(6);
    std::vector<uint16_t> indices;
    ExtrudeBreadcrumbPolyline(c.line.data(), c.line.data() + c.line.size(), {0, 0}, 5, 0, kRect,
                              &vertices, &indices);
    CHECK(indices.empty() != c.indexed);
    const size_t added = vertices.size() - (c.earlier_vertices ? 6 : 0);
    CHECK(added > 0);
    CHECK(added % (c.indexed ? 4 : 6) == 0);
  }
}

TEST_CASE("degenerate lines give no stamps and never hang") {
  struct Case {
    const char* what;
    std::vector<Point2D> line;
    float half_width;
  };
  // The last line is 536,870,912 units long at a width of 2e-6, some 2.7e14 stamps if it were
  // sampled. NaN has its own row because it compares false with everything, including a check for
  // width <= 0.
  const Case cases[] = {
      {"one point", {{5, 5}}, 4},
      {"a segment shorter than a third of the spacing", {{0, 0}, {1, 0}}, 4},
      {"no width", {{0, 0}, {100, 0}}, 0},
      {"a width that is not a number", {{0, 0}, {100, 0}}, std::numeric_limits<float>::quiet_NaN()},
      {"a width far too thin for the line", {{0, 0}, {1 << 29, 0}}, 1e-6f},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    std::vector<TexturedDistanceVertex> vertices;
    std::vector<uint16_t> indices;
    ExtrudeBreadcrumbPolyline(c.line.data(), c.line.data() + c.line.size(), {0, 0}, c.half_width, 0,
                              kRect, &vertices, &indices);
    CHECK(vertices.empty());
    CHECK(indices.empty());
  }
}

TEST_CASE("the GL data draws indexed triangles of 20-byte vertices") {
  // Declared first so that the context exists while the data is made and, as locals die in reverse
  // order, still exists when the data is released.
  renderer::GLTestContext context;
  const std::vector<Point2D> line = {{0, 0}, {100, 0}};
  const auto data = CreateBreadcrumbPolylineData(line.data(), line.data() + 2, {0, 0}, 5, 0, kRect);
  REQUIRE(data);
  const auto* interleaved = static_cast<const renderer::InterleavedVertexData*>(data.get());
  CHECK(interleaved->stride() == 20);
  // Position fills bytes 0 to 7, texture 8 to 15 and distance 16 to 19.
  CHECK(interleaved->texture_coordinate_offset() == 8);
  CHECK(interleaved->attribute7_offset() == 16);
  // 4 is GL_TRIANGLES; each stamp adds six indices.
  CHECK(interleaved->mode() == 4);
  CHECK(interleaved->element_count() % 6 == 0);
  // One point makes no segment, hence no stamps and a null result.
  CHECK_FALSE(CreateBreadcrumbPolylineData(line.data(), line.data() + 1, {0, 0}, 5, 0, kRect));
}

}  // namespace breadcrumb_geometry_test
}  // namespace kvtcore::vector
