/*
 * Checks that a host view's KVTMapLayer, wrapped around the camera layer of a
 * KVTGestureHandlerView, hands camera values and animations on to it, and that removing an
 * animation on either layer removes its twin on the other. Fixture puts both views in a window,
 * sets up the cameras and then joins the layers with setWrapped; its virtual media clock stands
 * still until a test advances it. ScaledLayer covers the conversion of values and key paths on
 * bare layers, without views. The last case covers the notifications, drawing and usage event of
 * renderInContext.
 */
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTGestureHandlerView.h"
#include "mapview/KVTVectorMapLayer.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/logging/map_instance_event_logger.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace map_layer_test {

using platform::quartzcore::Animation;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;

// The public map view's part in these tests: a view whose layer is the map layer, recording
// the usage events the layer reports.
class HostView final : public platform::uikit::View, public KVTMapInstanceEventLogger {
 public:
  HostView() : View({{0, 0}, {400, 400}}, KVTMapLayer::create()) {}
  // The cast holds because the constructor hands the base view a KVTMapLayer as its layer.
  KVTMapLayer& mapLayer() const { return static_cast<KVTMapLayer&>(*layer()); }
  void reportMapInstanceEvent(int32_t eventType) override { events.push_back(eventType); }
  // Both overloads record into the same list, so a test sees an event whichever way it was
  // reported.
  void reportMapInstanceEvent(int32_t eventType, std::string_view,
                              ZRCRef<WZRPMapEventMetadata>) override {
    events.push_back(eventType);
  }
  std::vector<int32_t> events;
};

// Records the drawing of a layer among the notifications.
struct DrawRecorder final : platform::quartzcore::LayerDelegate {
  // The log is borrowed, not owned: it must outlive the last drawing of the layer this is the
  // delegate of.
  explicit DrawRecorder(std::vector<std::string>* log) : log(log) {}
  void drawLayer(Layer&, platform::coregraphics::BitmapContext&) override {
    log->push_back("draw");
  }
  std::vector<std::string>* log;
};

// A gesture handler view in a window, wrapped by a host view's map layer, at a virtual media
// time only the test moves.
struct Fixture {
  // Declared first, so it is built before the link and the views and destroyed after them: none of
  // them lives under the real media time.
  platform::quartzcore::ScopedVirtualMediaClock mediaClock{1000};
  SRLScopedTestRegistry registry;
  // The view watches the network; a stand-in monitor, told nothing, keeps it reachable.
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  // Takes the clock above it, so the two members must stay in this order.
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<KVTGestureHandlerView> view;
  std::shared_ptr<HostView> host = std::make_shared<HostView>();

  Fixture() {
    KVTBindVirtualTime(registry, scheduler);
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                          std::make_shared<KVTTestNetworkMonitor>());
    link->addToRunLoop();
    view = KVTGestureHandlerView::initWithFrame({{0, 0}, {400, 400}}, link, nullptr, clock, 0x1ff,
                                                false);
    window->addSubview(host);
    window->addSubview(view);
    window->makeKeyAndVisible();
    // The cameras start from the position and render target the view already has, so no test
    // depends on a place chosen here.
    view->setupCamerasWithPosition(view->cameraPosition(), view->viewRenderTarget(), {});
    view->setRendererIsReady(true);
    // From here on, what is set on the host's layer reaches the camera layer; the flush then
    // commits the whole setup, so that a test starts with none of it pending.
    layer().setWrapped(view->layer());
    Transaction::flush();
  }
  ~Fixture() {
    // Goes first, while the layers are still joined and both views are in the window, so that the
    // mirrored animations are dropped along with the host's.
    layer().removeAllAnimations();
    view->removeFromSuperview();
    host->removeFromSuperview();
  }
  KVTMapLayer& layer() const { return host->mapLayer(); }
  Layer& cameraLayer() const { return *view->layer(); }
  // The identifier the forwarding stored on an animation (0 when none).
  static int64_t Id(const std::shared_ptr<Animation>& animation) {
    // A missing animation ends the case here, so callers may pass the result of animationForKey
    // unchecked.
    REQUIRE(animation != nullptr);
    const platform::foundation::Value value = animation->valueForKey(kKVTAnimationIdKey);
    // getIf gives null for a missing value as for one of another type, and both read as 0; a check
    // for more than 0 therefore proves that an identifier was stored.
    const int64_t* id = value.getIf<int64_t>();
    return id == nullptr ? 0 : *id;
  }
};

