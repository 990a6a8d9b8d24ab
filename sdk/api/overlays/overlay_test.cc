/*
 * Checks the behavior that overlays share: telling their map about changes, copying, accessibility
 * and usage events, and the animation rules of overlay layers. Recording maps and containers store
 * the calls they receive, and the cases read those records back after each step. Overlays are
 * mostly exercised through a polyline, while a small layer subclass with a single animatable key
 * covers redraws and implicit animations. Several checks count records cumulatively, so inserting
 * a setter in the middle of a case shifts the numbers after it.
 */
#include "model/geometry/rectangle2d.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/KVTOverlay.h"
#include "sdk/api/overlays/KVTOverlayLayer.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/overlays/recording_map_for_test.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>

namespace overlay_test {

using kvt_api_testing::RecordingMap;

TEST_CASE("attaching, moving and detaching an overlay notifies each map once") {
  auto a = std::make_shared<RecordingMap>();
  auto b = std::make_shared<RecordingMap>();
  auto overlay = KVTPolyline::init();

  overlay->setMap(nullptr);  // detached already: nothing to tell
  overlay->setMap(a);
  // Setting the same map again is not a change, which is why one update is expected after two
  // calls.
  overlay->setMap(a);
  REQUIRE(a->updates.size() == 1);
  CHECK(a->updates[0].namesThisMap);

  // A nonzero ID makes the order of steps visible when the map changes: the old map still sees 17
  // at removal, and the new one sees 0 because the ID is cleared before it is told.
  overlay->setOverlayID(17);
  overlay->setMap(b);
  // A learns of the removal while the overlay names no map; B of the addition with ID 0.
  REQUIRE(a->updates.size() == 2);
  CHECK_FALSE(a->updates[1].namesThisMap);
  CHECK(a->updates[1].overlayID == 17);
  REQUIRE(b->updates.size() == 1);
  CHECK(b->updates[0].namesThisMap);
  CHECK(b->updates[0].overlayID == 0);

  overlay->setTitle("t");
  overlay->setZIndex(3);
  overlay->setTappable(true);
  // The addition plus one update for each of the three setters: 1 + 3 = 4. The former map stays at
  // 2, as it hears nothing after its removal.
  CHECK(b->updates.size() == 4);
  CHECK(a->updates.size() == 2);

  // Detaching tells the map once more, 4 + 1 = 5, and at that moment the overlay already names no
  // map.
  overlay->setMap(nullptr);
  CHECK(b->updates.size() == 5);
  CHECK_FALSE(b->updates.back().namesThisMap);
  CHECK(overlay->map() == nullptr);
}

TEST_CASE("a copy keeps the common properties and starts detached") {
  auto map = std::make_shared<RecordingMap>();
  auto overlay = KVTPolyline::init();
  overlay->setTitle("title");
  overlay->setZIndex(-4);
  overlay->setTappable(true);
  auto data = std::make_shared<int>(5);
  overlay->setUserData(data);
  overlay->setAccessibilityHint("hint");
  overlay->setAccessibilityValue("value");
  overlay->setAccessibilityLanguage("fr");
  // Attached and given an ID before the copy is made; otherwise the checks for no map and ID 0
  // would pass on default values alone.
  overlay->setMap(map);
  overlay->setOverlayID(9);

  auto copy = overlay->copy();
  CHECK(copy->title() == "title");
  CHECK(copy->zIndex() == -4);
  CHECK(copy->isTappable());
  // Compares pointers: the copy shares the user data object and does not clone it.
  CHECK(copy->userData() == data);
  CHECK(copy->accessibilityHint() == "hint");
  CHECK(copy->accessibilityValue() == "value");
  CHECK(copy->accessibilityLanguage() == "fr");
  CHECK(copy->map() == nullptr);
  CHECK(copy->overlayID() == 0);
  // The instance ID identifies one object, so a copy needs a new one that is not empty.
  CHECK(copy->objectInstanceID() != overlay->objectInstanceID());
  CHECK_FALSE(copy->objectInstanceID().empty());
}

TEST_CASE("accessibility: the label falls back to the title; the element cannot be turned off") {
  auto overlay = KVTPolyline::init();
  // With neither label nor title the result is an empty optional, not an empty string.
  CHECK_FALSE(overlay->accessibilityLabel().has_value());
  overlay->setTitle("title");
  CHECK(overlay->accessibilityLabel() == "title");
  overlay->setAccessibilityLabel("label");
  CHECK(overlay->accessibilityLabel() == "label");
  // Only the start is compared, since the characters after 0x are not known in advance.
  CHECK(overlay->accessibilityIdentifier().value().starts_with("KVTPolyline_0x"));
  CHECK(overlay->isAccessibilityElement());
  // Turning the element off raises an exception instead of being ignored.
  CHECK_THROWS_AS(overlay->setIsAccessibilityElement(false), KVTException);
}

TEST_CASE("usage events go through the map, and nowhere without map or services") {
  auto overlay = KVTPolyline::init();
  overlay->reportEvent(999);  // no map, no services: nothing happens
  auto map = std::make_shared<RecordingMap>();
  overlay->setMap(map);
  overlay->reportEvent(999);
  REQUIRE(map->events.size() == 1);
  CHECK(map->events[0] == 999);
  // The event carries the overlay's instance ID, which ties it to the object that reported it.
  CHECK(map->eventObjects[0] == overlay->objectInstanceID());
}

// A layer with one custom key whose displays are counted by its delegate.
class CountingDelegate : public platform::quartzcore::LayerDelegate {
 public:
  bool displayLayer(platform::quartzcore::Layer& /*layer*/) override {
    ++displays;
    return true;
  }
  int displays = 0;
};

// An overlay layer with "value" as its one added key. Its overrides supply what the redraw check
// needs: which key calls for display, when two layers are equal, and how to make a copy.
class ValueLayer : public KVTOverlayLayer {
 public:
  // Other keys go on to the base class, so the keys it handles itself still trigger a display.
  bool needsDisplayForKey(std::string_view key) const override {
    return key == "value" || KVTOverlayLayer::needsDisplayForKey(key);
  }
  // Looks at "value" alone; layers that differ in anything else still count as equal.
  bool isEqualToLayer(const KVTOverlayLayer& other) const override {
    return valueForKey("value") == other.valueForKey("value");
  }
  const KeySet& hintBrokenAnimationKeys() const override {
    // Static because a reference is returned; a plain local set would be gone by the time the
    // caller reads it.
    static const KeySet keys = {"value"};
    return keys;
  }

