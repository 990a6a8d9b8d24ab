#pragma once

// For drawing tests of feature groups: one frame of a group's entities in pass 1 (a pass of the
// renderer's default bins) on a 256 x 256 target of a Metal device, cleared to (0.2, 0.4, 0.6),
// read back as RGBA rows, top row first, for the golden images of scene_golden_test_util.h.

#include "Vector/groups/feature_group.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kvt_vector_metal_frame_testing {

// The camera of the frame, made for its target.
using CameraMaker = std::function<kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Camera3D>(
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget>)>;

// The golden scenes' target: 256 x 256 BGRA with depth and stencil, cleared to (0.2, 0.4, 0.6).
inline kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::MetalRenderTarget>
MakeSceneTarget(const std::shared_ptr<KVTMetalSharedResources>& shared,
                const std::shared_ptr<KVTMetalCommandBuffer>& command_buffer) {
  namespace scene = kvtcore::renderer::testing;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::MetalRenderTarget> target(
      new kvtcore::renderer::MetalRenderTarget(
          nullptr, command_buffer, shared, platform::metal::PixelFormat::kBGRA8Unorm,
          platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
          scene::kSceneSize, scene::kSceneSize, 1.0f, 1.0f, nullptr, nullptr),
      kvtcore::KVTx_base::kAdoptReference);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  return target;
}

// The scene target's colour attachment, once its command buffer completed, as RGBA rows.
inline kvtcore::renderer::testing::ScenePixels
ReadSceneTarget(kvtcore::renderer::MetalRenderTarget& target) {
  namespace scene = kvtcore::renderer::testing;
  const auto data = target.GetColorAttachmentData();
  REQUIRE(data != nullptr);
  REQUIRE(data->length() == scene::kSceneSize * scene::kSceneSize * 4);
  return scene::FromBGRA(data->bytes());
}

// The red, green and blue of one pixel.
inline std::vector<int> Rgb(const kvtcore::renderer::testing::ScenePixels& pixels, int x, int y) {
  std::vector<int> p = pixels.At(x, y);
  p.resize(3);
  return p;
}

inline kvtcore::renderer::testing::ScenePixels
DrawMetalFrame(const std::shared_ptr<KVTMetalSharedResources>& shared,
               const CameraMaker& make_camera, kvtcore::vector::FeatureGroup& group) {
  namespace scene = kvtcore::renderer::testing;
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, true, {});
  renderer.AddCamera(make_camera(target));
  group.AddEntitiesToRenderer(&renderer, nullptr, false);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  scene::ScenePixels pixels = ReadSceneTarget(*target);
  group.RemoveEntitiesFromRenderer(&renderer, nullptr);
  return pixels;
}

// A tile's unit square as a 192-pixel square 32 pixels in from the top left, north up, for
// entities drawn in the screen plane (x is the pixel column, -y the pixel row).
inline kvtcore::math::Matrix4f TileOnScreen() {
  kvtcore::math::Matrix4f m = kvtcore::math::Matrix4f::Identity();
  m.columns[0][0] = 192;
  m.columns[1][1] = 192;
  m.columns[3][0] = 32;
  m.columns[3][1] = -224;
  return m;
}

}  // namespace kvt_vector_metal_frame_testing
