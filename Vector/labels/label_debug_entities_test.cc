/*
 * Builds debug entities on a recording Metal device and reads the vertices back from their buffer,
 * so the geometry is checked without drawing a frame.
 */
#include "Vector/base/Metal/metal_screen_space_shapes.h"
#include "Vector/labels/label_debug_entities.h"
#include "model/geometry/rectangle2f.h"
#include "model/polyline/kvt_polyline2f.h"
#include "platform/metal/buffer.h"
#include "platform/metal/system_default_device.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace label_debug_entities_test {

using kvtcore::vector::MetalColoredVertex;

std::shared_ptr<KVTMetalSharedResources> Resources() {
  // The default device kind is global state: it is set to recording just around init, which picks
  // the device up, and left at executing for whatever runs next.
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
  auto resources = KVTMetalSharedResources::init();
  platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
  return resources->device() != nullptr ? resources : nullptr;
}

TEST_CASE("a debug box outlines its scaled rectangle in pass 45; a one-point line draws nothing") {
  const auto resources = Resources();
  REQUIRE(resources != nullptr);
  const auto box = kvtcore::vector::CreateDebugBoxEntity(kvtcore::model::Rectangle2f(1, 2, 5, 8), 2,
                                                         *resources, {0, 255, 0, 255});
  REQUIRE(box != nullptr);
  CHECK(box->DrawsInScreenPlane());
  const auto state = box->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, 45);
  REQUIRE(state != nullptr);
  const auto& buffers = static_cast<const kvtcore::renderer::MetalBufferRenderState&>(*state);
  REQUIRE(buffers.vertex_bindings().size() == 1);
  // Four corners and the first one again, which closes the strip. The rectangle is given by two
  // corners, not by a corner and a size: its far corner (5, 8) at scale 2 becomes (10, -16).
  std::vector<MetalColoredVertex> v(5);
  std::memcpy(v.data(), buffers.vertex_bindings()[0].buffer->buffer()->contents(),
              v.size() * sizeof(MetalColoredVertex));
  // Closed, scaled, y turned up.
  const float expected[5][2] = {{2, -4}, {10, -4}, {10, -16}, {2, -16}, {2, -4}};
  for (int i = 0; i < 5; ++i) {
    CAPTURE(i);
    // Exact comparison holds because these small whole numbers have exact float values.
    CHECK(v[i].x == expected[i][0]);
    CHECK(v[i].y == expected[i][1]);
  }

  // The polyline itself accepts a single vertex, so the null comes from building the entity.
  const auto point = KVTPolyline2f::initWithVertices({{3, 4}});
  REQUIRE(point != nullptr);
  CHECK(kvtcore::vector::CreateDebugLineEntity(*point, 1, *resources, {255, 0, 0, 255}) == nullptr);
}

}  // namespace label_debug_entities_test
