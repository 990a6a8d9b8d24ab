/*
 * Runs the bubble provider and its behaviour through frames on a recording Metal device and checks
 * what ends up in pass 44, in the offscreen host and in the UI handler. Cases that need a renderer
 * build a Fixture, hand a view to the provider and call frame(), which draws and then lays out the
 * host. A newly set view needs two such frames before its picture is cached or drawn. The frame,
 * tap and accessibility checks draw nothing, because their results come from the provider's own
 * state and a camera.
 */
#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "Vector/map_entities/bubble_behavior.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "platform/uikit/color.h"
#include "platform/uikit/view.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/camera_position.h"

#include <doctest/doctest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace bubble_provider_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::BaseEntity;
using kvtcore::renderer::EntityRenderer;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;

// Latitude, then longitude. The fixture's camera targets the same coordinate, so the marker's
// anchor falls in the centre of the view.
const platform::corelocation::LocationCoordinate2D kMarker{48.2, 16.37};

// Counts what the provider registers with its UI handler.
class CountingUIHandler : public KVTEntityUIHandler {
 public:
  // Adds and removals go into one running balance, so 1 means registered exactly once on balance,
  // 2 would reveal a double registration and 0 a complete removal. Replacements leave the balance
  // alone.
  void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override { ++taps; }
  void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&) override { --taps; }
  void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>&,
                             const std::shared_ptr<KVTEntityTappableUIItem>&) override {}
  void addAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {
    ++accessible;
  }
  void removeAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {
    --accessible;
  }
  void replaceAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>&,
                               const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  void startAccessibleUIItemTransaction() override {}
  void commitAccessibleUIItemTransaction() override {}

  int taps = 0;
  int accessible = 0;
};

std::shared_ptr<platform::uikit::View> InfoWindow(double width, double height) {
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {width, height}});
  view->setBackgroundColor(platform::uikit::Color::colorWithRed(0.2, 0.5, 0.9, 1));
  return view;
}

// Cases that differ in `bubbleUpdating` share all other style settings, so a different outcome
// comes from the tracking behaviour alone.
KVTStickerDrawStyle::StylePtr MarkerStyle(bool bubbleUpdating = false) {
  // A 20 x 30 view marker whose info window attaches at its top centre.
  return KVTStickerDrawStyle::initWithView(InfoWindow(20, 30), {0.5, 1}, {0.5, 0}, 0, false, false,
                                           bubbleUpdating, 0, 0, 1);
}

