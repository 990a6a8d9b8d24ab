// Lines drawn whole on the executing Metal device: the line scene's solid, dashed, stamped and
// capped line (line_golden_scene_test_util.h), each a stroke layer over a 256 x 256 target that
// shows its tile, compared with the golden images in data/golden/vector/ (RGBA, top row first;
// rewritten only when KVT_UPDATE_GOLDENS=1) within 2 per channel.

#include "Vector/lines/Metal/line_golden_scene_test_util.h"
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/Metal/metal_lines_test_util.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvt_metal_line_golden_test {
using namespace kvt_metal_lines_testing;
using namespace kvt_line_golden_scene;
using namespace kvtcore::vector;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::Camera3D;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FromBGRA;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

constexpr int kPass = 2;
const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;

template <typename T, typename... A>
reffed_ptr<T> New(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kvtcore::KVTx_base::kAdoptReference);
}

struct Scene {
  Scene() : resources(MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting)) {
    REQUIRE(resources != nullptr);
    table = std::make_shared<ZoomStyleTable>();
    tile = Tile();
  }

  // One frame of a layer of `lines`: without a zoom, the tile filling the target one point per
  // pixel; with one, seen by a map camera at that zoom above the tile's centre.
  ScenePixels Draw(MetalLines lines, std::optional<float> zoom = std::nullopt) {
    StrokeLayer::Options options;
    options.shader_clip = true;
    auto layer = MetalStrokeLayer::Create(tile, kTileZoom - 1, kTileZoom + 1,
                                          ZOrdering(0, kTileZoom, 0, 0, 0, 0), std::move(lines),
                                          table, resources, nullptr, kPass, options, nullptr);
    REQUIRE(layer->NeedsToAddEntities());
    auto vector = vector_resources();
    vector->strokeTextureCache()->UpdateOnGPUIfNeeded();

    auto metal = vector->resources();
    auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(metal->commandQueue());
    auto target = New<kvtcore::renderer::MetalRenderTarget>(
        nullptr, command_buffer, metal, platform::metal::PixelFormat::kBGRA8Unorm,
        platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
        kSceneSize, kSceneSize, 1.0f, 1.0f, nullptr, nullptr);
    target->SetClearColor({kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]});
    EntityRenderer renderer(command_buffer, nullptr, true, {});
    const std::vector<kvtcore::renderer::KVTPassID> passes{kPass};
    if (zoom.has_value()) {
      auto camera = New<Camera>(
          target, CameraPosition(At(*tile, 0.5, 0.5), *zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0),
          passes);
      renderer.AddCamera(camera);
      layer->SetTransform(TileTransform(*camera, *tile), camera);
    } else {
      renderer.AddCamera(New<Camera3D>(target, passes, 1.0f, 100.0f, 0.0f));
      // The tile fills the target: tile units to pixels around the centre, in front of the eye.
      kvtcore::math::Matrix4f transform = kvtcore::math::Matrix4f::Identity();
      transform(0, 0) = kSceneSize;
      transform(1, 1) = kSceneSize;
      transform(0, 3) = -kSceneSize / 2.0f;
      transform(1, 3) = -kSceneSize / 2.0f;
      transform(2, 3) = -10;
      layer->SetTransform(transform, nullptr);
      for (const auto& state : layer->uniform_states()) {
        state->vertex_block.pixel_size = 1.0f / kSceneSize;
      }
    }
    layer->AddEntitiesToRenderer(&renderer, nullptr);
    REQUIRE(renderer.Draw(true, false));
    command_buffer->waitUntilCompleted();
    CHECK(command_buffer->commandBuffer()->status() ==
          platform::metal::CommandBufferStatus::kCompleted);
    const auto data = target->GetColorAttachmentData();
    REQUIRE(data != nullptr);
    ScenePixels pixels = FromBGRA(data->bytes());
    layer->RemoveEntitiesFromRenderer(&renderer, nullptr);
    return pixels;
  }

  std::shared_ptr<KVTMetalSharedVectorResources> vector_resources() const {
    return resources->sharedResources()->metalVectorResources();
  }

  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<ZoomStyleTable> table;
  std::shared_ptr<const KVTTileCoords> tile;
};

TEST_CASE("solid, dashed, stamped and capped lines match their golden frames on Metal") {
  Scene scene;
  const KVTTileCoords& t = *scene.tile;
  auto* cache = scene.vector_resources()->strokeTextureCache();
  REQUIRE(cache->AddElementForKey(kStampURL, StampImage(), MetalStrokeTextureCache::kColor) !=
          nullptr);
  REQUIRE(cache->AddElementForKey(kCapURL, CapImage(), MetalStrokeTextureCache::kAlpha) != nullptr);
  for (const LineCase& c : Cases()) {
    CAPTURE(c.name);
    scene.table->Set(c.style, 0, 22, c.strokes);
    const ScenePixels pixels = scene.Draw({LineOf(c, t)});
    const double share = InkedShare(pixels);
    CHECK(share > c.min_inked_share);
    if (c.name == "solid") {
      // The white inner stroke is drawn over the blue one at the road's centre.
      const auto centre = pixels.At(static_cast<int>(0.3 * kSceneSize), kSceneSize - 1 - 64);
      CHECK(centre[0] > 200);
    }
    if (c.name == "dashed") {
      // The gaps leave out part of what the same line draws solid.
      CHECK(share < InkedShare(scene.Draw({Line(1, Road(t), 0, 0, 0)})));
    }
    kvtcore::renderer::testing::MatchGoldenFile(pixels,
                                                kGoldenDir + "/metal_line_" + c.name + ".png");
  }
}

TEST_CASE("lines styled only above the tile's zoom lay dashes out at the same lengths") {
  Scene scene;
  const KVTTileCoords& t = *scene.tile;
  const std::vector<Stroke> dashed = {MakeStroke(0xFFC62828, 64, {40, 24})};
  // The same dashes from zoom 0 on, and only from the zoom above the tile's on: that layer
  // measures its distances at that zoom.
  scene.table->Set(21, 0, 22, dashed);
  scene.table->Set(22, kTileZoom + 1, 22, dashed);
  const float zoom = kTileZoom + 1;
  const ScenePixels from_zoom_0 = scene.Draw({Line(21, Road(t))}, zoom);
  CHECK(InkedShare(from_zoom_0) > 0.01);
  const ScenePixels from_above = scene.Draw({Line(22, Road(t))}, zoom);
  int differing = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      const std::vector<int> a = from_zoom_0.At(x, y), b = from_above.At(x, y);
      for (int channel = 0; channel < 3; ++channel) {
        if (std::abs(a[channel] - b[channel]) > 2) ++differing;
      }
    }
  }
  CHECK(differing == 0);
}

}  // namespace kvt_metal_line_golden_test