 protected:
  // Copies must be of this class too, or they would lose the overrides above and compare by the
  // base class's rules.
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override {
    return std::make_shared<ValueLayer>();
  }
};

// Each round adds an animation, redraws once by hand and counts how many redraws reach the
// delegate: none for the long animation, one for the short one.
TEST_CASE("a redraw with unchanged values right after an animation starts is dropped") {
  struct Case {
    const char* what;
    double duration;
    int displays;
  };
  const Case cases[] = {
      {"an animation of a second opens the window", 1, 0},
      {"a short animation leaves every redraw to go through", 0.01, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    auto root = platform::quartzcore::Layer::create();
    auto layer = std::make_shared<ValueLayer>();
    CountingDelegate delegate;
    layer->setDelegate(&delegate);
    root->addSublayer(layer);
    // Set without actions, so that no implicit animation starts and the one added below is the
    // first. Its target is also 1, so the shown value never changes.
    layer->setValueForKeyWithoutActions("value", platform::quartzcore::LayerValue::number(1));

    // No window before the first basic animation; its presentation copies share it after.
    CHECK(layer->noFlickCheckBefore() == 0);
    CHECK(layer->noFlickCheckAfter() == 0);
    auto animation = platform::quartzcore::BasicAnimation::animationWithKeyPath("value");
    animation->setDuration(c.duration);
    animation->setToValue(platform::quartzcore::LayerValue::number(1));
    // Read before the animation is added, so the lower bound below holds however long that call
    // takes.
    const double now = platform::quartzcore::CurrentMediaTime();
    layer->addAnimation(animation, "value");
    CHECK(layer->noFlickCheckAfter() >= now + KVTOverlayLayer::kNoFlickWindow);
    // Compares two truths: the lower time is set exactly when the animation is shorter than the
    // window. A duration equal to the window leaves it at 0.
    CHECK((layer->noFlickCheckBefore() != 0) == (c.duration < KVTOverlayLayer::kNoFlickWindow));
    // The cast gives null if the presentation copy is not an overlay layer, and the REQUIRE then
    // ends the case before the pointer is used.
    auto presented = std::dynamic_pointer_cast<KVTOverlayLayer>(layer->presentationLayer());
    REQUIRE(presented != nullptr);
    CHECK(presented->noFlickCheckBefore() == layer->noFlickCheckBefore());
    CHECK(presented->noFlickCheckAfter() == layer->noFlickCheckAfter());
    // Called directly, so the count doesn't depend on when a transaction commits.
    layer->display();
    CHECK(delegate.displays == c.displays);
    // The layer outlives the delegate, which is declared after it and so destroyed first. Clearing
    // the pointer keeps the layer from holding a dangling one.
    layer->setDelegate(nullptr);
  }
}

TEST_CASE("implicit animations of overlay layers start from the presented value") {
  auto root = platform::quartzcore::Layer::create();
  auto layer = std::make_shared<ValueLayer>();
  layer->setValueForKeyWithoutActions("value", platform::quartzcore::LayerValue::number(2));
  // Without a superlayer there is no action, so setting up a detached layer does not animate.
  CHECK(layer->actionForKey("value") == nullptr);  // not on a map yet
  root->addSublayer(layer);
  auto action = layer->actionForKey("value");
  REQUIRE(action != nullptr);
  // A plain pointer into the object that action owns; action has to stay in scope while basic is
  // used.
  auto* basic = dynamic_cast<platform::quartzcore::BasicAnimation*>(action.get());
  REQUIRE(basic != nullptr);
  REQUIRE(basic->fromValue().has_value());
  // Nothing is animating, so the presented value is the 2 set above.
  CHECK(basic->fromValue()->toNumber() == 2);
  CHECK(basic->duration() == platform::quartzcore::Transaction::animationDuration());
}

}  // namespace overlay_test

namespace overlay_test {

// Answers frames that carry what it was asked: a rectangle's corners, or the count of points.
class RecordingContainer : public KVTAccessibilityContainer {
 public:
  void accessibilityElementDidBecomeFocused(
      const std::shared_ptr<KVTEntityAccessibleUIItem>& element) override {
    focused.push_back(element);
  }
  void accessibilityElementDidLoseFocus(
      const std::shared_ptr<KVTEntityAccessibleUIItem>& element) override {
    unfocused.push_back(element);
  }
  platform::coregraphics::Rect
  accessibilityFrameForRect(const kvtcore::model::Point2D& min,
                            const kvtcore::model::Point2D& max) override {
    // The maximum corner goes into the size fields as it is, without subtracting the minimum. A
    // test can thus read size.height as the rectangle's largest y.
    return {{static_cast<double>(min.x()), static_cast<double>(min.y())},
            {static_cast<double>(max.x()), static_cast<double>(max.y())}};
  }
  platform::coregraphics::Rect
  accessibilityFrameForPoint(const kvtcore::model::Point2D& point) override {
    return {{static_cast<double>(point.x()), static_cast<double>(point.y())}, {0, 0}};
  }
  platform::coregraphics::Rect
  accessibilityFrameForPoints(const std::vector<kvtcore::model::Point2D>& points) override {
    lastPoints = points;
    // The number of points travels as the width, and the points themselves stay in lastPoints for
    // closer checks.
    return {{0, 0}, {static_cast<double>(points.size()), 0}};
  }
  std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> focused, unfocused;
  std::vector<kvtcore::model::Point2D> lastPoints;
};

TEST_CASE("accessibility frames come from the shapes' world geometry") {
  auto container = std::make_shared<RecordingContainer>();
  auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector({{0, 0}, {10, 20}}));
  // Without a container nothing can turn world geometry into a frame, so the width is zero and the
  // call still succeeds.
  CHECK(line->accessibilityFrame().size.width == 0);  // no container yet
  line->setAccessibilityContainer(container);
  // Built from the path's two end points, so its rectangle should equal the one the line reports.
  const auto bounds = KVTCoordinateBounds::initWithSouthWest({0, 0}, {10, 20});
  const auto rect = bounds->rectangle().unwrapped();
  CHECK(line->accessibilityFrame().origin.x == rect.min_point().x());
  CHECK(line->accessibilityFrame().size.height == rect.max_point().y());

