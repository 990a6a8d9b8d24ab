/*
 * Exercises markers from their property setters through the marker layer to the draw style and the
 * map. Position, rotation and opacity live on the layer, which can animate them and whose redraw
 * tells the map about values that moved; several other setters reach the map directly. The cases
 * therefore flush transactions, step a virtual clock or run the main loop before they count
 * updates. Recording maps and marker subclasses capture the calls, and a fixed camera supplies
 * screen geometry for frames, taps and depth keys.
 */
#include "Vector/stickers/KVTStickerDrawStyle.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/point2d.h"
#include "panorama/KVTPanoramaView.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/render_target.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/vector/camera.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/recording_map_for_test.h"

#include <doctest/doctest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace kvt_marker_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using kvt_api_testing::RecordingMap;
using kvt_api_testing::SolidImage;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::CameraPosition;

// Radians in one degree, pi / 180; MakeCamera takes its angles in degrees and multiplies by this
// before it builds the position.
constexpr double kDegrees = 0.017453292519943295;

// A 400 x 300 point view at two pixels per point.
KVTMarker::EngineCameraRef MakeCamera(double latitude, double longitude, float zoom,
                                      double tiltDegrees = 0, double bearingDegrees = 0) {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
  // The field of view is taken from a default CameraPosition, so the tests follow the engine's
  // default instead of repeating a number.
  const CameraPosition position(KVTPoint2DMakeWithLatLong(latitude, longitude), zoom,
                                tiltDegrees * kDegrees, bearingDegrees * kDegrees, 0, 0,
                                CameraPosition().vertical_fov, 0, 0);
  return KVTMarker::EngineCameraRef(new kvtcore::vector::Camera(target, position), kAdoptReference);
}

// Records what a marker asks of label-building subclasses.
class ProbeMarker : public KVTMarker {
 public:
  // The base constructor wants its Private tag, which a subclass can name. That lets make_shared
  // build a ProbeMarker, where KVTMarker::init would return a plain marker.
  ProbeMarker() : KVTMarker(Private{}) {}
  // Replaces the base behaviour and stores the flag, so the order of entries in asks is the order
  // of the setter calls.
  void preUpdateOnMap(bool sizeMayHaveChanged) override { asks.push_back(sizeMayHaveChanged); }
  std::vector<bool> asks;
};

// Records the marker's tappability and tap z-index at each update.
class TapRecordingMap : public RecordingMap {
 public:
  // The state is copied at the moment of the call, because a setter can change the marker again
  // before it returns. Every overlay given to this map must be a marker, since the result of the
  // cast is used directly.
  void updateOverlay(const std::shared_ptr<KVTOverlay>& overlay) override {
    RecordingMap::updateOverlay(overlay);
    const auto* marker = dynamic_cast<const KVTMarker*>(overlay.get());
    states.push_back({marker->isTappable(), marker->tapOrdering().zOrder.first});
  }
  struct State {
    bool tappable;
    int32_t zIndex;
    // Lets a test compare the whole sequence of states with an expected vector, so an extra,
    // missing or reordered update fails.
    bool operator==(const State&) const = default;
  };
  std::vector<State> states;
};

TEST_CASE("the default marker image is found once the kit's resources are reachable") {
  // Asked before the kit's resource finder points anywhere, it may be missing; that is not
  // remembered.
  {
    // Captures the reports of this scope. The image may or may not be found here, so the loop
    // accepts no message at all, but no message other than the one about the missing image.
    kvtcore::renderer::ReportRecorder reports;
    KVTMarker::defaultMarker();
    for (const std::string& message : reports.messages()) {
      CHECK(message == "Cannot find image default_marker");
    }
  }
  // Points the resource finder at the bundle while this object lives. The lookup below then has to
  // succeed even if the one above failed, which it could not do if a miss were cached.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  CHECK(KVTMarker::defaultMarker() != nullptr);
}

TEST_CASE("a new marker has no position, default anchors and is not drawn") {
  auto marker = KVTMarker::init();
  CHECK(marker->type() == kKVTOverlayTypeMarker);
  // A latitude and longitude of -180 stand for no position; later cases rely on this when a first
  // valid position is set.
  CHECK(marker->position().latitude == -180);
  CHECK(marker->position().longitude == -180);
  CHECK(marker->groundAnchor().x == 0.5);
  CHECK(marker->groundAnchor().y == 1.0);
  CHECK(marker->infoWindowAnchor().y == 0.0);
  CHECK(marker->tapPadding() == platform::coregraphics::Size{4, 4});
  CHECK(marker->isTappable());
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
  CHECK(marker->opacity() == 1);
  CHECK(marker->tracksViewChanges());
  CHECK_FALSE(marker->tracksInfoWindowChanges());
  CHECK(marker->tapOrdering().tapPriority.tapClass == 32000);
  CHECK(marker->tapOrdering().tapPriority.relativePriority == 2);
  // With an icon set, the marker has a size, so the empty frame below comes from the missing
  // position and not from a missing image.
  marker->setIcon(SolidImage(20, 40));
  const platform::coregraphics::Rect frame = marker->frameForCamera(*MakeCamera(0, 0, 10));
  CHECK(frame.size.width == 0);
  CHECK(frame.size.height == 0);

  // Changing the tappability also replaces the accessibility traits: button when tappable, image
  // when not.
  marker->setTappable(false);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitImage);
}

