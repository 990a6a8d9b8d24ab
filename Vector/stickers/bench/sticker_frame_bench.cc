// A still frame of 1,000 icon markers on GL: the renderer's Draw with the marker behaviour's
// Commit and the markers' sprites, against the renderer drawing the same sprites (same atlas
// elements, offsets and placements) with no marker behaviour. With nothing changed, the markers
// should cost little beyond drawing their sprites.

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "Vector/stickers/sticker_behavior.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform/uikit/image.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "testing/bench_report.h"

#include <GLES3/gl3.h>
#include <catch2/catch.hpp>

#include <filesystem>
#include <random>
#include <vector>

namespace kvtcore::vector::sticker_frame_bench {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The timing covers this many stickers, all of which the provider must hold before anything is
// measured.
constexpr int kMarkers = 1000;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Both renderers get a bin of the same kind for the same pass, so the comparison does not turn on
// how entities are binned. The marker behaviour also sets its own draw order on its bin.
std::vector<std::unique_ptr<renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<renderer::SortedRenderBin>(kKVTStickerPassID));
  return bins;
}

// The target starts with one reference, which the pointer adopts instead of adding a second. Both
// sides draw with depth test and culling off, so neither gains from rejected sprites.
reffed_ptr<renderer::FBORenderTarget> Target() {
  reffed_ptr<renderer::FBORenderTarget> target(
      new renderer::FBORenderTarget(kWidth, kHeight, 1.0f, 1.0f), kAdoptReference);
  target->set_depth_test_enabled(false);
  target->set_culling_mode(renderer::RenderTarget::kCullingNone);
  return target;
}