  auto ground = KVTGroundOverlay::groundOverlayWithBounds(bounds, nullptr);
  ground->setAccessibilityContainer(container);
  // Four is the number of corners handed over, not a length: the ground overlay asks with points,
  // where the line asks with a rectangle.
  CHECK(ground->accessibilityFrame().size.width == 4);
  // Unturned, the corners are the bounds' own.
  CHECK(std::find(container->lastPoints.begin(), container->lastPoints.end(), rect.max_point()) !=
        container->lastPoints.end());

  // Focus on a circle is reported as the circle, through its polygon's container.
  auto circle = KVTCircle::circleWithPosition({1, 1}, 10);
  // The container is set on the inner polygon only; the circle has to find it there when it gains
  // focus.
  circle->polygon()->setAccessibilityContainer(container);
  circle->accessibilityElementDidBecomeFocused();
  line->accessibilityElementDidLoseFocus();
  REQUIRE(container->focused.size() == 1);
  // Cast to the recorded element type. The check would fail if the polygon were reported in the
  // circle's place.
  CHECK(container->focused[0] == std::static_pointer_cast<KVTEntityAccessibleUIItem>(circle));
  REQUIRE(container->unfocused.size() == 1);
  CHECK(container->unfocused[0] == std::static_pointer_cast<KVTEntityAccessibleUIItem>(line));
}

// A map that registers its overlays with a container of its own, as the map view does.
class ContainerMap : public kvt_api_testing::RecordingMap {
 public:
  // Hands out the container as its base type; the map itself keeps a strong reference in the field
  // below.
  std::shared_ptr<KVTAccessibilityContainer> overlayAccessibilityContainer() const override {
    return container;
  }
  std::shared_ptr<RecordingContainer> container = std::make_shared<RecordingContainer>();
};

TEST_CASE("an overlay reads back the accessibility container it was given, its map's or another, "
          "until it is cleared or goes away") {
  auto map = std::make_shared<ContainerMap>();
  auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector({{0, 0}, {1, 1}}));
  line->setMap(map);
  // Setting the map is not enough: the overlay names no container until one is set on it, even
  // though its map offers one.
  CHECK(line->accessibilityContainer() == nullptr);  // none until registered

  const std::shared_ptr<KVTAccessibilityContainer> mine = map->container;
  line->setAccessibilityContainer(mine);
  CHECK(line->accessibilityContainer() == mine);
  // Focus reaches the container it names.
  line->accessibilityElementDidBecomeFocused();
  CHECK(map->container->focused.size() == 1);

  auto other = std::make_shared<RecordingContainer>();
  line->setAccessibilityContainer(other);
  CHECK(line->accessibilityContainer() == other);
  // This was the only strong reference, so the container is destroyed here and the overlay reads
  // back null.
  other.reset();
  CHECK(line->accessibilityContainer() == nullptr);  // held weakly

  line->setAccessibilityContainer(mine);
  // An empty pointer clears the registration. It is set to a live container just before, so that
  // there is something to clear.
  line->setAccessibilityContainer({});
  CHECK(line->accessibilityContainer() == nullptr);

  line->setAccessibilityContainer(mine);
  // The local pointer mine still holds the container, so it lives on past this line. The null read
  // below therefore follows from letting go of the map, not from the container's end.
  map.reset();  // the map, and with it its container, goes away
  CHECK(line->accessibilityContainer() == nullptr);
}

}  // namespace overlay_test
