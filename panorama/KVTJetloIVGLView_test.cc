// The bridge engine view: host markers by distance, rendering start and finish events (with the
// root-only render that must finish too), zoom by tap-drag, the camera layer's limits and the
// hiding of navigation arrows.

#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaView.h"
#include "panorama/services/icon_service.h"
#include "panorama/services/platform_context.h"
#include "panorama/test_renderer_test_util.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/image.h"
#include "schemas/paint_protocol/panorama_viewer.schema.platform.h"
#include "sdk/api/overlays/KVTMarker.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace kvt_jetlo_ivglview_test {

namespace api = geo_imagery_viewer::api;
namespace qc = platform::quartzcore;
namespace ui = platform::uikit;
using panorama_testing::TestRenderer;
using State = ui::GestureRecognizerState;

// Metres per degree of latitude on the sphere the kit measures with.
constexpr double kMetersPerDegree = 6371010.0 * 3.14159265358979323846 / 180;

// The view under test with a TestRenderer in place of the engine. make() builds it through
// IVGLView::make and then calls setUp(), as the bridge view requires once after creation.
class TestBridge final : public KVTJetloIVGLView {
 public:
  explicit TestBridge(const Rect& frame) : KVTJetloIVGLView(frame) {}
  // The context gets an icon service, which markers need to become engine icons, and null for the
  // other five arguments. The 400 by 200 frame matters too: the vertical field of view checked for
  // the camera layer follows from its 2:1 shape.
  static std::shared_ptr<TestBridge> make() {
    auto context = std::make_unique<geo_imagery_viewer::platform_ios::IOSPlatformContext>();
    context->Init(nullptr, nullptr, nullptr, nullptr, std::make_unique<KVTJetloIconService>(),
                  nullptr);
    auto options = IVGLViewOptions::init();
    options->disableInitialPanoLoad = true;
    std::unique_ptr<geo_imagery_viewer::platform_ios::IOSPlatformContext> base = std::move(context);
    auto view = IVGLView::make<TestBridge>({{0, 0}, {400, 200}}, api::PhotoId(), &base, options);
    view->setUp();
    return view;
  }
  // The unchecked downcast holds because createRenderer() below makes nothing but a TestRenderer.
  TestRenderer& engine() { return *static_cast<TestRenderer*>(renderer()); }

 protected:
  std::unique_ptr<api::Renderer> createRenderer(api::PlatformContext*) override {
    return std::make_unique<TestRenderer>();
  }
};

// Keeps the events as one string in order of arrival, so a comparison also catches a repeated,
// missing or misplaced event.
class Events final : public KVTJetloIVGLViewDelegate {
 public:
  void jetloIVGLViewDidStartRendering(KVTJetloIVGLView&) override { log.push_back('S'); }
  void jetloIVGLViewDidFinishRendering(KVTJetloIVGLView&) override { log.push_back('F'); }
  std::string log;
};

std::shared_ptr<ui::Image> RedPixel() {
  platform::coregraphics::PNGBuilder png;
  png.rows = {{255, 0, 0, 255}};
  return ui::Image::imageWithData(png.Build());
}

// Members are built in the order written, so the virtual clock is in place before the view exists
// and outlives it. The fixture has to own the events object, since the view holds its delegate
// weakly.
struct Fixture {
  qc::ScopedVirtualMediaClock clock;
  std::shared_ptr<TestBridge> view = TestBridge::make();
  std::shared_ptr<KVTPanoramaView> owner = KVTPanoramaView::init();
  std::shared_ptr<Events> events = std::make_shared<Events>();

  Fixture() {
    view->setOwnerPanoramaView(owner.get());
    view->setJetloIVGLViewDelegate(events);
  }
  // A marker this many metres north of the camera at (0, 0).
  std::shared_ptr<KVTMarker> markerAt(double meters) {
    // Dividing by the metres in a degree turns the distance into latitude: 39 m is about 0.00035
    // degrees. Longitude stays 0, so the distance runs along a meridian.
    auto marker = KVTMarker::markerWithPosition({meters / kMetersPerDegree, 0});
    marker->setIcon(RedPixel());
    // Set before the marker is handed over, because the view takes a marker as its own by
    // comparing this with its owner.
    marker->setPanoramaView(owner);
    view->addOrUpdateMarker(marker);
    return marker;
  }
  void moveCameraNorth(double meters) {
    // Works on a copy of the current camera, so that the rotation and field of view carry over and
    // only the latitude changes.
    maps_shared::geom::Camera camera = *view->currentCamera();
    camera.mutable_location()->set_latitude(meters / kMetersPerDegree);
    view->setCamera(camera);
  }
};

