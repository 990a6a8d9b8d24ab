/*
 * Exercises the layer against a recording view and a virtual media clock, so that animations
 * advance only when a test steps them. Most cases build a Fixture, change keys with or without
 * animation, and then inspect either the animation stored on the layer or the positions the view
 * received. Those positions have already been clamped, which is why some checks compare them with
 * the layer's own unclamped cameraPosition().
 */
#include "mapview/KVTCameraConstraints.h"
#include "mapview/KVTVectorMapLayer.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kvt_vector_map_layer_test {

using kvtcore::vector::CameraPosition;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;

constexpr double kRad = M_PI / 180;

// Has no camera provider, since it keeps the base class defaults, so display() reads the camera
// from the layer's keys.
class View final : public KVTVectorMapLayerView {
 public:
  bool rendererIsReady() const override { return ready; }
  const KVTCameraConstraints& cameraConstraints() const override { return constraints; }
  void resetGestureState() override { ++resets; }
  void enablePerformanceModes(uint64_t modes) override { lastModes = modes; }
  void setRenderCameraPosition(const CameraPosition& position) override {
    positions.push_back(position);
  }
  void layerDidUpdateCameraPosition() override { ++updates; }

  bool ready = true;
  KVTCameraConstraints constraints;
  std::vector<CameraPosition> positions;
  int resets = 0;
  int updates = 0;
  uint64_t lastModes = 0;
};

// Places the layer under a root, because actionForKey returns no animation for a layer without a
// superlayer. The clock is declared first and so outlives the view and the layers.
struct Fixture {
  Fixture() {
    layer->setView(&view);
    root->addSublayer(layer);
  }
  // The layer holds a plain pointer to the view, so it is cleared before the members are
  // destroyed, in case something else still holds the layer.
  ~Fixture() { layer->setView(nullptr); }
  void setUnanimated(const char* key, double value) {
    layer->performUpdates([&] { layer->setNumber(key, value); }, false);
  }
  platform::quartzcore::ScopedVirtualMediaClock clock;
  View view;
  std::shared_ptr<Layer> root = Layer::create();
  std::shared_ptr<KVTVectorMapLayer> layer = KVTVectorMapLayer::create();
};

// Both ends must be set, as they are dereferenced unchecked. For bearings and longitudes on the
// default path, addAnimation has written both.
std::pair<double, double> Ends(const Layer& layer, const char* key) {
  auto animation = std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(key));
  REQUIRE(animation != nullptr);
  return {animation->fromValue()->toNumber(), animation->toValue()->toNumber()};
}

TEST_CASE("bearing and longitude animations take the short way unless told otherwise") {
  struct Case {
    const char* key;
    double from, to, animatedFrom, animatedTo;
  } cases[] = {{"cameraBearing", 350, 10, -10, 10},
               {"cameraBearing", 10, 350, 10, -10},
               {"cameraLongitude", 170, -170, -190, -170},
               {"cameraLongitude", 20, 40, 20, 40}};
  for (const Case& c : cases) {
    CAPTURE(c.key);
    CAPTURE(c.from);
    Fixture f;
    f.setUnanimated(c.key, c.from);
    f.layer->performUpdates([&] { f.layer->setNumber(c.key, c.to); }, true);
    const auto [from, to] = Ends(*f.layer, c.key);
    CHECK(from == doctest::Approx(c.animatedFrom));
    CHECK(to == doctest::Approx(c.animatedTo));
    // Only the animated change adds an animation and so resets gestures; the unanimated setup
    // contributes nothing to the count.
    CHECK(f.view.resets == 1);
  }

  Fixture f;
  auto longWay = BasicAnimation::animationWithKeyPath("cameraBearing");
  longWay->setFromValue(LayerValue::number(350));
  longWay->setToValue(LayerValue::number(10));
  // With the flag set, addAnimation leaves the ends as given, so the turn runs 340 degrees
  // downwards from 350 to 10.
  longWay->setValueForKey(kKVTVectorMapLayerDontUseShortestArc, true);
  f.layer->addAnimation(longWay, "cameraBearing");
  const auto [from, to] = Ends(*f.layer, "cameraBearing");
  CHECK(from == 350);
  CHECK(to == 10);

  // The helper only writes the two ends, so the key path is arbitrary. The start becomes 350
  // degrees in radians less the single-precision 2π, about 1.7e-7 away from -10 degrees, which the
  // tolerance accepts.
  auto radians = BasicAnimation::animationWithKeyPath("x");
  KVTSetBearingRadiansAnimationAnglesForAngles(*radians, 350 * kRad, 10 * kRad);
  CHECK(radians->fromValue()->toNumber() == doctest::Approx(-10 * kRad).epsilon(1e-6));
}

// Timing functions compare by their curves: two named functions of one name are equal.
bool SameCurve(const platform::quartzcore::MediaTimingFunction* a, std::string_view name) {
  const auto b = platform::quartzcore::MediaTimingFunction::functionWithName(name);
  if (a == nullptr || b == nullptr) return false;
  // Samples inside the interval, because timing curves share their end points at 0 and 1 and would
  // not differ there. Equal curves run the same arithmetic, so exact comparison works.
  for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
    if (a->evaluate(t) != b->evaluate(t)) return false;
  }
  return true;
}

