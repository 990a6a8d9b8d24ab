/*
 * Drives the my-location provider through a renderer that records instead of showing anything,
 * then reads back which entities the render bins hold, their scales and their colours. A new
 * location waits in the renderer as a pending operation until a frame runs, so checks on the drawn
 * result come after one or two frames. Each scenario builds its own Fixture, which keeps modes,
 * zooms and locations from leaking into one another. The later tests cover a replacement
 * indicator, the icon cache on its own, and hit testing in screen points.
 */
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"
#include "renderer/vector/mutable_state.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace my_location_dot_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::BaseEntity;
using kvtcore::renderer::EntityRenderer;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::kKVTAngleInvalid;
using kvtcore::vector::KVTMyLocationInterpolateChevronScaleForZoom;

// Sprite keys of the day colours, with widths that tell them apart.
const std::pair<const char*, int> kIcons[] = {
    {"KVTNavSpritesChevron_navigation_chevron", 40},
    {"KVTNavSpritesChevron_navigation_disc", 40},
    {"KVTNavNightModeSpritesChevron_navigation_chevron_night", 40},
    {"KVTNavNightModeSpritesChevron_navigation_disc_night", 40},
    {"KVTSpritesBlue_dot_off", 32},
    {"KVTSpritesGray_dot_old_location", 32},
    {"KVTSpritesIncognito_dot_only", 32},
    {"KVTSpritesDirection_pointer", 8},
    {"KVTSpritesArrow", 48},
};

const Point2D kHome = Point2D::MakeWithLatLong(48.2, 16.37);