TEST_CASE("what one marker sets beyond the defaults stays its own, and setting the default "
          "back reads back") {
  using platform::coregraphics::Size;
  // One property per entry: set moves it off its default, reset writes the default back
  // explicitly, and isDefault reads it through the public getter.
  struct Case {
    std::string name;
    bool copied;  // a copy takes the tappability's traits, not those set
    std::function<void(KVTMarker&)> set;
    std::function<void(KVTMarker&)> reset;
    std::function<bool(const KVTMarker&)> isDefault;
  };
  const Case cases[] = {
      {"ground anchor", true, [](KVTMarker& m) { m.setGroundAnchor({0.5, 0.5}); },
       [](KVTMarker& m) { m.setGroundAnchor(kKVTMarkerDefaultGroundAnchor); },
       [](const KVTMarker& m) { return m.groundAnchor().x == 0.5 && m.groundAnchor().y == 1.0; }},
      {"info window anchor", true, [](KVTMarker& m) { m.setInfoWindowAnchor({0.25, 0.75}); },
       [](KVTMarker& m) { m.setInfoWindowAnchor(kKVTMarkerDefaultInfoWindowAnchor); },
       [](const KVTMarker& m) {
         return m.infoWindowAnchor().x == 0.5 && m.infoWindowAnchor().y == 0.0;
       }},
      {"tap padding", true, [](KVTMarker& m) { m.setTapPadding({10, 2}); },
       [](KVTMarker& m) { m.setTapPadding({4, 4}); },
       [](const KVTMarker& m) { return m.tapPadding() == Size{4, 4}; }},
      {"accessibility traits", false, [](KVTMarker& m) { m.setAccessibilityTraits(0x30); },
       [](KVTMarker& m) { m.setAccessibilityTraits(kKVTAccessibilityTraitButton); },
       [](const KVTMarker& m) { return m.accessibilityTraits() == kKVTAccessibilityTraitButton; }},
      {"snippet", true, [](KVTMarker& m) { m.setSnippet("s"); },
       [](KVTMarker& m) { m.setSnippet(std::nullopt); },
       [](const KVTMarker& m) { return !m.snippet().has_value(); }},
      {"appear animation the kit does not play", true,
       [](KVTMarker& m) { m.setAppearAnimation(7); },
       [](KVTMarker& m) { m.setAppearAnimation(kKVTMarkerAnimationNone); },
       [](const KVTMarker& m) { return m.appearAnimation() == kKVTMarkerAnimationNone; }},
      {"tap priority and rank", true, [](KVTMarker& m) { m.setTapOrdering({{7, 9}, {0, 5}, -3}); },
       [](KVTMarker& m) { m.setTapOrdering({{32000, 2}, {0, 5}, 0}); },
       [](const KVTMarker& m) {
         // The z-order pair is left out of the comparison, because set and reset both pass {0, 5}.
         // What counts as default here is the tap priority 32000 and 2 together with rank 0.
         const KVTEntityTapOrdering o = m.tapOrdering();
         return o.tapPriority.tapClass == 32000 && o.tapPriority.relativePriority == 2 &&
                o.rank == 0;
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto changed = KVTMarker::markerWithPosition({1, 2});
    // Has the same position as the changed marker and is never written to, so any shift in its
    // values would mean that markers share storage for their settings.
    auto plain = KVTMarker::markerWithPosition({1, 2});
    c.set(*changed);
    CHECK_FALSE(c.isDefault(*changed));
    CHECK(c.isDefault(*plain));
    // For a copied property the copy must differ from the default just as the source does. For the
    // traits the expectation is reversed: the source holds 0x30, but its copy is a tappable marker
    // and reads as a button.
    CHECK(c.isDefault(*std::static_pointer_cast<KVTMarker>(changed->copy())) == !c.copied);
    c.reset(*changed);
    CHECK(c.isDefault(*changed));
    // A marker that never set one keeps the defaults when another sets them all.
    for (const Case& other : cases) other.set(*changed);
    CHECK(c.isDefault(*plain));
  }
}

TEST_CASE("accessibility traits the host sets hold until the tappability changes") {
  auto marker = KVTMarker::init();
  marker->setAccessibilityTraits(0x30);
  CHECK(marker->accessibilityTraits() == 0x30);
  marker->setAccessibilityTraits(kKVTAccessibilityTraitButton);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
  // Zero is a value like any other, not a request to go back to the default traits.
  marker->setAccessibilityTraits(0);
  CHECK(marker->accessibilityTraits() == 0);
  marker->setTappable(false);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitImage);
  // The marker is not tappable here, yet the button traits hold: the host's value wins until the
  // next call to setTappable.
  marker->setAccessibilityTraits(kKVTAccessibilityTraitButton);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
  marker->setTappable(true);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
  marker->setAccessibilityTraits(kKVTAccessibilityTraitImage);
  // The marker is already tappable, so this call changes no flag. It must still overwrite the
  // image traits set just before, so setTappable may not return early on an equal value.
  marker->setTappable(true);
  CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
}

TEST_CASE("placeholder numbers count up by one per marker, copies included") {
  auto first = KVTMarker::init();
  auto second = KVTMarker::markerWithPosition({1, 2});
  auto copy = std::static_pointer_cast<KVTMarker>(first->copy());
  // Markers made by earlier cases also use up numbers, so the first one is known only to be at
  // least 1. The checks after it depend on the three markers being made in a row: n, n + 1 and n +
  // 2 for the copy.
  CHECK(first->placeholderId() >= 1);
  CHECK(second->placeholderId() == first->placeholderId() + 1);
  CHECK(copy->placeholderId() == second->placeholderId() + 1);
}

TEST_CASE("a copy keeps what the marker shows, not where it is shown") {
  auto marker = KVTMarker::markerWithPosition({10, 20});
  auto icon = SolidImage(8, 8);
  marker->setIcon(icon);
  marker->setSnippet("snippet");
  marker->setGroundAnchor({0.1, 0.2});
  marker->setInfoWindowAnchor({0.3, 0.4});
  marker->setFlat(true);
  marker->setDraggable(true);
  marker->setRotation(30);
  marker->setOpacity(0.25f);
  marker->setTapPadding({9, 9});
  // Visibility and the panorama view are set here so that the checks below can prove that the copy
  // drops them; left at their defaults they would pass without testing anything.
  marker->setVisible(true);
  marker->setPanoramaView(KVTPanoramaView::init());

  auto copy = std::static_pointer_cast<KVTMarker>(marker->copy());
  CHECK(copy->position().latitude == 10);
  CHECK(copy->icon() == icon);
  CHECK(copy->snippet() == "snippet");
  CHECK(copy->groundAnchor().x == 0.1);
  CHECK(copy->infoWindowAnchor().y == 0.4);
  CHECK(copy->isFlat());
  CHECK(copy->isDraggable());
  CHECK(copy->rotation() == 30);
  CHECK(copy->opacity() == 0.25f);
  CHECK(copy->tapPadding() == platform::coregraphics::Size{9, 9});
  // Each marker needs its own layer, or moving the copy would move the original too.
  CHECK(copy->layer() != marker->layer());
  CHECK(copy->panoramaView() == nullptr);
  CHECK_FALSE(copy->visible());
  CHECK(copy->description().find("(10.000000, 20.000000)") != std::string::npos);
}

TEST_CASE("rotation and longitude read back normalised") {
  struct Case {
    double rotation, rotation_read;
    double longitude, longitude_read;
  };
  // Rotation is read in [0, 360) and longitude in [-180, 180). So 450 becomes 90, 190 becomes 190
  // - 360 = -170, and 180 itself reads as -180.
  const Case cases[] = {
      {-90, 270, 190, -170},
      {450, 90, -190, 170},
      {359.5, 359.5, 180, -180},
      {0, 0, -180, -180},
  };
  for (const Case& c : cases) {
    CAPTURE(c.rotation);
    CAPTURE(c.longitude);
    auto marker = KVTMarker::init();
    marker->setRotation(c.rotation);
    CHECK(marker->rotation() == doctest::Approx(c.rotation_read));
    // The longitude is written straight to the layer, so the wrapping seen in position() cannot
    // depend on setPosition having done it beforehand.
    marker->layer()->setLongitude(c.longitude);
    CHECK(marker->position().longitude == doctest::Approx(c.longitude_read));
  }
}

TEST_CASE("the first valid position does not animate from the invalid one") {
  auto root = platform::quartzcore::Layer::create();
  auto marker = KVTMarker::init();
  // The layer must sit in a tree for its changes to animate. Without a parent, the missing
  // animation below would say nothing about the first position being special.
  root->addSublayer(marker->layer());
  marker->setPosition({10, 20});
  // Animating from -180, -180 would make a new marker fly in from an invalid place, so the first
  // valid position is applied at once.
  CHECK(marker->layer()->animationForKey(KVTMarkerLayer::kLatitudeKey) == nullptr);
  CHECK(marker->position().latitude == 10);
  // Later moves of a marker on a map animate like other layer changes.
  marker->setPosition({11, 21});
  CHECK(marker->layer()->animationForKey(KVTMarkerLayer::kLatitudeKey) != nullptr);
  CHECK(marker->layer()->animationForKey(KVTMarkerLayer::kLongitudeKey) != nullptr);
}

TEST_CASE("rotation and longitude animate the short way round") {
  struct Case {
    const char* key;
    double from, to;
  };
  // Each pair is 20 degrees apart across the wrap point and 340 degrees apart the other way, in
  // both directions.
  const Case cases[] = {{KVTMarkerLayer::kRotationKey, 350, 10},
                        {KVTMarkerLayer::kRotationKey, 10, 350},
                        {KVTMarkerLayer::kLongitudeKey, 170, -170},
                        {KVTMarkerLayer::kLongitudeKey, -170, 170}};
  for (const Case& c : cases) {
    CAPTURE(c.key);
    CAPTURE(c.from);
    auto root = platform::quartzcore::Layer::create();
    auto marker = KVTMarker::markerWithPosition({0, 0});
    root->addSublayer(marker->layer());
    const bool rotation = std::string_view(c.key) == KVTMarkerLayer::kRotationKey;
    // Goes through the marker's public setters, because the choice of the short way is expected
    // when they are used on a layer in a tree.
    const auto set = [&](double v) {
      if (rotation) {
        marker->setRotation(v);
      } else {
        marker->setPosition({0, v});
      }
    };
    // Places the starting value with actions disabled. Otherwise this step could start an
    // animation of its own, and the one examined below would not begin at a settled value.
    platform::quartzcore::Transaction::begin();
    platform::quartzcore::Transaction::setDisableActions(true);
    set(c.from);
    platform::quartzcore::Transaction::commit();
    set(c.to);
    auto animation = std::dynamic_pointer_cast<platform::quartzcore::BasicAnimation>(
        marker->layer()->animationForKey(c.key));
    REQUIRE(animation != nullptr);
    REQUIRE(animation->fromValue().has_value());
    REQUIRE(animation->toValue().has_value());
    // The end points may lie outside the normal range, for example 350 to 370, so the test
    // compares their distance and not the values. Plain end points of 350 and 10 would give 340.
    CHECK(std::abs(animation->toValue()->toNumber() - animation->fromValue()->toNumber()) ==
          doctest::Approx(20));
  }
}

TEST_CASE("only a changed icon size asks for new label operations") {
  auto marker = std::make_shared<ProbeMarker>();
  marker->setIcon(SolidImage(10, 10));
  marker->setIcon(SolidImage(10, 10));
  marker->setIcon(SolidImage(20, 10));
  marker->setGroundAnchor({0.5, 1.0});
  marker->setGroundAnchor({0.2, 1.0});
  // One entry per setter call. The second icon is a new image of the same size and so gives false;
  // the first anchor equals the default and also gives false. Setters ask even when nothing
  // changed, and the flag alone says whether the label may need a new size.
  CHECK(marker->asks == std::vector<bool>{true, false, true, false, true});
}

TEST_CASE("a z-index change re-registers a tappable marker and only stores it otherwise") {
  auto map = std::make_shared<TapRecordingMap>();
  auto marker = KVTMarker::markerWithPosition({1, 1});
  marker->setMap(map);
  // Drops the updates that attaching to the map caused, so the sequence below belongs to setZIndex
  // alone.
  map->states.clear();
  marker->setZIndex(5);
  using State = TapRecordingMap::State;
  // The old index is never paired with a later tappable state: the marker is made untappable while
  // it still has index 0, and becomes tappable again with index 5. A map that files tappable
  // markers by index can thus remove the old entry before it sees the new one.
  CHECK(map->states == std::vector<State>{{true, 0}, {false, 0}, {true, 5}});
  CHECK(marker->tapOrdering().zOrder.first == 5);

  marker->setTappable(false);
  map->states.clear();
  marker->setZIndex(7);
  // For an untappable marker there is a single update, and it still sees the old index 5; the new
  // value 7 can be read once the setter has returned.
  CHECK(map->states == std::vector<State>{{false, 5}});
  CHECK(marker->tapOrdering().zOrder.first == 7);
}

TEST_CASE("setters report their usage events through the map") {
  struct Case {
    const char* name;
    std::function<void(KVTMarker&)> set;
    int32_t event;
  };
  const Case cases[] = {
      {"draggable", [](KVTMarker& m) { m.setDraggable(true); }, 207},
      {"flat", [](KVTMarker& m) { m.setFlat(true); }, 210},
      {"rotation", [](KVTMarker& m) { m.setRotation(30); }, 211},
      {"opacity", [](KVTMarker& m) { m.setOpacity(0.5f); }, 213},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh map for each entry keeps the events apart. The list must hold exactly one event, so
    // attaching the marker may not report one either.
    auto map = std::make_shared<RecordingMap>();
    auto marker = KVTMarker::markerWithPosition({1, 1});
    marker->setMap(map);
    c.set(*marker);
    CHECK(map->events == std::vector<int32_t>{c.event});
  }
}

TEST_CASE("the marker layer's keys hold any keyed value, and present and animate as keys do") {
  using platform::quartzcore::LayerValue;
  // Time moves only when the test advances it, so the animation's halfway point can be hit
  // exactly.
  platform::quartzcore::ScopedVirtualMediaClock clock;
  const char* keys[] = {KVTMarkerLayer::kLatitudeKey, KVTMarkerLayer::kLongitudeKey,
                        KVTMarkerLayer::kRotationKey, KVTMarkerLayer::kOpacityKey};
  for (const char* key : keys) {
    CAPTURE(key);
    auto layer = KVTMarkerLayer::create();
    // The value a key reads as before anything is stored. Writing an empty LayerValue later has to
    // bring back this same value.
    const LayerValue unset = layer->valueForKey(key);
    // The number 7 is stored as given even under the opacity key: the layer does not limit values,
    // and clamping happens when the draw style is made.
    layer->setValueForKeyWithoutActions(key, LayerValue::number(7));
    CHECK(layer->valueForKey(key) == LayerValue::number(7));
    // A value of another kind is kept as given, and a number replaces it again.
    layer->setValueForKeyWithoutActions(key, LayerValue::point({1, 2}));
    CHECK(layer->valueForKey(key) == LayerValue::point({1, 2}));
    layer->setValueForKeyWithoutActions(key, LayerValue::number(8));
    CHECK(layer->valueForKey(key) == LayerValue::number(8));
    layer->setValueForKeyWithoutActions(key, LayerValue());
    CHECK(layer->valueForKey(key) == unset);

    // A presentation copy shows the running animation; the model keeps its value.
    layer->setValueForKeyWithoutActions(key, LayerValue::number(40));
    // Half of the one-second duration has passed when the presentation layer is read, so the value
    // shown is 20 + 0.5 * (40 - 20) = 30.
    auto animation = platform::quartzcore::BasicAnimation::animationWithKeyPath(key);
    animation->setFromValue(LayerValue::number(20));
    animation->setToValue(LayerValue::number(40));
    animation->setDuration(1);
    layer->addAnimation(animation, key);
    platform::quartzcore::VirtualMediaClock::advance(0.5);
    auto shown = std::dynamic_pointer_cast<KVTMarkerLayer>(layer->presentationLayer());
    REQUIRE(shown != nullptr);
    CHECK(shown->valueForKey(key).toNumber() == doctest::Approx(30));
    CHECK(layer->valueForKey(key).toNumber() == 40);
    // While the animation runs, the two layers show different values, and the comparison must
    // notice it. A redraw could otherwise be taken for one that shows nothing new.
    CHECK_FALSE(shown->isEqualToLayer(*layer));
    platform::quartzcore::Transaction::flush();
  }
}

// The window is kept beside the layer, under a flag that shares a byte with the marker layer's
// own flags.
TEST_CASE("a marker layer keeps its no-flicker window while its own flags change") {
  using platform::quartzcore::LayerValue;
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto layer = KVTMarkerLayer::create();
  // Never gets an animation, so its window must stay at 0 on both sides; this shows that the
  // window belongs to one layer and is not shared.
  auto fresh = KVTMarkerLayer::create();
  auto animation =
      platform::quartzcore::BasicAnimation::animationWithKeyPath(KVTMarkerLayer::kLatitudeKey);
  animation->setToValue(LayerValue::number(5));
  animation->setDuration(0.01);
  // Adding this short latitude animation is what gives the layer a window; both ends must be
  // positive, or the comparisons in the loop would prove nothing.
  layer->addAnimation(animation, KVTMarkerLayer::kLatitudeKey);
  const double before = layer->noFlickCheckBefore(), after = layer->noFlickCheckAfter();
  REQUIRE(before > 0);
  REQUIRE(after > 0);
  // Turns the layer's flag on and then off again, so both setting and clearing it are checked
  // against the window flag stored next to it.
  for (const bool shown : {true, false}) {
    layer->setLatitude(3);
    layer->setMarkerOpacity(0.5f);
    layer->setValuesShown(shown);
    CHECK(layer->valuesShown() == shown);
    CHECK(layer->noFlickCheckBefore() == before);
    CHECK(layer->noFlickCheckAfter() == after);
  }
  CHECK(layer->latitude() == 3);
  CHECK(layer->markerOpacity() == 0.5f);
  CHECK(fresh->noFlickCheckBefore() == 0);
  CHECK(fresh->noFlickCheckAfter() == 0);
}

TEST_CASE("markers made alike share one draw style, and a marker that changes gets its own") {
  auto a = KVTMarker::markerWithPosition({1, 1});
  auto b = KVTMarker::markerWithPosition({2, 2});
  // The two markers stand at different places and still share one style, so the position is not
  // part of what a style describes.
  auto shared = a->style();
  REQUIRE(shared != nullptr);
  CHECK(b->style() == shared);

  // The changed marker must get another style object. Writing the rotation into the shared one
  // would turn the first marker as well, which is why its style is checked for rotation 0
  // afterwards.
  b->setRotation(45);
  auto turned = b->style();
  CHECK(turned != shared);
  CHECK(turned->rotation() == doctest::Approx(M_PI / 4));
  CHECK(a->style() == shared);
  CHECK(shared->rotation() == 0);

  // Each property a style carries tells styles apart.
  auto c = KVTMarker::markerWithPosition({3, 3});
  c->setIcon(SolidImage(10, 20));
  auto d = KVTMarker::markerWithPosition({4, 4});
  d->setZIndex(2);
  auto e = KVTMarker::markerWithPosition({5, 5});
  e->setOpacity(0.5f);
  auto f = KVTMarker::markerWithPosition({6, 6});
  f->setInfoWindowAnchor({0.5, 0.5});
  // Each of the four markers differs from a plain one in a single property, so a property missing
  // from the style comparison shows up as an unexpected match here.
  for (const auto& other : {c, d, e, f}) CHECK(other->style() != shared);
  CHECK(c->style()->icon() != shared->icon());
  CHECK(d->style()->zIndex() == 2);
  CHECK(e->style()->opacity() == 0.5f);
  CHECK(f->style()->bubbleAnchor().y == 0.5);
}

TEST_CASE("the draw style carries the marker's values, the opacity clamped") {
  struct Case {
    float opacity, drawn;
  };
  // The style limits the opacity to the range 0 to 1, and a value that is not a number is drawn
  // fully opaque. The marker itself keeps what was set, so 1.5 reads back as 1.5 but is drawn as
  // 1.
  const Case cases[] = {
      {0.25f, 0.25f}, {1.5f, 1.0f}, {-0.5f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
  for (const Case& c : cases) {
    CAPTURE(c.opacity);
    auto marker = KVTMarker::markerWithPosition({1, 1});
    auto icon = SolidImage(10, 20);
    marker->setIcon(icon);
    marker->setGroundAnchor({0.25, 0.75});
    marker->setRotation(90);
    marker->setZIndex(3);
    marker->setAppearAnimation(kKVTMarkerAnimationFadeIn);
    marker->setOpacity(c.opacity);
    // NaN is not equal even to itself, so reading it back needs its own check.
    if (std::isnan(c.opacity)) {
      CHECK(std::isnan(marker->opacity()));
    } else {
      CHECK(marker->opacity() == c.opacity);
    }
    auto style = marker->style();
    REQUIRE(style != nullptr);
    CHECK(style->icon() == icon);
    CHECK(style->iconView() == nullptr);
    CHECK(style->anchor().x == 0.25);
    CHECK(style->anchor().y == 0.75);
    // Markers take degrees and styles hold radians: 90 becomes pi / 2.
    CHECK(style->rotation() == doctest::Approx(M_PI / 2));
    CHECK(style->zIndex() == 3);
    CHECK(style->appearAnimation() == KVTStickerDrawStyle::kAppearAnimationFadeIn);
    CHECK(style->opacity() == c.drawn);
  }
}

TEST_CASE("an appear animation reads back as set, and only those the kit plays reach the style") {
  struct Case {
    uint32_t set;
    uint64_t drawn;
  };
  // Numbers beyond the three known animations are kept by the marker but drawn as none, so 3 reads
  // back as 3 and still starts no animation.
  const Case cases[] = {
      {kKVTMarkerAnimationNone, KVTStickerDrawStyle::kAppearAnimationNone},
      {kKVTMarkerAnimationPop, KVTStickerDrawStyle::kAppearAnimationPop},
      {kKVTMarkerAnimationFadeIn, KVTStickerDrawStyle::kAppearAnimationFadeIn},
      {3, KVTStickerDrawStyle::kAppearAnimationNone},
      {0xffffffffu, KVTStickerDrawStyle::kAppearAnimationNone},
  };
  for (const Case& c : cases) {
    CAPTURE(c.set);
    auto marker = KVTMarker::markerWithPosition({1, 1});
    // From a number kept elsewhere, so that the new one must replace it wherever it lives.
    marker->setAppearAnimation(c.set == 9 ? 1 : 9);
    marker->setAppearAnimation(c.set);
    CHECK(marker->appearAnimation() == c.set);
    CHECK(marker->style()->appearAnimation() == c.drawn);
    // The copy takes the number as set, not the one reduced for drawing; otherwise 3 would come
    // back as none.
    CHECK(std::static_pointer_cast<KVTMarker>(marker->copy())->appearAnimation() == c.set);
  }
}

TEST_CASE("a view marker's style snapshots its view and follows its tracking") {
  auto marker = KVTMarker::markerWithPosition({1, 1});
  auto view = platform::uikit::View::initWithFrame({{0, 0}, {30, 30}});
  marker->setIconView(view);
  // Tracking is on by default, so it has to be turned off before the style is made for
  // viewUpdating to be false.
  marker->setTracksViewChanges(false);
  auto style = marker->style();
  REQUIRE(style != nullptr);
  // The style refers to the very view that was set, so the comparison is by pointer.
  CHECK(style->iconView() == view);
  CHECK_FALSE(style->viewUpdating());
  // Cached until a setter drops it.
  CHECK(marker->style() == style);
  // Any setter that affects drawing must drop the cached style, or the map would go on drawing the
  // old state; the new style is a different object and carries the flat flag.
  marker->setFlat(true);
  CHECK(marker->style() != style);
  CHECK(marker->style()->flat());
}

TEST_CASE("the screen frame sits over the anchor and culls far markers") {
  auto camera = MakeCamera(0, 0, 10);
  auto marker = KVTMarker::markerWithPosition({0, 0});
  marker->setIcon(SolidImage(20, 40));
  // The ground anchor is the icon's bottom centre, on the view's centre (200, 150).
  const platform::coregraphics::Rect frame = marker->frameForCamera(*camera);
  // The 20 x 40 icon stands with its bottom centre on (200, 150), so its left edge is 200 - 10 =
  // 190 and its top is 150 - 40 = 110.
  CHECK(frame.origin.x == doctest::Approx(190));
  CHECK(frame.origin.y == doctest::Approx(110));
  CHECK(frame.size.width == doctest::Approx(20));
  CHECK(frame.size.height == doctest::Approx(40));

  // The frame covers x 190 to 210 and y 110 to 150. A tap at y 151 reaches from 149 to 153 and
  // overlaps; at y 153 it starts at 151 and misses. Likewise x 189 reaches 191 and hits, while x
  // 187 ends at 189.
  struct Tap {
    platform::coregraphics::Point point;
    bool hits;
  };
  // The tap square is 4 x 4: a point 1 pt outside still overlaps, 3 pt outside does not.
  const Tap taps[] = {{{200, 130}, true},
                      {{200, 151}, true},
                      {{200, 153}, false},
                      {{187, 130}, false},
                      {{189, 130}, true}};
  for (const Tap& tap : taps) {
    CAPTURE(tap.point.x);
    CAPTURE(tap.point.y);
    CHECK(marker->isHitByTapAt(tap.point, *camera) == tap.hits);
  }

  // Turned by 90 degrees, the frame is the turned icon's bounding box: the cached style of a
  // marker on no layer tree follows the new rotation at once.
  marker->setRotation(90);
  const platform::coregraphics::Rect turned = marker->frameForCamera(*camera);
  CHECK(turned.size.width == doctest::Approx(40));
  CHECK(turned.size.height == doctest::Approx(20));

  // Farther from the target than twice the larger render side: no frame, no tap.
  auto far = KVTMarker::markerWithPosition({0, 60});
  far->setIcon(SolidImage(20, 40));
  // At zoom 10 the world is 262144 points wide, so 60 degrees are about 43690 points, far beyond
  // twice the 800-pixel side.
  CHECK(far->frameForCamera(*camera).size.width == 0);
  CHECK_FALSE(far->isHitByTapAt({200, 150}, *camera));

  // A huge view gives a huge frame, without drawing anything.
  auto huge = KVTMarker::markerWithPosition({0, 0});
  huge->setIconView(platform::uikit::View::initWithFrame({{0, 0}, {1e9, 1e9}}));
  const platform::coregraphics::Rect huge_frame = huge->frameForCamera(*camera);
  CHECK(huge_frame.size.width == doctest::Approx(1e9));
  // Subtracting the huge height from the anchor's y must still give a usable number, not infinity
  // or NaN.
  CHECK(std::isfinite(huge_frame.origin.y));

  // A position that is not a number is never on screen.
  auto nan = KVTMarker::markerWithPosition({std::nan(""), 0});
  // The icon again rules out a missing image as the cause of the empty frame.
  nan->setIcon(SolidImage(20, 40));
  CHECK(nan->frameForCamera(*camera).size.width == 0);
}

TEST_CASE("the tap depth key stores the distance along the view direction as ordered bits") {
  auto camera = MakeCamera(0, 0, 10);
  const kvtcore::model::Point2D target = camera->look_at_target();
  for (int32_t dy : {-4000, -10, 10, 4000}) {
    CAPTURE(dy);
    auto marker = KVTMarker::markerWithPosition(
        kvtcore::model::Point2D(target.x(), target.y() + dy).clCoordinate());
    // The depth part of the tap ordering depends on the camera, so it is computed by this call and
    // not when the position is set.
    marker->updateZOrderForCamera(*camera);
    // The position is converted back from the marker's coordinates, so that rounding on the way to
    // degrees and back affects the expected value in the same way as the stored one.
    const kvtcore::model::Point2D placed =
        kvtcore::model::Point2D::MakeWithCLCoordinate(marker->position());
    // At bearing 0 the distance is the target's northing over the marker's.
    const float v = static_cast<float>(target.y() - placed.y());
    uint32_t expected = std::bit_cast<uint32_t>(v);
    // Bits of negative floats grow as the value falls, so all but the sign bit are inverted. For
    // example, 10 is 0x41200000 and stays, while -10 is 0xc1200000 and becomes 0xbedfffff. Read as
    // signed integers, the keys then sort like the distances.
    if (v < 0) expected ^= 0x7fffffffu;
    CHECK(marker->tapOrdering().zOrder.second == expected);
  }
}

TEST_CASE("a tinted default marker keeps its shape and takes the colour") {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto base = KVTMarker::defaultMarker();
  REQUIRE(base != nullptr);
  // Without a colour no new image is made: the default marker itself comes back.
  CHECK(KVTMarker::markerImageWithColor(nullptr) == base);

  auto tinted = KVTMarker::markerImageWithColor(platform::uikit::Color::colorWithRed(0, 0, 1, 1));
  REQUIRE(tinted != nullptr);
  CHECK(tinted->size() == base->size());
  const auto& cg = *tinted->CGImage();
  const auto pixel = [&](int x, int y) {
    // Rows are stepped by bytesPerRow because a row may be padded beyond width * 4 bytes; each
    // pixel takes four bytes, with alpha in the last.
    const uint8_t* p = cg.data()->bytes() + y * cg.bytesPerRow() + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // A corner outside the pin stays clear; the pin's body turns blue.
  CHECK(pixel(0, 0)[3] == 0);
  // Samples the middle column a few rows below the top, where the pin's body is. The colour is
  // pure blue, so byte 2 must exceed the other two colour bytes, while exact shades are left open.
  const std::vector<int> body = pixel(static_cast<int>(cg.width()) / 2, 4);
  CHECK(body[3] == 255);
  CHECK(body[2] > body[0]);
  CHECK(body[2] > body[1]);
}

TEST_CASE("the layer's redraw tells the map only when the shown values moved") {
  auto map = std::make_shared<RecordingMap>();
  auto marker = KVTMarker::markerWithPosition({1, 1});
  marker->setIcon(SolidImage(10, 10));
  marker->setMap(map);
  // The style is made and held before the change, so that the comparison below can tell a new
  // style from the cached one.
  auto style = marker->style();
  map->updates.clear();

  // An opacity change reaches the map through the layer's redraw, with a new style.
  marker->setOpacity(0.5f);
  // The setter marks the layer for redraw and does not call the map itself; the update comes when
  // the transaction is flushed.
  CHECK(map->updates.empty());
  platform::quartzcore::Transaction::flush();
  CHECK(map->updates.size() == 1);
  CHECK(marker->style() != style);
  CHECK(marker->style()->opacity() == 0.5f);

  // A redraw that shows nothing new is dropped.
  marker->layer()->setNeedsDisplay();
  platform::quartzcore::Transaction::flush();
  CHECK(map->updates.size() == 1);
}

TEST_CASE("a redraw compares with the values last told to the map, however the layer got there") {
  using platform::quartzcore::LayerValue;
  struct Case {
    const char* what;
    std::function<void(KVTMarker&)> change;
    // Updates expected after the final flush, counted from a marker whose values the map already
    // knows.
    size_t updates;
  };
  const Case cases[] = {
      {"a value set and set back before the redraw",
       [](KVTMarker& m) {
         m.setOpacity(0.25f);
         m.setOpacity(1);
       },
       0},
      {"the same value set again on the layer",
       [](KVTMarker& m) {
         m.layer()->setValueForKey(KVTMarkerLayer::kOpacityKey, LayerValue::number(1));
       },
       0},
      {"a key set on the layer itself",
       [](KVTMarker& m) {
         m.layer()->setValueForKey(KVTMarkerLayer::kLatitudeKey, LayerValue::number(2));
       },
       1},
      {"a change, then another back to the shown values",
       [](KVTMarker& m) {
         m.setOpacity(0.25f);
         platform::quartzcore::Transaction::flush();
         m.setOpacity(1);
       },
       2},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    auto map = std::make_shared<RecordingMap>();
    auto marker = KVTMarker::markerWithPosition({1, 1});
    marker->setMap(map);
    // Lets the redraw that follows creation and attachment happen first, so the starting values
    // have been told to the map. Clearing the list after the flush then leaves just the updates of
    // the case itself.
    platform::quartzcore::Transaction::flush();
    map->updates.clear();
    // Entries that end at the starting values before any flush give 0. The last entry flushes in
    // between, so 0.25 is told to the map first and the return to 1 is a second real change,
    // giving 2.
    c.change(*marker);
    platform::quartzcore::Transaction::flush();
    CHECK(map->updates.size() == c.updates);
  }
}

TEST_CASE("an animated marker redraws while it moves and not once it has settled") {
  platform::quartzcore::ScopedVirtualMediaClock clock;
  auto map = std::make_shared<RecordingMap>();
  auto root = platform::quartzcore::Layer::create();
  auto marker = KVTMarker::markerWithPosition({1, 1});
  marker->setMap(map);
  root->addSublayer(marker->layer());
  // Runs a few frames so that the redraws from setup are finished before counting starts.
  platform::quartzcore::Vsync::step(10);
  map->updates.clear();

  platform::quartzcore::Transaction::begin();
  // The duration applies to the implicit animation that setPosition starts inside this
  // transaction, so it must be set before the move.
  platform::quartzcore::Transaction::setAnimationDuration(0.5);
  marker->setPosition({2, 2});
  platform::quartzcore::Transaction::commit();
  REQUIRE(marker->layer()->animationForKey(KVTMarkerLayer::kLatitudeKey) != nullptr);
  // These frames outlast the half-second animation, so the checks below see it both running and
  // finished. The bound of 5 is loose on purpose: it proves that updates came along the way, not
  // how many frames were drawn.
  platform::quartzcore::Vsync::step(60);
  CHECK(map->updates.size() > 5);
  CHECK_FALSE(marker->layer()->hasAnimations());
  CHECK(marker->position().latitude == 2);

  // Settled: the values shown last are the layer's own, through a change and back too.
  const size_t settled = map->updates.size();
  marker->layer()->setNeedsDisplay();
  platform::quartzcore::Transaction::begin();
  // With actions disabled the opacity jumps to 0.25 and back without an animation. The redraw at
  // commit then finds the values last shown, and no update may follow.
  platform::quartzcore::Transaction::setDisableActions(true);
  marker->setOpacity(0.25f);
  marker->setOpacity(1);
  platform::quartzcore::Transaction::commit();
  platform::quartzcore::Vsync::step(10);
  CHECK(map->updates.size() == settled);
}

TEST_CASE("a redraw asked for off the main thread updates the map on the main thread") {
  auto map = std::make_shared<RecordingMap>();
  auto marker = KVTMarker::markerWithPosition({1, 1});
  marker->setMap(map);
  // The rotation must really differ from what the map knows, or the redraw would be dropped as
  // showing nothing new. It is set without actions so that no animation adds redraws of its own.
  marker->layer()->setValueForKeyWithoutActions(KVTMarkerLayer::kRotationKey,
                                                platform::quartzcore::LayerValue::number(45));
  map->updates.clear();
  // The thread is joined before the list is read, so nothing touches it from two threads. It is
  // still empty because the update waits for the main run loop, which has not run yet.
  std::thread([&] { marker->displayLayer(*marker->layer()); }).join();
  CHECK(map->updates.empty());
  // Runs the main loop until the update arrives, with ten seconds as the limit so that a lost
  // update fails the test instead of hanging it.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return !map->updates.empty(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(10))));
  CHECK(map->updates.size() == 1);
  CHECK(marker->rotation() == 45);
}

// A map view that shows a fixed camera and puts its window 100 points down.
class SupportingMap : public RecordingMap, public KVTMarkerMapViewSupport {
 public:
  // Returns whatever camera the test has set; it stays null until then, which stands for a map
  // that has nothing to show yet.
  KVTMarker::EngineCameraRef viewCameraCopy() const override { return camera; }
  platform::coregraphics::Rect
  convertRectFromMapViewToWindow(const platform::coregraphics::Rect& rect) const override {
    // The fixed shift of 100 makes window coordinates differ from view coordinates, so a frame
    // that skipped the conversion would be noticed.
    return {{rect.origin.x, rect.origin.y + 100}, rect.size};
  }
  KVTMarker::EngineCameraRef camera;
};

TEST_CASE("the accessibility frame is the screen frame in window coordinates") {
  auto marker = KVTMarker::markerWithPosition({0, 0});
  marker->setIcon(SolidImage(20, 40));
  // Without a map there is neither a camera nor a window to convert to, so the frame is empty.
  CHECK(marker->accessibilityFrame().size.width == 0);

  auto map = std::make_shared<SupportingMap>();
  marker->setMap(map);
  // No camera yet: nothing to show.
  CHECK(marker->accessibilityFrame().size.width == 0);
  map->camera = MakeCamera(0, 0, 10);
  // The view frame starts at (190, 110), and the shift into the window gives y = 210; x and the
  // size are unchanged.
  const platform::coregraphics::Rect frame = marker->accessibilityFrame();
  CHECK(frame.origin.x == doctest::Approx(190));
  CHECK(frame.origin.y == doctest::Approx(210));
  CHECK(frame.size.height == doctest::Approx(40));
}

}  // namespace kvt_marker_test
