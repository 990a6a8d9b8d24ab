#pragma once

// Scenes of labels drawn offscreen on both back ends for the feature labeler's drawing tests: a
// 256 x 256 frame with a red and a green 16-pixel icon in the atlas, an icons pass under the
// two text passes, and a flat camera whose screen is the frame.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/label_elements/render_label_elements.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_line_label.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "model/polyline/kvt_polyline2d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace label_scene_testing {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;
using kvtcore::vector::TextureAtlasElement;

constexpr kvtcore::renderer::KVTPassID kIconsPass = 27;
// Texts draw above icons, outlines under fills.
constexpr kvtcore::renderer::KVTPassID kTextOutlinesPass = 28;
constexpr kvtcore::renderer::KVTPassID kTextStrokesPass = 29;

// A behaviour only tags the renderer's requests; the group needs one to add its entities.
class TagBehavior final : public kvtcore::renderer::Behavior {
 public:
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer*) override {
    return {};
  }
  std::string StringValue() const override { return "<TagBehavior>"; }
};

inline std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  for (kvtcore::renderer::KVTPassID pass : {kIconsPass, kTextOutlinesPass, kTextStrokesPass}) {
    bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(pass));
  }
  return bins;
}

inline reffed_ptr<kvtcore::vector::Camera>
MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target, double tilt = 0,
           double bearing = 0) {
  const kvtcore::vector::CameraPosition position(kvtcore::model::Point2D(0, 0), 10, tilt, bearing,
                                                 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(std::move(target), position,
                                  std::vector<kvtcore::renderer::KVTPassID>{
                                      kIconsPass, kTextOutlinesPass, kTextStrokesPass}),
      kAdoptReference);
}

// Puts a scene's entities, made from the red and the green icon, into the renderer; the step it
// returns takes them out again.
using SceneDraw = std::function<std::function<void()>(
    kvtcore::renderer::EntityRenderer&, const std::shared_ptr<KVTEntityResources>&,
    const kvtcore::vector::Camera&, const reffed_ptr<TextureAtlasElement>&,
    const reffed_ptr<TextureAtlasElement>&)>;

// The scenes look straight down at the world's origin at zoom 10, unless tilted and turned.
inline ScenePixels DrawGL(const SceneDraw& draw, double tilt = 0, double bearing = 0) {
  kvt_vector_gl_scene_testing::GLOverlayScene scene;
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(scene.target, tilt, bearing);
  renderer.AddCamera(camera);
  scene.atlases->AddBehaviors(&renderer);
  auto* icons = scene.atlases->icon_cache().get();
  auto element = [&](const char* key, uint8_t r, uint8_t g) {
    return reffed_ptr<TextureAtlasElement>(
        new TextureAtlasElement(
            icons->AddIconForKey(key, kvt_atlas_test::SolidImage(16, 16, r, g, 0), 1)),
        kAdoptReference);
  };
  const std::function<void()> take_out =
      draw(renderer, scene.resources, *camera, element("red", 229, 57), element("green", 67, 160));
  renderer.Draw(true, false);
  renderer.Draw(true, false);
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  scene.target->SnapshotToMemory(bottom_up.data());
  take_out();
  renderer.Draw(true, false);
  scene.atlases->RemoveBehaviors();
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

inline ScenePixels DrawMetal(const SceneDraw& draw, double tilt = 0, double bearing = 0) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto& shared = resources->sharedResources()->metalResources();
  auto* icons = resources->sharedResources()->metalVectorResources()->iconTextureCache();
  auto element = [&](const char* key, uint8_t r, uint8_t g) {
    return reffed_ptr<TextureAtlasElement>(
        new TextureAtlasElement(
            icons->AddElementForKey(key, 1, kvt_atlas_test::SolidImage(16, 16, r, g, 0), false, 1)),
        kAdoptReference);
  };
  auto red = element("red", 229, 57);
  auto green = element("green", 67, 160);
  icons->UpdateOnGPUIfNeeded();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, false, Bins());
  auto camera = MakeCamera(target, tilt, bearing);
  renderer.AddCamera(camera);
  const std::function<void()> take_out = draw(renderer, resources, *camera, red, green);
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  return kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
}

// One row of one label text, set in the bold label font with a 1-point outline and no style
// (grey on a light outline).
class TextRow final : public kvtcore::vector::RenderLabelGroup::ElementSource {
 public:
  explicit TextRow(std::string text) : text_(std::move(text)) {}
  std::vector<kvtcore::vector::RenderLabelGroup::Row>
  ConfigureElements(int32_t, const kvtcore::vector::RenderLabelGroup::Fetch&) override {
    return {{std::make_shared<kvtcore::vector::RenderLabelElementText>(
        1, text_, 16, 1, nullptr, nullptr, nullptr, nullptr, kvtcore::vector::kLabelFontBold)}};
  }

 private:
  std::string text_;
};

// Draws `label` until it is stable, letting its glyph images arrive in between, then hands the
// Metal glyph atlas to the device (GL atlases upload through their renderer behaviours).
template <typename Label>
void DrawUntilStable(Label& label, kvtcore::renderer::EntityRenderer& renderer,
                     const std::shared_ptr<KVTEntityResources>& resources,
                     const kvtcore::vector::Camera& camera, TagBehavior& behavior) {
  const auto& metal = resources->sharedResources()->metalVectorResources();
  const auto& atlases = resources->textureAtlasesContext();
  for (int i = 0; i < 20 && !label.IsStable(); ++i) {
    // Glyphs are rasterised on the caches' queues and handed over on the main queue.
    if (metal != nullptr && metal->glyphCache() != nullptr) {
      metal->glyphCache()->WaitUntilGlyphsLoaded();
    }
    if (atlases != nullptr) atlases->glyph_cache()->WaitUntilGlyphsLoaded();
    kvt_vector_text_entities_testing::DrainMainQueue();
    label.PrepareToDraw(&renderer, camera, false, 0, &behavior);
  }
  REQUIRE(label.IsStable());
  if (metal != nullptr && metal->glyphCache() != nullptr) {
    metal->glyphCache()->UpdateOnGPUIfNeeded();
  }
}

}  // namespace label_scene_testing