// A Metal renderer on the recording device, a camera over kHome at `zoom`, render scale 2, and
// the dot's sprites in the icon cache.
struct Fixture {
  explicit Fixture(float zoom = 15) {
    resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    REQUIRE(resources != nullptr);
    auto* icons = resources->sharedResources()->metalVectorResources()->iconTextureCache();
    // The sprites go in before the provider meets the renderer, so they are present whenever it
    // looks them up by key.
    for (const auto& [key, width] : kIcons) {
      icons->AddElementForKey(key, 1, kvt_atlas_test::SolidImage(width, width, 10, 90, 200), false,
                              1);
    }
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    // Both bins report into the one `held` set, so drawn() can ask about a sprite or a circle
    // without knowing its pass.
    bins.push_back(std::make_unique<kvtcore::renderer::testing::HoldingBin>(38, &held));
    bins.push_back(std::make_unique<kvtcore::renderer::testing::HoldingBin>(34, &held));
    renderer = std::make_unique<EntityRenderer>(
        std::make_shared<kvtcore::renderer::testing::FakeCommandBuffer>(&log), &time, false,
        std::move(bins));
    reffed_ptr<kvtcore::renderer::RenderTarget> target(
        new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
    camera = reffed_ptr<Camera>(
        new Camera(target, CameraPosition(kHome, zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0)),
        kAdoptReference);
    provider = KVTMyLocationEntityProviderImpl::initWithNavMapColors2Enabled(false);
    // Comes last because it takes the finished renderer, resources and camera.
    provider->didCreateRenderer(renderer.get(), resources, camera);
  }
  // The destructor body runs before any member is destroyed, so the renderer is still alive while
  // the provider lets go of it.
  ~Fixture() { provider->willDestroyRenderer(renderer.get()); }

  void frame() { renderer->Draw(true, false); }
  // Gives false while the provider has no behaviour. Entities are matched by address, so this
  // tells whether the bins hold this very entity, not one that merely looks like it.
  bool drawn(const char* name) const {
    auto* behavior = provider->behavior();
    return behavior != nullptr && held.contains(behavior->EntityNamed(name));
  }
  // Names come out in the order of the list below, whatever order they were added to the renderer.
  // Expected lists compared with the result must follow that order: "MyLocation.Chevron" before
  // "MyLocation.ChevronDisc".
  std::vector<std::string> drawnNames() const {
    std::vector<std::string> names;
    for (const char* name :
         {"MyLocation.Chevron", "MyLocation.ChevronDisc", "MyLocation.ChevronNight",
          "MyLocation.ChevronDiscNight", "MyLocation.DotOff", "MyLocation.Grey",
          "MyLocation.Incognito", "MyLocation.DirectionPointer", "MyLocation.Arrow",
          "MyLocation.AccuracyCircleFill", "MyLocation.AccuracyCircleOutline"}) {
      if (drawn(name)) names.emplace_back(name);
    }
    return names;
  }
  // The length of the transform's first column, which a turn about the vertical axis leaves
  // unchanged: a sprite of scale s turned by 90 degrees has (0, s) there and still measures s. The
  // behaviour and the named entity must exist, as neither is checked.
  float scaleOf(const char* name) const {
    const auto m = provider->behavior()->EntityNamed(name)->Transform();
    return std::hypot(m.columns[0][0], m.columns[0][1]);
  }

  // The renderer is given the addresses of `log`, `time` and `held` directly or through its
  // command buffer and bins. Members are destroyed in reverse order, so these three must stay
  // declared above it to outlive it.
  kvtcore::renderer::testing::Log log;
  kvtcore::renderer::testing::FakeTime time;
  std::set<BaseEntity*> held;
  std::shared_ptr<KVTEntityResources> resources;
  std::unique_ptr<EntityRenderer> renderer;
  reffed_ptr<Camera> camera;
  std::shared_ptr<KVTMyLocationEntityProviderImpl> provider;
};

// In mode 2 the calibrated flag alone decides between pointer and arrow. The reduced accuracy row
// expects an empty list because its sprites are gone and the small accuracy used for every row
// brings no circle either.
TEST_CASE("each dot mode draws its own sprites, and reduced accuracy leaves only the circle") {
  struct Case {
    int mode;
    bool calibrated;
    bool reduced;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {0, false, false, {"MyLocation.Chevron", "MyLocation.ChevronDisc"}},
      {1, false, false, {"MyLocation.ChevronNight", "MyLocation.ChevronDiscNight"}},
      {2, false, false, {"MyLocation.DotOff", "MyLocation.DirectionPointer"}},
      {2, true, false, {"MyLocation.DotOff", "MyLocation.Arrow"}},
      {3, false, false, {"MyLocation.DotOff", "MyLocation.DirectionPointer"}},
      {4, false, false, {"MyLocation.Grey"}},
      {5, false, false, {"MyLocation.Incognito"}},
      {2, false, true, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    CAPTURE(c.reduced);
    Fixture f;
    f.provider->setLocationDotMode(c.mode);
    f.provider->setReducedAccuracyEnabled(c.reduced);
    f.provider->setEnabled(true);
    // An accuracy well inside the dot: no circle.
    f.provider->setLocation(kHome, 0.5, 30, 5, c.calibrated);
    f.frame();
    f.frame();
    // Vector equality also catches extra sprites, such as a day chevron left beside the night one.
    CHECK(f.drawnNames() == c.drawn);
  }
}

// The two accuracies differ by a factor of 10,000, so this proves that the circle appears and
// disappears but does not pin down the radius at which it does.
TEST_CASE("the accuracy circle shows only beyond the dot's radius") {
  Fixture f;
  f.provider->setEnabled(true);
  f.provider->setLocation(kHome, 0.5, kKVTAngleInvalid, 0, false);
  f.frame();
  CHECK_FALSE(f.drawn("MyLocation.AccuracyCircleFill"));
  f.provider->setLocation(kHome, 5000, kKVTAngleInvalid, 0, false);
  f.frame();
  CHECK(f.drawn("MyLocation.AccuracyCircleFill"));
  CHECK(f.drawn("MyLocation.AccuracyCircleOutline"));
  // The blue dot's colours; the incognito dot's by light and dark.
  using Rgba = kvtcore::vector::UpdateMyLocationBehaviorInternal::Rgba;
  // Premultiplied values: alpha 51 is one fifth of 255, so the colour before multiplying is five
  // times these bytes, {140, 195, 240}.
  CHECK(f.provider->behavior()->fill_color() == Rgba{28, 39, 48, 51});
  // Settings reach the behaviour in one frame and draw in the next.
  f.provider->setLocationDotMode(5);
  f.frame();
  f.frame();
  CHECK(f.provider->behavior()->fill_color() == Rgba{2, 2, 2, 13});
  f.provider->setDarkMode(true);
  f.frame();
  f.frame();
  // Colour bytes equal to alpha mean white in premultiplied form, so the dark fill is a faint
  // white and the outline below a stronger one. The light fill above, 2 out of 13, is close to
  // black.
  CHECK(f.provider->behavior()->fill_color() == Rgba{21, 21, 21, 21});
  CHECK(f.provider->behavior()->outline_color() == Rgba{51, 51, 51, 51});
}

TEST_CASE("the chevron is drawn at half, three quarters and full size at zooms 10, 14, 18") {
  // Exact comparison works here because 0.5, 0.75 and 1 have exact binary forms. The drawn scale
  // further down goes through several float operations and needs a tolerance.
  CHECK(KVTMyLocationInterpolateChevronScaleForZoom(10) == 0.5f);
  CHECK(KVTMyLocationInterpolateChevronScaleForZoom(14) == 0.75f);
  CHECK(KVTMyLocationInterpolateChevronScaleForZoom(18) == 1.0f);
  for (const auto& [zoom, expected] : {std::pair{10.0f, 0.5f}, {14.0f, 0.75f}, {18.0f, 1.0f}}) {
    CAPTURE(zoom);
    // The zoom is fixed when the fixture builds its camera, so each zoom needs a new one.
    Fixture f(zoom);
    f.provider->setLocationDotMode(0);
    f.provider->setEnabled(true);
    f.provider->setLocation(kHome, 0.5, 0, 0, true);
    f.frame();
    // The chevron's natural size: its 40 pixels, in eye heights.
    const float natural =
        40 * f.camera->GetModelSize(1, f.camera->target_distance()) / f.camera->eye_offset().z;
    // At zoom 14, for instance, the 40-pixel chevron has to come out as 30 pixels, three quarters
    // of its natural size.
    CHECK(f.scaleOf("MyLocation.Chevron") == doctest::Approx(natural * expected));
  }
}

TEST_CASE("a heading that becomes calibrated swaps the pointer for the arrow; none draws neither") {
  Fixture f;
  f.provider->setEnabled(true);
  f.provider->setLocation(kHome, 0.5, 90, 5, false);
  f.frame();
  CHECK(f.drawn("MyLocation.DirectionPointer"));
  CHECK_FALSE(f.drawn("MyLocation.Arrow"));
  f.provider->setLocation(kHome, 0.5, 90, 5, true);
  f.frame();
  CHECK(f.drawn("MyLocation.Arrow"));
  CHECK_FALSE(f.drawn("MyLocation.DirectionPointer"));
  // Without a heading (as the map view marks it, too) the pointer stays in the renderer but
  // collapsed to nothing, and the dot keeps a finite transform.
  for (double none : {kKVTAngleInvalid, std::numeric_limits<double>::infinity()}) {
    f.provider->setLocation(kHome, 0.5, none, 0, false);
    f.frame();
    CHECK(f.scaleOf("MyLocation.DirectionPointer") == 0);
    CHECK(f.scaleOf("MyLocation.Arrow") == 0);
    // Infinity would pass the check for a positive scale that follows, so finiteness is asked for
    // separately.
    CHECK(std::isfinite(f.scaleOf("MyLocation.DotOff")));
    CHECK(f.scaleOf("MyLocation.DotOff") > 0);
    // Brings a valid heading back, so that the next value in the loop has to collapse a visible
    // pointer itself rather than inherit the collapsed one.
    f.provider->setLocation(kHome, 0.5, 90, 5, false);
    f.frame();
  }
}

TEST_CASE("the same fix twice queues no update") {
  Fixture f;
  f.provider->setEnabled(true);
  // Drains what enabling the dot may have queued, so the pending operation checked next comes from
  // the location.
  f.frame();
  f.provider->setLocation(kHome, 3, 10, 1, false);
  CHECK(f.renderer->HasPendingOps());
  f.frame();
  CHECK_FALSE(f.renderer->HasPendingOps());
  f.provider->setLocation(kHome, 3, 10, 1, false);
  // Same place, accuracy, heading and flag as the fix already delivered, so the renderer has
  // nothing to do.
  CHECK_FALSE(f.renderer->HasPendingOps());
}

// Takes the drawing over in every mode.
class TakeOver : public kvtcore::vector::MyLocationIndicator {
 public:
  bool AcceptsDotMode(uint64_t) const override { return true; }
  // Together with accepting every mode, this leaves nothing of the provider's own to draw, which
  // is why the test can expect an empty list of names.
  bool WantsAccuracyCircle() const override { return false; }
  void Initialize(EntityRenderer*, const std::shared_ptr<KVTEntityResources>&,
                  kvtcore::vector::UpdateMyLocationBehavior*) override {}
  bool Update(EntityRenderer*, kvtcore::vector::UpdateMyLocationBehavior*, uint64_t,
              const reffed_ptr<Camera>&, const Point2D&, double, double) override {
    ++updates;
    return false;
  }
  void Cleanup(EntityRenderer*, kvtcore::vector::UpdateMyLocationBehavior*) override {}
  void Activate(EntityRenderer*, kvtcore::vector::UpdateMyLocationBehavior*) override {
    active = true;
  }
  void Deactivate(EntityRenderer*, kvtcore::vector::UpdateMyLocationBehavior*) override {
    active = false;
  }
  float SizeForScale(float) const override { return 0; }
  // Depends on the scale and differs from the dot's own radius, so the test can tell whose answer
  // it got: 7 * 2 gives 14, where the 32-pixel dot gives 8.
  float TapRadiusForScale(float scale) const override { return 7 * scale; }

  int updates = 0;
  bool active = false;
};

TEST_CASE("an indicator that accepts the mode replaces the sprites until it is removed") {
  Fixture f;
  f.provider->setEnabled(true);
  f.provider->setLocation(kHome, 0.5, kKVTAngleInvalid, 0, false);
  f.frame();
  CHECK(f.drawn("MyLocation.DotOff"));
  // The test keeps its own reference, so `active` and `updates` stay readable whatever the
  // provider does with the indicator.
  reffed_ptr<TakeOver> indicator(new TakeOver, kAdoptReference);
  f.provider->pushLocationIndicator(indicator);
  // Two frames are allowed for the handover, here and again after the removal.
  f.frame();
  f.frame();
  CHECK(indicator->active);
  CHECK(indicator->updates > 0);
  CHECK(f.drawnNames().empty());
  CHECK(f.provider->tapRadiusPt() == 14);
  f.provider->removeLocationIndicator(indicator);
  f.frame();
  f.frame();
  CHECK(f.drawn("MyLocation.DotOff"));
}

TEST_CASE("an image added to the icon cache under a key is found there by that key") {
  Fixture f;
  // Shows that the key is absent at first, so the later find can only come from the add below.
  CHECK(kvtcore::vector::TextureAtlasElementFromIconCacheForKey(f.resources, "Indicator.Ring") ==
        nullptr);
  // The sides differ, so a mix-up of width and height would fail the size checks.
  const auto added = kvtcore::vector::AddTextureAtlasElementToIconCache(
      f.resources, "Indicator.Ring", kvt_atlas_test::SolidImage(24, 16, 200, 40, 40), 1);
  REQUIRE(added != nullptr);
  CHECK(added->width() == 24);
  CHECK(added->height() == 16);
  const auto found =
      kvtcore::vector::TextureAtlasElementFromIconCacheForKey(f.resources, "Indicator.Ring");
  REQUIRE(found != nullptr);
  // Compares the textures rather than the element pointers, so the lookup is free to return
  // another element object for the same image.
  CHECK(found->texture() == added->texture());
  // No image, or no resources, adds nothing.
  CHECK(kvtcore::vector::AddTextureAtlasElementToIconCache(f.resources, "Indicator.None", nullptr,
                                                           1) == nullptr);
  CHECK(kvtcore::vector::AddTextureAtlasElementToIconCache(
            nullptr, "Indicator.None", kvt_atlas_test::SolidImage(4, 4, 0, 0, 0), 1) == nullptr);
}

TEST_CASE("a tap within the radius on both axes hits the dot; one a point further does not") {
  Fixture f;
  f.provider->setEnabled(true);
  f.provider->setTapEnabled(true);
  f.provider->setLocation(kHome, 0.5, kKVTAngleInvalid, 0, false);
  f.frame();
  // The 32-pixel dot at render scale 2: 8 points.
  const double r = f.provider->tapRadiusPt();
  CHECK(r == 8);
  const auto centre = f.camera->GetScreenCoordinatesPt(kHome);
  // Offsets are in points from the dot's projected centre. The frustum passed is empty and hits
  // are still expected, so the screen point and the camera have to settle the result.
  auto hits = [&](double dx, double dy) {
    return f.provider->tappableItem()->isHitByTap(
        kvtcore::model::WrappedFrustum2D::EmptyWrappedFrustum2D(), {},
        {centre.x + dx, centre.y + dy}, *f.camera);
  };
  // A corner of the hit square: (7.5, -7.5) lies about 10.6 points from the centre, so a round hit
  // area of radius 8 would miss it.
  CHECK(hits(r - 0.5, -(r - 0.5)));
  CHECK_FALSE(hits(r + 1, 0));
  CHECK_FALSE(hits(0, -(r + 1)));
  f.provider->setTapEnabled(false);
  // No frame runs after the switch, so it has to act on the very next tap, even one at the exact
  // centre.
  CHECK_FALSE(hits(0, 0));

  // Reduced accuracy in mode 2: nothing to tap.
  f.provider->setReducedAccuracyEnabled(true);
  CHECK(f.provider->tapRadiusPt() == 0);
}

}  // namespace my_location_dot_test