// A Metal renderer on the recording device with the offscreen host and the bubble provider,
// a camera at `tilt` degrees over the marker, render scale 2.
struct Fixture {
  // The render target is 800 x 600 pixels at scale 2, which makes the view 400 x 300 points with
  // its centre at (200, 150). The expected positions in the cases below rest on these numbers.
  explicit Fixture(double tilt = 0) {
    resources =
        kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
    REQUIRE(resources != nullptr);
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    // The bin for pass 44 writes the entities it holds into `held`, which lets the cases see what
    // the renderer really has rather than what the behaviour believes it added.
    bins.push_back(std::make_unique<kvtcore::renderer::testing::HoldingBin>(44, &held));
    renderer = std::make_unique<EntityRenderer>(
        std::make_shared<kvtcore::renderer::testing::FakeCommandBuffer>(&log), &time, false,
        std::move(bins));
    reffed_ptr<kvtcore::renderer::RenderTarget> target(
        new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
    camera = reffed_ptr<Camera>(
        new Camera(target, CameraPosition(Point2D::MakeWithCLCoordinate(kMarker), 15,
                                          tilt * M_PI / 180, 0, 0, 0, 0.5235987901687622, 0, 0)),
        kAdoptReference);
    host = KVTOffscreenEntitiesHostView::init();
    provider = KVTBubbleEntityProvider::initWithOffscreenHost(host);
    host->didCreateRenderer(renderer.get(), resources, camera);
    provider->didCreateRenderer(renderer.get(), resources, camera);
  }
  // Both must let go of the renderer while it still exists, so this happens in the destructor
  // body, before any member is destroyed.
  ~Fixture() {
    provider->willDestroyRenderer(renderer.get());
    host->willDestroyRenderer(renderer.get());
  }

  // One frame, then the layout pass that packs the views asked for into the next snapshot.
  void frame() {
    // The order matters: drawing is what asks the host for a view's snapshot, and the layout
    // afterwards prepares it for the next draw. That is why a new view has no finished picture
    // until the second call.
    renderer->Draw(true, false);
    host->layoutIfNeeded();
  }
  kvtcore::vector::BubbleBehavior& behavior() const { return *provider->behaviorForTesting(); }
  // Both halves are needed. The behaviour keeps its sprite after leaving a renderer, so a non-null
  // sprite alone does not prove that it is being drawn.
  bool spriteDrawn() const {
    return behavior().sprite() != nullptr && held.contains(behavior().sprite().get());
  }

  // The renderer is given pointers to `log`, `time` and `held`. Members are destroyed in reverse
  // order of declaration, so these three must stay above `renderer` to outlive it.
  kvtcore::renderer::testing::Log log;
  kvtcore::renderer::testing::FakeTime time;
  std::set<BaseEntity*> held;
  std::shared_ptr<KVTEntityResources> resources;
  std::unique_ptr<EntityRenderer> renderer;
  reffed_ptr<Camera> camera;
  std::shared_ptr<KVTOffscreenEntitiesHostView> host;
  std::shared_ptr<KVTBubbleEntityProvider> provider;
};

// A null host is enough here because no view is set. Both providers are alive at once, so their
// addresses differ and with them the identifiers built from those addresses.
TEST_CASE("bubble providers are tap class 40000 and name themselves apart for accessibility") {
  auto first = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  auto second = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  CHECK(first->tapOrdering().tapPriority.tapClass == 40000);
  CHECK(first->accessibilityIdentifier().value().starts_with("bubble_0x"));
  CHECK(first->accessibilityIdentifier() != second->accessibilityIdentifier());
  CHECK_FALSE(first->hasBubble());
  CHECK(first->matchesTappableUIItem(*first));
  CHECK_FALSE(first->matchesTappableUIItem(*second));
}

TEST_CASE("an unfinished snapshot is retried every frame; a finished one is cached") {
  Fixture f;
  auto window = InfoWindow(120, 60);
  f.provider->setBubbleView(window, MarkerStyle(), kMarker, "Title", "Snippet");
  // The view joins the host inside setBubbleView itself, before any frame is drawn.
  CHECK(f.host->hostedViewCount() == 1);
  // The host has not drawn the view yet: no picture, the rebuild stays pending.
  f.frame();
  CHECK(f.behavior().rebuild_pending());
  CHECK_FALSE(f.behavior().has_cached_snapshot());
  // Laid out since, the view is in this frame's snapshot: cached, and it leaves the host.
  f.frame();
  CHECK(f.behavior().has_cached_snapshot());
  CHECK_FALSE(f.behavior().rebuild_pending());
  // Caching the picture and taking the view out of the host happen in the same Commit, so the two
  // are checked together.
  CHECK(f.host->hostedViewCount() == 0);
  REQUIRE(f.spriteDrawn());
  // Later frames keep the same sprite.
  auto* sprite = f.behavior().sprite().get();
  // With the rebuild flag down, Commit leaves the sprite alone; an unchanged pointer shows that no
  // new one was made.
  f.frame();
  CHECK(f.behavior().sprite().get() == sprite);

  // The same view again keeps the cached picture; another view drops it.
  f.provider->setBubbleView(window, MarkerStyle(), kMarker, "Title", "Snippet");
  CHECK(f.behavior().has_cached_snapshot());
  // The first window had already left the host when its picture was cached, so the count of 1 is
  // the new view alone.
  f.provider->setBubbleView(InfoWindow(80, 40), MarkerStyle(), kMarker, "Title", "Snippet");
  CHECK_FALSE(f.behavior().has_cached_snapshot());
  CHECK(f.host->hostedViewCount() == 1);

  f.provider->clearBubble();
  // The view leaves the host at once, but the sprite belongs to the rendering side and goes with
  // the next Commit, hence the frame before the remaining checks.
  CHECK(f.host->hostedViewCount() == 0);
  f.frame();
  CHECK(f.behavior().sprite() == nullptr);
  CHECK(f.held.empty());
}

// The flag stays up even though the snapshot is ready and drawn. Were the view taken out of the
// host as for an ordinary bubble, the next rebuild would have nothing to snapshot.
TEST_CASE("a tracking bubble is snapshotted again every frame and stays in the host") {
  Fixture f;
  f.provider->setBubbleView(InfoWindow(120, 60), MarkerStyle(true), kMarker, "", "");
  f.frame();
  f.frame();
  REQUIRE(f.spriteDrawn());
  CHECK(f.behavior().rebuild_pending());
  CHECK_FALSE(f.behavior().has_cached_snapshot());
  CHECK(f.host->hostedViewCount() == 1);
}

TEST_CASE("the bubble sits on the marker's bubble anchor; taps 1 point outside hit, 3 do not") {
  Fixture f;
  auto handler = std::make_shared<CountingUIHandler>();
  f.provider->wasBoundToEntityUIHandler(handler);
  auto style = MarkerStyle();
  // Two different views in a row: the second replaces the first, so the handler must still count
  // one tap target and one accessibility element.
  f.provider->setBubbleView(InfoWindow(120, 60), style, kMarker, "", "");
  f.provider->setBubbleView(InfoWindow(120, 60), style, kMarker, "", "");
  CHECK(handler->taps == 1);
  CHECK(handler->accessible == 1);

  // With the bubble's bottom centre at (200, 120), the 120 x 60 frame starts near (140, 60) and
  // ends near (260, 120). The tolerance of 0.01 is relative, about 2 points at 200 and 1.2 points
  // at 120.
  const Rect frame = f.provider->frameForCamera(*f.camera);
  CHECK(frame.size.width == 120);
  CHECK(frame.size.height == 60);
  // The marker (anchored at its bottom centre) is in the middle of the 400 x 300 point view;
  // its top centre, 30 points up, carries the bubble's bottom centre.
  CHECK(frame.origin.x + 60 == doctest::Approx(200).epsilon(0.01));
  CHECK(frame.origin.y + 60 == doctest::Approx(150 - 30).epsilon(0.01));

  // The taps are derived from the measured frame and not from the ideal numbers, so the tolerance
  // above cannot blur the 1 and 3 point distances. For the ideal frame the first two taps lie at x
  // = 261, a hit, and x = 263, a miss.
  const double right = frame.origin.x + frame.size.width;
  const double bottom = frame.origin.y + frame.size.height;
  const double middleY = frame.origin.y + 30;
  struct Case {
    Point tap;
    bool hits;
  };
  const Case cases[] = {
      {{right + 1, middleY}, true},
      {{right + 3, middleY}, false},
      {{frame.origin.x - 1, middleY}, true},
      {{frame.origin.x - 3, middleY}, false},
      {{frame.origin.x + 60, bottom + 1}, true},
      {{frame.origin.x + 60, frame.origin.y - 3}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.tap.x);
    CAPTURE(c.tap.y);
    // The region and rectangle are left empty, so the answer has to come from the tap point and
    // the camera.
    CHECK(f.provider->isHitByTap(kvtcore::model::WrappedFrustum2D::EmptyWrappedFrustum2D(), {},
                                 c.tap, *f.camera) == c.hits);
  }

  // Clearing takes back both registrations, and a tap in the middle of the former frame no longer
  // hits.
  f.provider->clearBubble();
  CHECK(handler->taps == 0);
  CHECK(handler->accessible == 0);
  CHECK_FALSE(f.provider->isHitByTapAt({frame.origin.x + 60, middleY}, *f.camera));
}

// A map's accessibility side as the bubble sees it: a host view in a window and, when asked
// for, the view camera of a gesture handler view.
class MapContainer : public KVTAccessibilityContainer, public KVTViewCameraSource {
 public:
  void
  accessibilityElementDidBecomeFocused(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {
  }
  void
  accessibilityElementDidLoseFocus(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  Rect accessibilityFrameForRect(const Point2D&, const Point2D&) override { return {}; }
  Rect accessibilityFrameForPoint(const Point2D&) override { return {}; }
  Rect accessibilityFrameForPoints(const std::vector<Point2D>&) override { return {}; }
  // One object plays both roles: it returns itself as the camera source, or null to act as a
  // container that has no map view.
  const KVTViewCameraSource* gestureHandlerView() const override {
    return hasGestureHandler ? this : nullptr;
  }
  const platform::uikit::View* hostView() const override { return host.get(); }
  // Each call makes a new Camera from `viewCamera`, so a caller cannot alter the original.
  // `viewCamera` has to be set before the first call because it is dereferenced here.
  reffed_ptr<Camera> viewCameraCopy() const override {
    return reffed_ptr<Camera>(new Camera(*viewCamera), kAdoptReference);
  }

  bool hasGestureHandler = true;
  reffed_ptr<Camera> viewCamera;
  std::shared_ptr<platform::uikit::View> window = InfoWindow(900, 700);
  std::shared_ptr<platform::uikit::View> host = InfoWindow(400, 300);
};

TEST_CASE("the bubble's accessibility frame is measured on the map's view camera, in the window") {
  Fixture f;
  auto container = std::make_shared<MapContainer>();
  // The host's offset inside the window is what turns map coordinates into window coordinates: 50
  // is added to x and 70 to y.
  container->host->setFrame({{50, 70}, {400, 300}});
  container->window->addSubview(container->host);
  // The view camera looks 100 points further east than the drawn one: the frame follows it.
  container->viewCamera = reffed_ptr<Camera>(new Camera(*f.camera), kAdoptReference);
  CameraPosition moved = f.camera->GetCameraPosition();
  bool ok = false;
  // The view's centre is (200, 150), so the ground under (300, 150) becomes the new target. Seen
  // from there the marker moves 100 points to the left, which puts the bubble near x = 40 on the
  // map and x = 90 in the window.
  moved.target = f.camera->GetGroundPlaneCoordinatesPt({300, 150}, &ok);
  REQUIRE(ok);
  container->viewCamera->SetCameraPosition(moved);
  f.provider->setBubbleView(InfoWindow(120, 60), MarkerStyle(), kMarker, "", "");
  f.provider->setAccessibilityContainer(container);

  const Rect onMap = f.provider->frameForCamera(*container->viewCamera);
  const Rect frame = f.provider->accessibilityFrame();
  CHECK(frame.origin.x == doctest::Approx(onMap.origin.x + 50));
  CHECK(frame.origin.y == doctest::Approx(onMap.origin.y + 70));
  CHECK(frame.size.width == 120);
  // Guards against measuring on the drawn camera, which would give about 140 + 50 = 190.
  CHECK(frame.origin.x != doctest::Approx(f.provider->frameForCamera(*f.camera).origin.x + 50));

  // A container that is no map gives no frame.
  container->hasGestureHandler = false;
  CHECK(f.provider->accessibilityFrame().size.width == 0);
}

// The provider holds its delegate weakly, so the local shared pointer is what keeps it alive until
// the tap. No bubble is set: wasTapped passes the tap on without one.
TEST_CASE("a tap on the bubble reaches the delegate") {
  struct Delegate : KVTBubbleEntityProviderDelegate {
    int taps = 0;
    void didTapBubble() override { ++taps; }
  };
  auto provider = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  auto delegate = std::make_shared<Delegate>();
  provider->setDelegate(delegate);
  provider->wasTapped();
  CHECK(delegate->taps == 1);
}

TEST_CASE("under a 40 degree tilt the bubble stays upright and keeps its size in points") {
  for (double tilt : {0.0, 40.0}) {
    CAPTURE(tilt);
    // The tilt is fixed when the camera is built, so each angle gets its own fixture.
    Fixture f(tilt);
    f.provider->setBubbleView(InfoWindow(120, 60), MarkerStyle(), kMarker, "", "");
    f.frame();
    f.frame();
    REQUIRE(f.spriteDrawn());
    const auto m = f.behavior().sprite()->Transform();
    // Upright: the sprite's x axis stays in the ground's x direction and its y axis leans
    // towards the viewer by the tilt.
    CHECK(m.columns[0][1] == doctest::Approx(0));
    CHECK(m.columns[1][0] == doctest::Approx(0));
    // Column 1 is the sprite's y axis. Rotated about x by the tilt it is proportional to (0, cos,
    // sin), so atan2 of its z and y parts gives the angle back whatever the scale.
    const double lean = std::atan2(m.columns[1][2], m.columns[1][1]) * 180 / M_PI;
    CHECK(lean == doctest::Approx(tilt).epsilon(0.001));
    // Its width, scaled by the ground point's depth, spans 120 points (240 pixels): the sprite
    // quad is one unit wide.
    const float k = f.camera->eye_offset().z;
    bool onGround = false;
    const Point2D ground = f.camera->GetGroundPlaneCoordinatesPx(
        f.camera->GetScreenCoordinatesPx(Point2D::MakeWithCLCoordinate(kMarker)), &onGround);
    REQUIRE(onGround);
    // Rotation keeps lengths, so the length of column 0 is the sprite's scale. The depth here is
    // taken under the marker, while LayOut takes it under the bubble anchor 30 points higher on
    // screen; the 5 percent tolerance leaves room for that difference under tilt.
    const float expected = f.camera->GetModelSize(240, f.camera->GetSceneDepth(ground, true)) / k;
    CHECK(std::hypot(m.columns[0][0], m.columns[0][1], m.columns[0][2]) ==
          doctest::Approx(expected).epsilon(0.05));
  }
}

TEST_CASE("a new renderer shows the bubble again") {
  Fixture f;
  f.provider->setBubbleView(InfoWindow(120, 60), MarkerStyle(), kMarker, "", "");
  f.frame();
  f.frame();
  REQUIRE(f.spriteDrawn());
  // Only the provider leaves; the renderer and the host carry on, so the frame that follows must
  // be drawn without the bubble.
  f.provider->willDestroyRenderer(f.renderer.get());
  f.frame();
  CHECK_FALSE(f.spriteDrawn());
  f.provider->didCreateRenderer(f.renderer.get(), f.resources, f.camera);
  // One frame is enough this time: the cached picture survived the change, so no new snapshot is
  // awaited.
  f.frame();
  CHECK(f.spriteDrawn());
}

}  // namespace bubble_provider_test