// Both cameras are built from the same position and pass list, so both renderers see the same part
// of the world at the same size.
reffed_ptr<Camera> MakeCamera(reffed_ptr<renderer::RenderTarget> target) {
  const CameraPosition position(model::Point2D(0, 0), 12, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(
      new Camera(std::move(target), position, std::vector<renderer::KVTPassID>{kKVTStickerPassID}),
      kAdoptReference);
}

TEST_CASE("a still frame of 1,000 icon markers") {
  // The kit's images (the polyline colour strips and road masks the shared resources load)
  // from the bundle the build packs, as a host's bundle would give them.
  const kvtcore::renderer::testing::ScopedKitResourceDirectory kitImages{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  // Chosen before the context is created, since the context is made with whichever renderer is
  // then in force.
  platform::gles::UseSoftwareRendererForTesting();
  auto context = KVTIOSGLContext::initWithAPI(
      platform::gles::RenderingAPI::kOpenGLES2,
      renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context != nullptr);
  // GL calls act on the thread's current context, so this has to succeed before the shared
  // resources and atlases are set up.
  REQUIRE(KVTIOSGLContext::setCurrentContext(context));
  auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
  shared->completeInitialization();
  reffed_ptr<TextureAtlasesContext> atlases{new TextureAtlasesContext(nullptr, 1.0),
                                            kAdoptReference};
  auto resources = KVTEntityResources::initWithSharedResources(
      shared, nullptr, nullptr,
      KVTVectorMapResources::initWithEntityRenderingViewContext(
          context, platform::foundation::Thread::current()),
      atlases, nullptr);

  // The map's frame: the marker behaviour and the atlases' upload behaviours.
  auto marker_target = Target();
  renderer::EntityRenderer markers(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(marker_target);
  markers.AddCamera(camera);
  // Without the atlases' behaviours on this renderer the icon pixels put into the atlases would
  // not be uploaded by its frames.
  atlases->AddBehaviors(&markers);
  auto host = KVTOffscreenEntitiesHostView::init();
  auto provider = KVTStickersEntityProvider::initWithOffscreenHost(host);
  std::vector<std::shared_ptr<platform::uikit::Image>> icons;
  // Four icons of widths 16, 20, 24 and 28, so sprite sizes differ between neighbouring markers.
  for (int i = 0; i < 4; ++i) {
    icons.push_back(platform::uikit::Image::imageWithCGImage(
        kvt_atlas_test::SolidImage(16 + 4 * i, 24, 60 * i, 200, 255 - 60 * i), 1,
        platform::uikit::ImageOrientation::kUp));
  }
  // A fixed seed gives the same spread of markers on each run, which keeps timings comparable.
  std::mt19937 random(7);
  // Zoom 12 at scale 1: a pixel is 1,024 world units; markers spread over the whole view.
  std::uniform_int_distribution<int32_t> x(-kWidth / 2 * 1024, kWidth / 2 * 1024);
  std::uniform_int_distribution<int32_t> y(-kHeight / 2 * 1024, kHeight / 2 * 1024);
  for (int i = 0; i < kMarkers; ++i) {
    const model::Point2D p(x(random), y(random));
    // Since 3 and 4 share no factor, the icon index and i % 3 run through twelve combinations,
    // while markers of one icon still share one image object.
    provider->updateSticker(KVTStickerDrawStyle::styleWithIcon(icons[i % icons.size()], {0.5, 1},
                                                               {0.5, 0}, 0, false, false, 0, i % 3,
                                                               1),
                            {p.latitude(), p.longitude()}, 0);
  }
  provider->didCreateRenderer(&markers, resources, camera);
  // These unmeasured frames apply the queued markers, key the bin and fill the atlases. Measured
  // frames then find a still camera and an empty queue.
  for (int i = 0; i < 3; ++i) markers.Draw(true, false);
  REQUIRE(provider->behavior()->stickers().size() == kMarkers);

  // The same sprites, drawn by a renderer with no marker behaviour.
  auto sprite_target = Target();
  renderer::EntityRenderer sprites(nullptr, nullptr, false, Bins());
  sprites.AddCamera(MakeCamera(sprite_target));
  int shown = 0;
  for (const auto& [id, sticker] : provider->behavior()->stickers()) {
    // Stickers out of view are not in the marker renderer either, so copying them would give the
    // baseline extra work.
    if (!provider->behavior()->IsShown(*sticker)) continue;
    reffed_ptr<SpriteEntity> sprite(new SpriteEntity(sticker->element(), resources,
                                                     kvtsdk::icon_offset(*sticker->style()),
                                                     kKVTStickerPassID, "StickerEntity"),
                                    kAdoptReference);
    // The sprite takes the sticker's current placement, so position, size and scale match what the
    // marker renderer draws.
    sprite->SetPlacement(*sticker->placement());
    sprites.AddEntityDeferred(sprite);
    ++shown;
  }
  // More than 900 of the 1,000 have to be in view, otherwise the timing would say little about
  // drawing markers.
  REQUIRE(shown > kMarkers * 9 / 10);
  // The sprites were added deferred, so one frame outside the measurement takes them in.
  sprites.Draw(true, false);

  kvt::bench::Compare(
      "Vector_stickers: a still frame of 1,000 icon markers (marker behaviour and sprites, GL)",
      "the renderer drawing the same sprites alone", kvt::bench::Goal::Within(1.2),
      [&] {
        kvt::bench::DoNotOptimize(markers.Draw(true, false));
        // glFinish blocks until GL has carried out the commands, so the time covers the drawing
        // and not just its submission. Both sides pay for it.
        glFinish();
      },
      [&] {
        kvt::bench::DoNotOptimize(sprites.Draw(true, false));
        glFinish();
      });

  // Teardown runs in this order: the provider lets go of the renderer, one more frame applies the
  // removals, the atlases take back their behaviours, and the context is released last because the
  // earlier steps may need it.
  provider->willDestroyRenderer(&markers);
  markers.Draw(true, false);
  atlases->RemoveBehaviors();
  KVTIOSGLContext::setCurrentContext(nullptr);
}

}  // namespace kvtcore::vector::sticker_frame_bench
