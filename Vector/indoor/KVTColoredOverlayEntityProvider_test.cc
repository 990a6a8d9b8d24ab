/*
 * Drives the overlay provider with an EntityRenderer, a recording Metal device and a fake clock,
 * then reads back alpha and the uniform colour. frameAt() sets the clock and draws one frame, so a
 * test chooses the exact moments at which a fade is sampled. Animated changes show only as later
 * frames are drawn, while a disable without animation drops the behaviour at once.
 */
#include "Vector/base/kit_images_test_util.h"
#include "Vector/indoor/KVTColoredOverlayEntityProvider.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

namespace colored_overlay_test {

using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FakeCommandBuffer;
using kvtcore::renderer::testing::FakeTime;

// The indoor dimmer: black at alpha 127, pass 20, over the indoor-inverse stencil.
constexpr uint32_t kDimmer = 0x7f000000;

struct MetalFixture {
  explicit MetalFixture(uint32_t color = kDimmer)
      : resources(kvt_vector_testing::MetalEntityResources(
            platform::metal::SystemDeviceKind::kRecording)),
        provider(KVTColoredOverlayEntityProvider::initWithColor(color, 20, true)) {
    REQUIRE(resources != nullptr);
    provider->didCreateRenderer(&renderer, resources, nullptr);
  }
  void frameAt(double seconds) {
    time.now = seconds;
    renderer.Draw(true, false);
  }
  // Needs a living behaviour, so call it only while the overlay shows or fades.
  float alpha() const { return provider->behavior()->Alpha(); }

  // The renderer is given pointers to log and time, so both are declared before it and destroyed
  // after it.
  kvtcore::renderer::testing::Log log;
  FakeTime time;
  EntityRenderer renderer{std::make_shared<FakeCommandBuffer>(&log), &time, true, {}};
  std::shared_ptr<KVTEntityResources> resources;
  std::shared_ptr<KVTColoredOverlayEntityProvider> provider;
};

TEST_CASE("the dimmer shows black at alpha 127 on Metal in the first frame") {
  kvt_vector_testing::KitImages kit;
  MetalFixture f;
  f.provider->enableOverlay(true, false);
  f.frameAt(1);
  REQUIRE(f.provider->behavior() != nullptr);
  // Bytes R, G, B, A from the low end.
  CHECK(f.provider->behavior()->MetalUniformColor() == uint32_t{127} << 24);
  CHECK(f.alpha() == 1);
  f.provider->enableOverlay(false, false);
  CHECK(f.provider->behavior() == nullptr);
}

TEST_CASE("premultiplied Metal colours scale with the overlay's alpha") {
  kvt_vector_testing::KitImages kit;
  // Alpha 128, red 255, green 64, blue 0, from the high byte down.
  MetalFixture f(0x80ff4000);
  f.provider->enableOverlay(true, false);
  f.frameAt(1);
  auto behavior = f.provider->behavior();
  // 255 * 128/255 rounds to 128, 64 * 128/255 to 32; then half of each.
  CHECK(behavior->MetalUniformColor() == (128u | 32u << 8 | 0u << 16 | 128u << 24));
  behavior->SetAlpha(0.5f);
  CHECK(behavior->MetalUniformColor() == (64u | 16u << 8 | 0u << 16 | 64u << 24));
}

TEST_CASE("a disable halfway into a fade-in fades out in a tenth of a second") {
  kvt_vector_testing::KitImages kit;
  MetalFixture f;
  f.provider->enableOverlay(true, true);
  f.frameAt(0);
  REQUIRE(f.provider->behavior() != nullptr);
  CHECK(f.alpha() == 0);
  f.frameAt(0.1);
  CHECK(f.alpha() == doctest::Approx(0.5));
  f.provider->enableOverlay(false, true);
  // The new target reaches the rendering thread with the next frames.
  f.frameAt(0.1);
  f.frameAt(0.1);
  CHECK(f.alpha() == doctest::Approx(0.5));
  // Half of the 0.1 second fade has passed: 0.5 + (0 - 0.5) * 0.5 = 0.25.
  f.frameAt(0.15);
  CHECK(f.alpha() == doctest::Approx(0.25));
  // Held here because the next frame makes the provider drop its reference, and the final alpha is
  // read after that.
  auto behavior = f.provider->behavior();
  f.frameAt(0.2001);
  CHECK(behavior->Alpha() == 0);
  // Faded out: the behaviour left the renderer and the provider forgot it.
  CHECK(f.provider->behavior() == nullptr);
}

TEST_CASE("enabling and disabling within one frame fades towards the last target only") {
  kvt_vector_testing::KitImages kit;
  MetalFixture f;
  f.provider->enableOverlay(true, true);
  f.frameAt(0);
  // Just past the 0.2 seconds of a full fade, so alpha has arrived at exactly 1.
  f.frameAt(0.2001);
  REQUIRE(f.alpha() == 1);
  f.provider->enableOverlay(false, true);
  // No frame has run since the disable, so the behaviour still exists and its target simply goes
  // back to true, which matches its current state.
  f.provider->enableOverlay(true, true);
  f.frameAt(0.3);
  f.frameAt(0.3);
  CHECK(f.alpha() == 1);
  CHECK_FALSE(f.provider->behavior()->fading());
}

}  // namespace colored_overlay_test