TEST_CASE("a view animation curve times the current transaction or an animation") {
  const std::pair<int, std::string_view> cases[] = {
      {0, platform::quartzcore::kMediaTimingFunctionEaseInEaseOut},
      {1, platform::quartzcore::kMediaTimingFunctionEaseIn},
      {2, platform::quartzcore::kMediaTimingFunctionEaseOut},
      {3, platform::quartzcore::kMediaTimingFunctionLinear},
      {7, platform::quartzcore::kMediaTimingFunctionEaseInEaseOut}};
  for (const auto& [curve, name] : cases) {
    CAPTURE(curve);
    // A transaction of its own for each case keeps one curve from carrying over to the next.
    Transaction::begin();
    kvt_setAnimationCurve(curve);
    CHECK(SameCurve(Transaction::animationTimingFunction().get(), name));
    Transaction::commit();
    auto animation = BasicAnimation::animationWithKeyPath("cameraZoomLevel");
    kvt_setAnimationCurve(*animation, curve);
    CHECK(SameCurve(animation->timingFunction().get(), name));
  }
}

TEST_CASE("a camera key of a layer outside a tree changes without animating") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto loose = KVTVectorMapLayer::create();
  loose->setNumber("cameraZoomLevel", 10);
  CHECK(loose->animationKeys().empty());
  CHECK(loose->number("cameraZoomLevel") == 10);
  // The default stays 14 although the key now holds 10: defaultValueForKey does not look at the
  // stored value.
  CHECK(loose->defaultValueForKey("cameraZoomLevel").toNumber() == 14);
  CHECK(loose->defaultValueForKey("cameraVerticalFOVAngle").toNumber() ==
        doctest::Approx(30.000000834826057));
}

TEST_CASE("display hands the renderer a clamped position once it is ready") {
  Fixture f;
  f.view.ready = false;
  f.setUnanimated("cameraZoomLevel", 12);
  f.setUnanimated("cameraViewingAngle", 80);
  f.setUnanimated("cameraTargetAltitudeStrength", 1.7);
  // Until the renderer is ready, display() returns before handing anything over, yet the keys keep
  // their values for the first real display below.
  CHECK(f.view.positions.empty());

  f.view.ready = true;
  f.layer->display();
  REQUIRE(f.view.positions.size() == 1);
  CHECK(f.view.positions.back().viewing_angle / kRad == doctest::Approx(47.5));
  CHECK(f.view.positions.back().target_altitude_strength == 1.0f);
  CHECK(f.view.updates == 1);
  // Clamping affects what the renderer gets, not the layer: the key still holds 80 while the view
  // received 47.5.
  CHECK(f.layer->cameraPosition().viewing_angle / kRad == doctest::Approx(80));

  // No key changes here; the same stored 80 now passes because the constraints are read afresh on
  // each display.
  f.view.constraints.setAllowVeryDeepTilt(true);
  f.layer->display();
  CHECK(f.view.positions.back().viewing_angle / kRad == doctest::Approx(80));
}

TEST_CASE("an animated zoom is presented frame by frame, NaN keys reach the renderer finite") {
  Fixture f;
  f.setUnanimated("cameraZoomLevel", 10);
  Transaction::begin();
  Transaction::setAnimationDuration(0.5);
  kvt_setPerformanceModes(4);
  f.layer->setNumber("cameraZoomLevel", 12);
  Transaction::commit();
  // The 4 went from the transaction to the implicit animation in actionForKey, and from there to
  // the view in addAnimation.
  CHECK(f.view.lastModes == 4);
  // Drops positions from before the animation, so front() and back() both belong to the stepped
  // frames.
  f.view.positions.clear();
  platform::quartzcore::Vsync::step(15);
  // Two positions are needed at least, or front() and back() would be the same one and the
  // comparison below would fail.
  REQUIRE(f.view.positions.size() >= 2);
  CHECK(f.view.positions.front().zoom < f.view.positions.back().zoom);
  CHECK(f.view.positions.back().zoom <= 12);
  CHECK(f.view.positions.back().zoom > 10);

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (const auto key : KVTVectorMapLayer::animatableCameraGestureKeys()) {
    // Actions are disabled, so NaN goes straight into the model values and no new animation is
    // created from it.
    f.layer->performUpdates([&] { f.layer->setNumber(key, kNaN); }, false);
  }
  // An explicit display makes sure that the last position was computed after all the keys were
  // set. PositionFromLayer passes NaN on, so the finite results come from the clamp.
  f.layer->display();
  const CameraPosition& last = f.view.positions.back();
  CHECK(std::isfinite(last.zoom));
  CHECK(std::isfinite(last.viewing_angle));
  CHECK(std::isfinite(last.bearing));
  CHECK(std::isfinite(last.vertical_fov));
  CHECK(std::isfinite(last.target_altitude_strength));
}

}  // namespace kvt_vector_map_layer_test