TEST_CASE("markers are drawn within 200 m, smaller with distance, and rebuilt only on a change") {
  Fixture f;
  auto near = f.markerAt(39);
  auto far = f.markerAt(250);
  // The set holds both markers whatever their distance; the 200 m limit decides only which of them
  // get an icon.
  CHECK(f.view->markers().size() == 2);
  f.view->scheduleFrame();
  f.view->drawFrame();
  REQUIRE(f.view->numberOfRenderedMarkers() == 1);
  const auto& icons = f.view->engine().icons.icons;
  REQUIRE(icons.size() == 1);
  CHECK(icons[0].scale() == doctest::Approx(0.5).epsilon(0.01));
  CHECK(icons[0].anchor_offset_y() == 0);

  // Nothing moved: the icon stays.
  f.view->scheduleFrame();
  f.view->drawFrame();
  CHECK(f.view->engine().icons.icons.size() == 1);
  CHECK(f.view->engine().icons.deletions == 0);

  // 100 m closer: the far marker is within reach, the near one is rebuilt.
  f.moveCameraNorth(100);
  f.view->drawFrame();
  CHECK(f.view->numberOfRenderedMarkers() == 2);
  CHECK(f.view->engine().icons.deletions == 1);

  // Leaving the view removes it from the set and from rendering.
  far->setPanoramaView(nullptr);
  f.view->addOrUpdateMarker(far);
  CHECK(f.view->markers().size() == 1);
  CHECK(f.view->numberOfRenderedMarkers() == 1);
}

TEST_CASE("rendering starts at the first pending tile and finishes three checks after draining") {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> checks;  // pending root, pending non-root
    const char* events;
  };
  // In the fourth case the new request must restart the count of empty checks: there are four in
  // all, two before it and two after, yet no finish event. In the third, a pending root alone
  // still counts as rendering, so its three empty checks begin after {1, 0}.
  const Case cases[] = {
      {"tiles of every level", {{1, 4}, {0, 2}, {0, 0}, {0, 0}, {0, 0}}, "SF"},
      {"only the root tile", {{1, 0}, {0, 0}, {0, 0}, {0, 0}}, "SF"},
      {"the root drains after the others", {{1, 3}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}, "SF"},
      {"a request while draining", {{0, 1}, {0, 0}, {0, 0}, {0, 2}, {0, 0}, {0, 0}}, "S"},
      {"not yet three checks", {{0, 1}, {0, 0}, {0, 0}}, "S"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh view for each case, since the rendering state and the count of empty checks live on
    // from one check to the next.
    Fixture f;
    for (const auto& [root, nonRoot] : c.checks) f.view->checkTileEventsWithCounts(root, nonRoot);
    CHECK(f.events->log == c.events);
  }
}

TEST_CASE("a tap-drag zooms once it moves down, unless it moved sideways first") {
  struct Case {
    std::vector<ui::Point> moves;  // from (100, 100)
    float zoom;
  };
  // Four points down is enough to zoom, while two down and one across is not. In the second case
  // the 11 points sideways come first and block the gesture, so the 40 points down that follow
  // leave the zoom at 1.
  const Case cases[] = {
      {{{100, 104}}, 1.05f},
      {{{111, 100}, {111, 140}}, 1.0f},
      {{{101, 102}}, 1.0f},
  };
  for (const Case& c : cases) {
    Fixture f;
    // The recogniser reports these locations through the view's handler only.
    struct Drag final : ui::LongPressGestureRecognizer {
      ui::Point at;
      // Ignores the view asked about, so the points in the table serve directly as the view's own
      // coordinates.
      ui::Point locationInView(const ui::View*) const override { return at; }
    };
    auto drag = std::make_shared<Drag>();
    // The began state fixes the point from which later moves are measured, so the location has to
    // be set before the handler runs.
    drag->at = {100, 100};
    drag->setState(State::kBegan);
    f.view->onTapDragGesture(*drag);
    for (const ui::Point& p : c.moves) {
      drag->at = p;
      drag->setState(State::kChanged);
      f.view->onTapDragGesture(*drag);
    }
    CHECK(f.view->camera().zoom() == doctest::Approx(c.zoom));
  }
}

