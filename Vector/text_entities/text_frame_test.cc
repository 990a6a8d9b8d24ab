// A label drawn whole: two texts with outline and fill, through a render text group, on the GL
// back end into a framebuffer and on the executing Metal device, compared with the golden
// images in data/golden/text/ (256 x 256 RGBA, top row first; rewritten only when
// KVT_UPDATE_GOLDENS=1) within 2 per channel, and with each other within 2: the two back ends
// rasterise the same glyph coverage and blend the same colours.

#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/gl_text.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/foundation/bundle.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/report_recorder_test_util.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

namespace kvt_vector_text_frame_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using namespace kvt_vector_text_entities_testing;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::Camera3D;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FromBGRA;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

// Before anything makes the display.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// Outlines first: the default bins draw pass 1 before pass 2.
constexpr int kOutlinePass = 1;
constexpr int kTextPass = 2;
const std::string kGoldenDir = KVT_TEXT_GOLDEN_DIR;

// Drawn in the screen plane, as labels are: (x, y) is pixel column x, pixel row -y.
void SetUpLabel(BaseText& top, BaseText& bottom) {
  SetUp(top, "Harbour Road", 28, -110, 0xFF1A237E, 0xFFFFFFFF, 3.0f, 22.0f);
  SetUp(bottom, "Quay 7", 68, -160, 0xFFB71C1C, 0xFFFFF59D, 2.0f, 18.0f);
}

ScenePixels DrawGL() {
  kvtcore::renderer::GLTestContext gl;
  auto cache = SmallGlyphCache();
  auto top = New<GLText>(cache);
  auto bottom = New<GLText>(cache);
  SetUpLabel(*top, *bottom);
  REQUIRE(top->UpdateRenderableDataIfNecessary(true));
  REQUIRE(bottom->UpdateRenderableDataIfNecessary(true));
  cache->UploadTextureAtlases();

  auto target = New<kvtcore::renderer::FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  target->set_depth_test_enabled(false);
  EntityRenderer renderer;
  renderer.AddCamera(
      New<Camera3D>(target, std::vector<kvtcore::renderer::KVTPassID>{kOutlinePass, kTextPass},
                    1.0f, 100.0f, 0.0f));
  auto group = New<RenderTextGroup>(GLResources());
  group->set_base_texts({top, bottom});
  group->set_draws_in_screen_plane(true);
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  CHECK(group->IsStable());
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(bool styled) {
  auto resources = MetalResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  auto metal = resources->sharedResources()->metalVectorResources();
  auto shared = resources->sharedResources()->metalResources();
  auto top = New<MetalText>(metal);
  auto bottom = New<MetalText>(metal);
  SetUpLabel(*top, *bottom);
  REQUIRE(top->UpdateRenderableDataIfNecessary(true));
  REQUIRE(bottom->UpdateRenderableDataIfNecessary(true));
  metal->glyphCache()->UpdateOnGPUIfNeeded();

  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = New<kvtcore::renderer::MetalRenderTarget>(
      nullptr, command_buffer, shared, platform::metal::PixelFormat::kBGRA8Unorm,
      platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
      kSceneSize, kSceneSize, 1.0f, 1.0f, nullptr, nullptr);
  target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
  EntityRenderer renderer(command_buffer, nullptr, true, {});
  renderer.AddCamera(
      New<Camera3D>(target, std::vector<kvtcore::renderer::KVTPassID>{kOutlinePass, kTextPass},
                    1.0f, 100.0f, 0.0f));
  auto group = New<RenderTextGroup>(resources);
  group->set_base_texts({top, bottom});
  group->set_draws_in_screen_plane(true);
  group->set_uses_styled_text(styled);
  CHECK((group->style_uniform() != nullptr) == styled);
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  CHECK(command_buffer->commandBuffer()->status() ==
        platform::metal::CommandBufferStatus::kCompleted);
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  return pixels;
}

// The share of pixels that differ from the background: the label was drawn at all.
double InkedShare(const ScenePixels& pixels) {
  int inked = 0;
  for (int y = 0; y < kSceneSize; ++y) {
    for (int x = 0; x < kSceneSize; ++x) {
      if (pixels.At(x, y) != std::vector<int>{51, 102, 153, 255}) ++inked;
    }
  }
  return static_cast<double>(inked) / (kSceneSize * kSceneSize);
}

// GL blends straight alpha, which also blends the target's alpha channel; Metal blends
// premultiplied colours. On an opaque target only the colour channels are ever shown.
ScenePixels ColorOnly(ScenePixels pixels) {
  for (size_t i = 3; i < pixels.rgba.size(); i += 4) pixels.rgba[i] = 255;
  return pixels;
}

TEST_CASE("a label with outlines and fills matches its golden frame on both back ends") {
  // The Metal resources' stroke cache loads the kit's own images.
  SRLScopedTestRegistry registry;
  InjectKVTCoreResourcesConfiguration()->setBundle(
      platform::foundation::Bundle::bundleWithPath(KVT_RESOURCE_BUNDLE_DIR));
  kvtcore::renderer::ReportRecorder reports;
  const ScenePixels gl = DrawGL();
  CHECK(InkedShare(gl) > 0.02);
  kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/label_gl.png");

  const ScenePixels metal = DrawMetal(false);
  kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/label_metal.png");
  kvtcore::renderer::testing::CheckPixelsNear(ColorOnly(metal), ColorOnly(gl), 2);
  // Styled entities draw the same colours from the style table.
  kvtcore::renderer::testing::CheckPixelsNear(DrawMetal(true), metal, 2);
  CHECK_MESSAGE(reports.reports().empty(), reports.messages());
}

}  // namespace kvt_vector_text_frame_test