// A duration of 1 second makes the media time advanced equal to the fraction done: from 5 to 15,
// an advance of 0.5 gives 10.
std::shared_ptr<BasicAnimation> Basic(const char* keyPath, double from, double to,
                                      double duration = 1) {
  auto animation = BasicAnimation::animationWithKeyPath(keyPath);
  animation->setFromValue(LayerValue::number(from));
  animation->setToValue(LayerValue::number(to));
  animation->setDuration(duration);
  return animation;
}

// Makes a change with implicit actions off, so that it applies at once instead of starting an
// animation. The explicit transaction keeps that setting from reaching changes made after it.
void Unanimated(const std::function<void()>& change) {
  Transaction::begin();
  Transaction::setDisableActions(true);
  change();
  Transaction::commit();
}

TEST_CASE("only subclasses of the forwarding layer are made; the map layer forwards the camera") {
  {
    // Reported (written only outside a test runner), nothing else.
    platform::oslog::ScopedCapture log;
    CHECK(KVTCALayer::init() == nullptr);
    // The loop also passes on an empty log, as it must where nothing is written; it only rules out
    // messages of another kind.
    for (const std::string& line : log.messages()) {
      CHECK(line.find("-[KVTCALayer init]: unrecognized selector sent to instance") !=
            std::string::npos);
    }
  }
  auto layer = KVTMapLayer::create();
  CHECK(layer->propertiesToForward() == KVTLayerKeySet{"cameraLatitude", "cameraLongitude",
                                                       "cameraBearing", "cameraZoomLevel",
                                                       "cameraViewingAngle"});
  // The literal set above pins the names themselves, and this ties them to the shared set of
  // gesture keys, so a key added to just one of the two fails.
  CHECK(layer->propertiesToForward() == kKVTLayerCameraGestureKeys());
  CHECK(layer->assignToDelegate());
}

TEST_CASE("camera values set on the map layer are the gesture handler view's") {
  Fixture f;
  struct Case {
    const char* key;
    double value;
    // Reads from the view and not from the layer, so a value that the map layer merely kept for
    // itself would not pass.
    double (*read)(const KVTGestureHandlerView&);
  } cases[] = {
      {"cameraLatitude", 51.25, [](const KVTGestureHandlerView& v) { return v.cameraLatitude(); }},
      {"cameraLongitude", -1.5, [](const KVTGestureHandlerView& v) { return v.cameraLongitude(); }},
      {"cameraBearing", 30, [](const KVTGestureHandlerView& v) { return v.cameraBearing(); }},
      {"cameraZoomLevel", 12.5,
       [](const KVTGestureHandlerView& v) { return double(v.cameraZoomLevel()); }},
      {"cameraViewingAngle", 20,
       [](const KVTGestureHandlerView& v) { return v.cameraViewingAngle(); }},
  };
  // A host reaches the layer through the view's plain layer() as often as by the map layer's
  // own type: both must move the camera. The second pass sets other values.
  for (const bool asPlainLayer : {false, true}) {
    // Through Layer& the forwarding is reached only by virtual dispatch. A setter that merely hid
    // the base one would pass the first round and fail in the second.
    Layer& layer = asPlainLayer ? static_cast<Layer&>(*f.host->layer()) : f.layer();
    for (const Case& c : cases) {
      CAPTURE(asPlainLayer);
      CAPTURE(c.key);
      // Latitude is 51.25 in the first round and 52.25 in the second; with equal values the second
      // would pass on what the first had left behind.
      const double value = c.value + (asPlainLayer ? 1 : 0);
      Unanimated([&] { layer.setValueForKey(c.key, LayerValue::number(value)); });
      CHECK(c.read(*f.view) == doctest::Approx(value));
      // Reading back through the map layer must give the camera's value as well.
      CHECK(layer.valueForKey(c.key).toNumber() == doctest::Approx(value));
    }
  }
  // The typed setter and getter must take the same way as the keyed ones.
  Unanimated([&] { f.layer().setCameraZoomLevel(7); });
  CHECK(f.view->cameraZoomLevel() == 7);
  CHECK(f.layer().cameraZoomLevel() == 7);
  // A key that is not forwarded stays the map layer's own.
  f.layer().setValueForKey("custom", LayerValue::number(3));
  CHECK(f.cameraLayer().valueForKey("custom").isNone());
  CHECK(f.layer().valueForKey("custom").toNumber() == 3);
}