TEST_CASE("the camera layer keeps animations and the shown field of view within limits") {
  Fixture f;
  struct Case {
    const char* key;
    double from, to;
    double clampedFrom, clampedTo;
  };
  // Heading is not cut to a range but moved by a full turn: 350 to 10 becomes -10 to 10, a turn of
  // 20 degrees instead of 340 the other way. The other rows have both ends outside the limits, so
  // each end is seen to be clamped.
  const Case cases[] = {{"zoom", 0, 10, 1, 5},
                        {"heading", 350, 10, -10, 10},
                        {"fov", 0, 200, 1, 160},
                        {"tilt", -5, 190, 0, 180}};
  for (const Case& c : cases) {
    CAPTURE(c.key);
    auto animation = qc::BasicAnimation::animationWithKeyPath(c.key);
    animation->setFromValue(qc::LayerValue::number(c.from));
    animation->setToValue(qc::LayerValue::number(c.to));
    f.view->camera().addAnimation(animation, c.key);
    // Read back from the layer, not from the object passed in, so the check covers the animation
    // the layer holds.
    auto added =
        std::dynamic_pointer_cast<qc::BasicAnimation>(f.view->camera().animationForKey(c.key));
    REQUIRE(added != nullptr);
    CHECK(added->fromValue()->toNumber() == doctest::Approx(c.clampedFrom));
    CHECK(added->toValue()->toNumber() == doctest::Approx(c.clampedTo));
  }
  // 90 degrees across a 2:1 view at zoom 2: the vertical view is 2·atan(tan(26.57°)/2).
  qc::Transaction::begin();
  // With actions disabled and the animations added above removed, the setters take effect at once
  // and no animated value can reach the message.
  qc::Transaction::setDisableActions(true);
  f.view->camera().removeAllAnimations();
  f.view->camera().setFov(90);
  f.view->camera().setZoom(2);
  f.view->camera().setPitch(80);
  qc::Transaction::commit();
  maps_shared::geom::Camera message;
  f.view->camera().copyToProto(&message);
  // Half of 90 degrees has tangent 1 across the width, so 0.5 over the half-height, and zoom 2
  // halves that to 0.25. The result is about 28.07 degrees.
  CHECK(message.field_of_view_y() ==
        doctest::Approx(2 * std::atan(0.25) * 180 / 3.141592653589793));
  // Tilt is pitch plus 90, so the 80 asked for would have given 170 without the limit.
  CHECK(message.rotation().tilt() == doctest::Approx(165));  // pitch held at 75
}

TEST_CASE("navigation arrows are hidden on request and without navigation gestures") {
  Fixture f;
  CHECK(f.view->clampedNavArrowOpacity(0.7f) == 0.7f);
  // Pan and pinch alone leave out navigation, which is enough to hide the arrows although no
  // hiding was requested.
  f.view->setGestures(IVGLView::kGesturePan | IVGLView::kGesturePinch);
  CHECK(f.view->clampedNavArrowOpacity(0.7f) == 0);
  // Brings the navigation gestures back, so that the next zero can come only from the hiding flag.
  f.view->setGestures(0xffff);
  f.view->setHidesNavArrows(true);
  CHECK(f.view->clampedNavArrowOpacity(0.7f) == 0);
  CHECK(f.view->clampedRoadLabelOpacity(0.9f) == 0.9f);
  f.view->setHidesRoadLabels(true);
  // The clamp methods only return a value. The options themselves change when the render layer
  // displays, so pending changes are flushed before they are read.
  qc::Transaction::flush();
  CHECK(f.view->renderOptions()->roadLabelOpacity() == 0);
  CHECK(f.view->renderOptions()->uiNavArrowOpacity() == 0);
}

TEST_CASE("the bridge's render layer clamps what it wrote and asks for a frame, until shut down") {
  Fixture f;
  auto* layer = dynamic_cast<KVTJetloIVRenderLayer*>(f.view->renderLayer().get());
  REQUIRE(layer != nullptr);
  CHECK(layer->renderLayerDelegate() == f.view);
  // Uses up the frames already asked for. Unless the count is shown to be zero here, a later check
  // could not tell a new request from an old one.
  const auto drain = [&f] {
    for (int i = 0; i < 5; ++i) f.view->drawFrame();
    REQUIRE(f.view->neededFrameCount() == 0);
  };
  // Flushed before draining, so that a display still pending from setup does not ask for frames
  // later.
  qc::Transaction::flush();
  drain();
  f.view->setHidesRoadLabels(true);
  layer->display();
  CHECK(f.view->renderOptions()->roadLabelOpacity() == 0);
  CHECK(f.view->renderOptions()->uiNavArrowOpacity() == 1);
  CHECK(f.view->neededFrameCount() > 0);

  // After shutdown both flags are turned to the opposite of what the options hold. Labels staying
  // at 0 and arrows at 1 then prove that display() neither wrote nor clamped anything, and the
  // zero count that it asked for no frame.
  layer->shutdown();
  drain();
  f.view->setHidesRoadLabels(false);
  f.view->setHidesNavArrows(true);
  layer->display();
  CHECK(f.view->renderOptions()->roadLabelOpacity() == 0);
  CHECK(f.view->renderOptions()->uiNavArrowOpacity() == 1);
  CHECK(f.view->neededFrameCount() == 0);
}

}  // namespace kvt_jetlo_ivglview_test
