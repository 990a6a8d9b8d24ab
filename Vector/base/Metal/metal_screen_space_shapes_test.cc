/*
 * Checks the vertex and index data that the circle, line and square builders write, by reading the
 * finished Metal buffers back as plain arrays. Each case builds its own shared resources, calls a
 * builder, checks that it got a result, then copies the buffer out and compares single vertices.
 * The circle builders hand back their buffers directly; the line and the square come as entities,
 * so their vertices are reached through the buffer render state of the pass they were built for.
 */
#include "Vector/base/Metal/metal_screen_space_shapes.h"
#include "platform/metal/buffer.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/system_default_device.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_state.h"

#include <doctest/doctest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace metal_screen_space_shapes_test {

using kvtcore::vector::MetalColoredVertex;

// The device kind is global state, so it is switched to recording only while the resources are
// built and then set to executing, whatever it was before. Resources without a device come back as
// null, which the REQUIRE in each case turns into a clear failure.
std::shared_ptr<KVTMetalSharedResources> Resources() {
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
  auto resources = KVTMetalSharedResources::init();
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  return resources->device() != nullptr ? resources : nullptr;
}

// Copies raw bytes with no check of the buffer's length: count must not exceed what the buffer
// holds, and T must have the layout that the builder wrote.
template <typename T>
std::vector<T> Contents(const kvtcore::renderer::MetalBuffer& buffer, uint64_t count) {
  std::vector<T> out(count);
  std::memcpy(out.data(), buffer.buffer()->contents(), count * sizeof(T));
  return out;
}

TEST_CASE("the filled circle: centre, rim from (1, 0) back to exactly (1, 0), 100 triangles") {
  const auto resources = Resources();
  REQUIRE(resources != nullptr);
  std::shared_ptr<kvtcore::vector::MetalColoredVertices> vertices;
  std::shared_ptr<kvtcore::renderer::MetalIndexBuffer> indices;
  kvtcore::vector::CreateCircleFillColoredVerticesAndIndices(*resources, {10, 20, 30, 255},
                                                             "Circle", &vertices, &indices);
  REQUIRE(vertices != nullptr);
  REQUIRE(indices != nullptr);
  // One centre plus 101 rim vertices, as the rim's start is stored again at its end; 100 triangles
  // of 3 indices make 300.
  REQUIRE(vertices->count() == 102);
  REQUIRE(indices->count() == 300);
  const auto v = Contents<MetalColoredVertex>(*vertices, 102);
  const auto i = Contents<uint16_t>(*indices, 300);
  CHECK(v[0].x == 0);
  CHECK(v[1].x == 1);
  CHECK(v[101].x == 1.0f);  // the exact start, not a rotated one
  CHECK(v[101].y == 0.0f);
  // Rim vertex k lies at (k - 1) * 3.6 degrees, since index 0 is the centre: vertex 26 is 25 steps
  // on, at 90 degrees.
  CHECK(v[26].x == doctest::Approx(0).epsilon(1e-4));  // a quarter turn on
  CHECK(v[26].y == doctest::Approx(1).epsilon(1e-4));
  CHECK(std::vector<uint16_t>(i.begin(), i.begin() + 3) == std::vector<uint16_t>{0, 1, 2});
  // The last triangle ends on the repeated start, vertex 101, instead of wrapping round to vertex
  // 1.
  CHECK(std::vector<uint16_t>(i.end() - 3, i.end()) == std::vector<uint16_t>{0, 100, 101});
  CHECK(v[57].color == std::array<uint8_t, 4>{10, 20, 30, 255});

  const auto outline =
      kvtcore::vector::CreateCircleOutlineColoredVertices(*resources, {0, 0, 0, 255}, "Outline");
  // With no centre vertex, index k lies at k * 3.6 degrees, so index 50 is the half turn at x = -1
  // and index 100 is the start again.
  REQUIRE(outline->count() == 101);
  const auto o = Contents<MetalColoredVertex>(*outline, 101);
  CHECK(o[0].x == 1.0f);
  CHECK(o[100].x == 1.0f);
  CHECK(o[100].y == 0.0f);
  CHECK(o[50].x == doctest::Approx(-1).epsilon(1e-4));
}

TEST_CASE("a screen-plane line needs two points; y is negated on request") {
  const auto resources = Resources();
  REQUIRE(resources != nullptr);
  CHECK(kvtcore::vector::CreateScreenPlaneLineMetalEntity(
            *resources, {{3, 4}}, true, {255, 0, 255, 255}, "Line", 45) == nullptr);
  const auto line = kvtcore::vector::CreateScreenPlaneLineMetalEntity(
      *resources, {{3, 4}, {5, 6}}, true, {255, 0, 255, 255}, "Line", 45);
  REQUIRE(line != nullptr);
  CHECK(line->DrawsInScreenPlane());
  const auto state = line->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, 45);
  REQUIRE(state != nullptr);
  // The cast is unchecked; it relies on the kBuffers slot holding a MetalBufferRenderState.
  const auto& buffers = static_cast<const kvtcore::renderer::MetalBufferRenderState&>(*state);
  REQUIRE(buffers.vertex_bindings().size() == 1);
  const auto v = Contents<MetalColoredVertex>(*buffers.vertex_bindings()[0].buffer, 2);
  CHECK(v[0].x == 3);
  CHECK(v[0].y == -4);
  CHECK(v[1].y == -6);
}

TEST_CASE("the unit square's outline is one closed line strip, drawn with the map") {
  const auto resources = Resources();
  REQUIRE(resources != nullptr);
  const auto square =
      kvtcore::vector::CreateSquareOutlineMetalEntity(*resources, "Square", {0, 128, 0, 255}, 45);
  REQUIRE(square != nullptr);
  CHECK_FALSE(square->DrawsInScreenPlane());
  const auto state = square->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, 45);
  REQUIRE(state != nullptr);
  const auto& buffers = static_cast<const kvtcore::renderer::MetalBufferRenderState&>(*state);
  REQUIRE(buffers.vertex_bindings().size() == 1);
  const auto v = Contents<MetalColoredVertex>(*buffers.vertex_bindings()[0].buffer, 5);
  // A line strip does not close itself, so the first corner is repeated: five vertices give four
  // edges.
  const std::vector<std::pair<float, float>> expected = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    CAPTURE(i);
    CHECK(v[i].x == expected[i].first);
    CHECK(v[i].y == expected[i].second);
    CHECK(v[i].color == std::array<uint8_t, 4>{0, 128, 0, 255});
  }
}

}  // namespace metal_screen_space_shapes_test