TEST_CASE("a keyed camera animation is mirrored on the camera layer and dropped with it") {
  // The key of the camera layer's own zoom animations, which an unanimated set cancels.
  const char* const kKey = "cameraZoomLevel";
  Fixture f;
  // Each subcase runs the case again from the top, so each starts with a fresh pair of twins.
  f.layer().addAnimation(Basic("cameraZoomLevel", 5, 15), kKey);
  auto own = f.layer().animationForKey(kKey);
  auto mirrored = f.cameraLayer().animationForKey(kKey);
  REQUIRE(mirrored != nullptr);
  CHECK(Fixture::Id(own) > 0);
  // The shared identifier is what ties the twins together; the mirrored one also carries the
  // host's key, by which its twin can be found.
  CHECK(Fixture::Id(mirrored) == Fixture::Id(own));
  CHECK(mirrored->valueForKey(kKVTAnimationKeyKey) == platform::foundation::Value(kKey));

  SUBCASE("the presented camera follows the animation") {
    // Half of the 1 second from 5 to 15, so the presented zoom is 10.
    platform::quartzcore::VirtualMediaClock::advance(0.5);
    auto presented = std::dynamic_pointer_cast<KVTMapLayer>(f.layer().presentationLayer());
    REQUIRE(presented != nullptr);
    CHECK(presented->cameraZoomLevel() == doctest::Approx(10).epsilon(0.01));
    // The layer itself keeps its set value while the animation runs; only the presentation copy
    // moves.
    CHECK(f.layer().cameraZoomLevel() != doctest::Approx(10).epsilon(0.01));
  }
  SUBCASE("interrupting the mirrored animation removes the host's twin") {
    // The removal starts on the camera layer here, against the direction in which the animation
    // was added.
    f.cameraLayer().removeAnimationForKey(kKey);
    CHECK(f.layer().animationForKey(kKey) == nullptr);
  }
  SUBCASE("an unanimated set stops the animation and any gesture") {
    auto arena = platform::uikit::GestureArena::arenaForWindow(f.window);
    const double now = platform::quartzcore::CurrentMediaTime();
    // Both fingers go down at the same media time, and the REQUIRE makes sure that a gesture is
    // under way; without it the idle check below would prove nothing.
    arena->fingerDown(1, {150, 200}, now);
    arena->fingerDown(2, {250, 200}, now);
    REQUIRE(f.view->gestureState() != KVTGestureHandlerView::kIdle);
    // One unanimated set has to end the gesture, drop both twins and still leave the camera at the
    // new value of 9.
    Unanimated([&] { f.layer().setCameraZoomLevel(9); });
    CHECK(f.view->gestureState() == KVTGestureHandlerView::kIdle);
    CHECK(f.cameraLayer().animationForKey(kKey) == nullptr);
    CHECK(f.layer().animationForKey(kKey) == nullptr);
    CHECK(f.view->cameraZoomLevel() == 9);
    // Lifts both fingers, so that the window's arena is not left with touches down.
    arena->fingersUp({{1, {150, 200}}, {2, {250, 200}}}, now);
  }
  SUBCASE("a new animation under the same key survives the old one's interruption") {
    // Adding under a key in use replaces the mirrored animation, which interrupts the old one. Its
    // end must not take away the host's new animation, although both have the same key.
    f.layer().addAnimation(Basic("cameraZoomLevel", 6, 8), kKey);
    auto replacement = f.layer().animationForKey(kKey);
    REQUIRE(replacement != nullptr);
    // Identifiers grow with each animation, so the old and the new one can be told apart where the
    // key cannot do it.
    CHECK(Fixture::Id(replacement) > Fixture::Id(own));
    CHECK(Fixture::Id(f.cameraLayer().animationForKey(kKey)) == Fixture::Id(replacement));
  }
  SUBCASE("removing the host's animation removes the mirrored one") {
    f.layer().removeAnimationForKey(kKey);
    CHECK(f.cameraLayer().animationForKey(kKey) == nullptr);
    CHECK(f.layer().animationForKey(kKey) == nullptr);
  }
}

