/*
 * Checks the shapes in two ways: the point lists and polygons against cosines and sines worked out
 * independently, and the GL objects by the mode, element count and states they hold. The expected
 * modes are written as raw GL numbers: 2 a line loop, 3 a line strip, 6 a triangle fan. Only the
 * last case needs a GL context.
 */
#include "Vector/base/screen_space_shapes.h"
#include "renderer/entity_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvtcore::vector {
namespace screen_space_shapes_test {

using math::Vector2f;

const renderer::InterleavedVertexData* Data(const KVTx_base::reffed_ptr<renderer::VertexData>& d) {
  // The cast is unchecked, so this holds only for data built as InterleavedVertexData, as the
  // shape functions under test do.
  return static_cast<const renderer::InterleavedVertexData*>(d.get());
}

TEST_CASE("unit circles: 100 outline points, a fan of 102 closing on its first rim point") {
  const auto outline = CircleOutlinePoints();
  REQUIRE(outline.size() == 100);
  CHECK(outline[0] == Vector2f{1, 0});
  const auto fill = CircleFillPoints();
  REQUIRE(fill.size() == 102);
  CHECK(fill[0] == Vector2f{0, 0});
  CHECK(fill[1] == Vector2f{1, 0});
  CHECK(fill[101] == Vector2f{1, 0});
  // Both walk counter-clockwise round the unit circle, a hundredth of a turn a step.
  for (size_t i : {25u, 50u, 75u}) {
    CAPTURE(i);
    const double angle = 2 * M_PI * static_cast<double>(i) / 100;
    // Approx scales its tolerance by 1 plus the magnitude, so coordinates that should be 0 are
    // still allowed some rounding error.
    CHECK(outline[i].x == doctest::Approx(std::cos(angle)).epsilon(1e-4));
    CHECK(outline[i].y == doctest::Approx(std::sin(angle)).epsilon(1e-4));
    // The centre takes slot 0 of the fan, so rim point i sits at i + 1.
    CHECK(fill[i + 1].x == doctest::Approx(std::cos(angle)).epsilon(1e-4));
    CHECK(fill[i + 1].y == doctest::Approx(std::sin(angle)).epsilon(1e-4));
  }
}

TEST_CASE("circle polygons: 100 points on the axes and mirrored across both diagonals") {
  const model::Polygon2D world = ApproximateCircleWithPolygon(model::Point2D(100, 200), 10);
  REQUIRE(world.NumberOfVertices() == 100);
  CHECK(world.VertexAtIndex(0) == model::Point2D(110, 200));
  CHECK(world.VertexAtIndex(25) == model::Point2D(100, 210));
  CHECK(world.VertexAtIndex(50) == model::Point2D(90, 200));
  CHECK(world.VertexAtIndex(75) == model::Point2D(100, 190));
  // Every offset rounded half away from zero: 10 cos(3.6 degrees) is 9.98.
  CHECK(world.VertexAtIndex(1) == model::Point2D(110, 201));
  // Point 99 mirrors point 1: its offset (9.98, -0.63) rounds to (10, -1).
  CHECK(world.VertexAtIndex(99) == model::Point2D(110, 199));

  const model::Polygon2f exact = ApproximateCircleWithPolygon2f({100, 200}, 10);
  REQUIRE(exact.NumberOfVertices() == 100);
  // Point 12 (43.2 degrees) mirrors point 13 (46.8) across the diagonal, exactly.
  const Vector2f p12 = exact.VertexAtIndex(12), p13 = exact.VertexAtIndex(13);
  CHECK(p12.x - 100 == p13.y - 200);
  CHECK(p12.y - 200 == p13.x - 100);
  CHECK(p12.x - 100 == doctest::Approx(10 * std::cos(43.2 * M_PI / 180)).epsilon(1e-5));
  for (size_t i = 0; i < 100; ++i) {
    CAPTURE(i);
    const Vector2f p = exact.VertexAtIndex(i);
    CHECK(std::hypot(p.x - 100, p.y - 200) == doctest::Approx(10).epsilon(1e-5));
    // Counter-clockwise, 3.6 degrees a step.
    const double angle = std::atan2(p.y - 200, p.x - 100) * 180 / M_PI;
    // atan2 answers within ±180 degrees while 3.6 * i runs up to 356.4, so whole turns must drop
    // out: point 75 gives -90 - 270 = -360, which the remainder turns into 0.
    CHECK(std::remainder(angle - 3.6 * i, 360) == doctest::Approx(0).epsilon(1e-3));
  }
}

TEST_CASE("shape vertex data and entities") {
  // Declared first so that it outlives the vertex data and entities below, which are destroyed in
  // reverse order.
  renderer::GLTestContext context;
  struct Case {
    KVTx_base::reffed_ptr<renderer::VertexData> data;
    unsigned mode;
    int count;
  };
  const Case cases[] = {
      {CreateCircleOutlineData("ring"), 2, 100},
      {CreateCircleFillData("disc"), 6, 102},
  };
  for (const Case& c : cases) {
    REQUIRE(c.data);
    CHECK(Data(c.data)->format() == renderer::InterleavedVertexData::kPosition2D);
    CHECK(Data(c.data)->mode() == c.mode);
    CHECK(Data(c.data)->element_count() == c.count);
  }

  const math::Vector4f red(1, 0, 0, 1);
  CHECK_FALSE(CreateScreenPlaneLineEntity({{1, 2}}, false, red, 3));
  const auto line = CreateScreenPlaneLineEntity({{1, 2}, {3, 4}, {5, 6}}, true, red, 3);
  REQUIRE(line);
  CHECK(line->DrawsInScreenPlane());
  // The 3 passed to GetVertexData is the pass chosen above; the 3 compared is the line strip mode.
  CHECK(Data(line->GetVertexData(3))->mode() == 3);
  CHECK(Data(line->GetVertexData(3))->element_count() == 3);
  CHECK(line->State(renderer::EntityState::kShaderState, 3));

  const auto square = CreateSquareOutlineEntity("box", red, 7, 2.5f);
  REQUIRE(square);
  CHECK_FALSE(square->DrawsInScreenPlane());
  CHECK(Data(square->GetVertexData(7))->mode() == 2);
  CHECK(Data(square->GetVertexData(7))->element_count() == 4);
  CHECK(square->State(renderer::EntityState::kLineState, 7));
}

}  // namespace screen_space_shapes_test
}  // namespace kvtcore::vector