TEST_CASE("only forwarded keys are mirrored, alone or in groups") {
  Fixture f;
  // The camera layer may have animations of its own, so the case compares with this list and does
  // not expect an empty one.
  const std::vector<std::string> before = f.cameraLayer().animationKeys();

  f.layer().addAnimation(Basic("opacity", 1, 0), "fade");
  CHECK(f.layer().animationForKey("fade") != nullptr);
  CHECK(f.cameraLayer().animationKeys() == before);

  auto group = AnimationGroup::animation();
  // One forwarded key and one that is not: the mirrored group must hold only the bearing
  // animation.
  group->setAnimations({Basic("cameraBearing", 0, 90), Basic("opacity", 1, 0)});
  group->setDuration(1);
  f.layer().addAnimation(group, "turn");
  auto mirrored =
      std::dynamic_pointer_cast<AnimationGroup>(f.cameraLayer().animationForKey("turn"));
  REQUIRE(mirrored != nullptr);
  REQUIRE(mirrored->animations().size() == 1);
  auto bearing = std::dynamic_pointer_cast<BasicAnimation>(mirrored->animations()[0]);
  REQUIRE(bearing != nullptr);
  CHECK(bearing->keyPath() == "cameraBearing");
  // The host's group is kept whole.
  auto own = std::dynamic_pointer_cast<AnimationGroup>(f.layer().animationForKey("turn"));
  REQUIRE(own != nullptr);
  CHECK(own->animations().size() == 2);

  // Without a key the camera layer's view hears of the animation itself.
  const size_t count = f.cameraLayer().animationKeys().size();
  f.layer().addAnimation(Basic("cameraViewingAngle", 0, 30), "");
  const std::vector<std::string> keys = f.cameraLayer().animationKeys();
  // With no key given, the test finds the new animation by position: exactly one more key than
  // before, and the last of them is the new one.
  REQUIRE(keys.size() == count + 1);
  auto unkeyed = f.cameraLayer().animationForKey(keys.back());
  // The cast turns the view's pointer into its AnimationDelegate base, as the two addresses may
  // differ in an object with several bases.
  CHECK(unkeyed->delegate().get() ==
        static_cast<platform::quartzcore::AnimationDelegate*>(f.view.get()));
  // No identifier is stored, unlike on the keyed animations above.
  CHECK(Fixture::Id(unkeyed) == 0);
}

// A forwarding layer of another view: it keeps one key of the wrapped layer in other units
// (hundredths on the wrapped side, under another key path) and sets values on the wrapped
// layer itself.
class ScaledLayer final : public KVTCALayer {
 public:
  // "level" is the only key this layer forwards.
  ScaledLayer() : KVTCALayer({"level"}, false) {}
  // Must be the inverse of unwrapValue, or a value would not read back as it was set: 2 is kept as
  // 200 on the wrapped side and comes back as 2.
  LayerValue wrapValue(const LayerValue& value, std::string_view) const override {
    return LayerValue::number(value.toNumber() * 100);
  }
  LayerValue unwrapValue(const LayerValue& value, std::string_view) const override {
    return LayerValue::number(value.toNumber() / 100);
  }
  // Applies to the key paths of animations. A plain set still goes to the wrapped layer under the
  // key "level", as the case below shows.
  std::string wrappedKeyPathForKeyPath(std::string_view keyPath) const override {
    return "wrapped." + std::string(keyPath);
  }
};

TEST_CASE("a forwarding layer converts values and key paths of what it forwards") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto wrapped = Layer::create();
  auto layer = std::make_shared<ScaledLayer>();
  layer->setWrapped(wrapped);
  CHECK_FALSE(layer->assignToDelegate());

  Unanimated([&] { layer->setValueForKey("level", LayerValue::number(2)); });
  CHECK(wrapped->valueForKey("level").toNumber() == 200);
  CHECK(layer->valueForKey("level").toNumber() == 2);

  // A basic animation's given ends are converted; the missing one comes from the wrapped
  // layer's value of the converted key path.
  wrapped->setValueForKeyWithoutActions("wrapped.level", LayerValue::number(200));
  // Given no start value, so that the mirrored animation has to find one.
  auto basic = BasicAnimation::animationWithKeyPath("level");
  basic->setToValue(LayerValue::number(5));
  basic->setDuration(1);
  Transaction::begin();
  // Set between begin and commit, so the modes belong to this transaction and to the animation
  // added within it.
  kvt_setPerformanceModes(0x2);
  layer->addAnimation(basic, "level");
  Transaction::commit();
  auto mirrored = std::dynamic_pointer_cast<BasicAnimation>(wrapped->animationForKey("level"));
  REQUIRE(mirrored != nullptr);
  CHECK(mirrored->keyPath() == "wrapped.level");
  CHECK(mirrored->toValue()->toNumber() == 500);
  REQUIRE(mirrored->fromValue().has_value());
  // The wrapped layer's 200 is already in its own units and is taken as it is; converting it again
  // would give 20000.
  CHECK(mirrored->fromValue()->toNumber() == 200);
  // The transaction's performance modes travel with the mirrored animation.
  CHECK(kvt_performanceModes(*mirrored) == 0x2);

  auto keyframes = platform::quartzcore::KeyframeAnimation::animationWithKeyPath("level");
  // Every keyframe is converted, not just the ends: 1 and 3 become 100 and 300.
  keyframes->setValues({LayerValue::number(1), LayerValue::number(3)});
  keyframes->setDuration(1);
  layer->addAnimation(keyframes, "steps");
  auto mirroredSteps = std::dynamic_pointer_cast<platform::quartzcore::KeyframeAnimation>(
      wrapped->animationForKey("steps"));
  REQUIRE(mirroredSteps != nullptr);
  CHECK(mirroredSteps->values() ==
        std::vector<LayerValue>{LayerValue::number(100), LayerValue::number(300)});
  // Clears both mirrored animations, "level" and "steps", from the wrapped layer too.
  layer->removeAllAnimations();
  CHECK(wrapped->animationKeys().empty());
}

TEST_CASE("rendering the map layer is a screenshot bracketed by notifications") {
  Fixture f;
  std::vector<std::string> log;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The notifications are expected to carry the window's screen as their object; one about another
  // screen is logged under a different word and fails the comparison.
  const void* screen = &f.window->screen();
  auto observe = [&](const char* name, const char* entry) {
    return center->addObserver(name, nullptr,
                               [&log, screen, entry](const platform::foundation::Notification& n) {
                                 log.push_back(n.object.get() == screen ? entry : "other screen");
                               });
  };
  auto will = observe(kKVTWillTakeScreenshotNotification, "will");
  auto did = observe(kKVTDidTakeScreenshotNotification, "did");
  DrawRecorder recorder(&log);
  auto content = Layer::create();
  content->setFrame({{0, 0}, {10, 10}});
  content->setDelegate(&recorder);
  f.layer().addSublayer(content);

  // A row of 4 pixels at 4 bytes each gives the 16 bytes per row.
  auto bitmap = platform::coregraphics::BitmapContext::create(
      nullptr, 4, 4, 8, 16, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(bitmap != nullptr);
  f.layer().renderInContext(*bitmap);
  // One log for both notifications and the drawing proves their order, and that each happened just
  // once.
  CHECK(log == std::vector<std::string>{"will", "draw", "did"});
  CHECK(f.host->events == std::vector<int32_t>{2000});
  // The map layer still holds this sublayer when the recorder goes out of scope, so the pointer to
  // it is cleared first.
  content->setDelegate(nullptr);
  // The default center outlives this case, and the observers write to the local log; left
  // registered, a later screenshot would write to a vector that is gone.
  center->removeObserver(will);
  center->removeObserver(did);
}

}  // namespace map_layer_test
