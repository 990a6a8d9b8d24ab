// The UI settings of a public map view over services made from stand-ins: gesture switches and
// the touch-swallowing recogniser, the on-map controls panel, the map type's effect on the
// attribution and the my-location button. Each scenario runs in a fresh run of the test binary
// with a home directory of its own, since the services are made once per process.
#include "mapview/KVTBlockingGestureRecognizer.h"
#include "mapview/KVTCompassButton.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "mapview/KVTUISettingsView.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"
#include "ui/design/floating_button.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kvt_ui_settings_test {

using kvt_map_view_testing::InFreshProcess;

// A shown 400 x 400 map view over stand-in services, with its usage events read back.
struct Fixture : kvt_map_view_testing::MapViewServices {
  // Builds the view by hand instead of through viewInWindow(), so no frame has been drawn when a
  // scenario starts. Scenarios that depend on settled controls or animations step frames
  // themselves.
  Fixture() {
    // The new local hides the inherited options() from its own declaration on, so the call has to
    // go through `this->`.
    auto options = this->options();
    options->setFrame({{0, 0}, {400, 400}});
    view = KVTMapView::initWithOptions(options);
    REQUIRE(view != nullptr);
    window->addSubview(view);
    view->layoutIfNeeded();
    REQUIRE(view->settings() != nullptr);
    settings = view->settings();
  }

  // The usage event types written since the last call.
  std::vector<int32_t> newEvents() {
    // Events are written only after the logger's gathering window, so the clock is moved on and
    // the main queue run before the list is read.
    logging.advanceAndPump(10);
    KVTPumpMainRunLoop();
    std::vector<int32_t> types;
    const auto events = logging.writtenEvents();
    // writtenEvents() returns the whole list each time; starting at `seen` skips what earlier
    // calls returned. If 4 events were seen and 6 are now written, indexes 4 and 5 are new.
    for (size_t i = seen; i < events.size(); ++i) {
      // One entry per written event, whatever its count, unlike eventTypes(), which repeats a type
      // `count` times.
      types.push_back(static_cast<int32_t>(events[i]->eventType()));
    }
    seen = events.size();
    return types;
  }
  // Reads the mask from the vector map view, not from the settings, so a test can compare what was
  // applied with what the switches answer. The mask is not narrowed to the public bits, so callers
  // mask it themselves.
  uint32_t handlerGestures() const { return VectorMapOf(*view)->gestures(); }
  // True only if the settings have a recogniser and that same object is attached to the view. The
  // null test comes first, so a missing recogniser is never searched for; the cast gives std::find
  // the list's element type, and the comparison is by pointer.
  bool blocking() const {
    const auto& recognizers = view->gestureRecognizers();
    return settings->blockingGestureRecognizer() != nullptr &&
           std::find(recognizers.begin(), recognizers.end(),
                     std::static_pointer_cast<platform::uikit::GestureRecognizer>(
                         settings->blockingGestureRecognizer())) != recognizers.end();
  }

  // Members of a derived class are destroyed before those of its base, so these references are
  // dropped before the services and the window.
  std::shared_ptr<KVTMapView> view;
  std::shared_ptr<KVTUISettings> settings;
  // Length of the written list at the last newEvents() call.
  size_t seen = 0;
};

// 306 is 0x132, bits 0x100, 0x20, 0x10 and 0x02: zooming is a group of four bits that the switch
// clears and sets together.
constexpr uint32_t kZoomBits = 306;
// 319 is 0x13F: the zoom group plus 0x00D, the scroll, rotate and tilt bits (306 + 13).
constexpr uint32_t kPublicBits = 319;

// One constant names the test case and is also handed to InFreshProcess, so the two cannot drift
// apart. Each scenario in this file passes its own id, 1 to 6.
constexpr char kGesturesTest[] =
    "gesture switches write the handler's mask, wait out a drag and swallow touches meanwhile";
TEST_CASE(kGesturesTest) {
  InFreshProcess(kGesturesTest, 1, [] {
    Fixture f;
    auto& settings = *f.settings;
    // The later checks look for bits being cleared, which proves something only if all of them
    // start out set.
    REQUIRE((f.handlerGestures() & kPublicBits) == kPublicBits);
    CHECK(settings.zoomGestures());
    CHECK(f.blocking());

    settings.setZoomGestures(false);
    CHECK((f.handlerGestures() & kZoomBits) == 0);
    CHECK((f.handlerGestures() & 0x00D) == 0x00D);  // scroll, rotate and tilt stay
    CHECK_FALSE(settings.zoomGestures());
    CHECK(settings.scrollGestures());
    // One zoom bit back on the handler is not the zoom switch.
    VectorMapOf(*f.view)->setGestures(f.handlerGestures() | 0x002);
    // The mask now holds 0x002 of the group's 0x132. A getter that asked for any zoom bit would
    // answer true here.
    CHECK_FALSE(settings.zoomGestures());
    settings.setZoomGestures(true);
    CHECK(settings.zoomGestures());

    // A marker drag suspends the public gestures; switches set meanwhile wait for its end.
    settings.enableShadowGestureMask();
    CHECK((f.handlerGestures() & kPublicBits) == 0);
    // The handler's public bits are all clear, yet the recogniser stays: it follows the switches,
    // not the mask in force, so touches on the map are still swallowed during a drag.
    CHECK(f.blocking());
    settings.setScrollGestures(false);
    CHECK((f.handlerGestures() & kPublicBits) == 0);
    settings.disableShadowGestureMask();
    // 319 without bit 0 is 318: the scroll switch set during the drag takes effect now, and the
    // other gestures come back as they were.
    CHECK((f.handlerGestures() & kPublicBits) == (kPublicBits & ~1u));
    CHECK_FALSE(settings.scrollGestures());

    // Nothing to swallow with every gesture off, or when the host lets touches through.
    settings.setAllGesturesEnabled(false);
    CHECK((f.handlerGestures() & kPublicBits) == 0);
    CHECK_FALSE(f.blocking());
    settings.setRotateGestures(true);
    // A single enabled gesture is enough to bring the recogniser back.
    CHECK(f.blocking());
    settings.setConsumesGesturesInView(false);
    CHECK_FALSE(f.blocking());
    settings.enableShadowGestureMask();
    // Suspending the gestures does not override the host's choice to let touches through.
    CHECK_FALSE(f.blocking());
    settings.setConsumesGesturesInView(true);
    // The recogniser returns at once, with the suspension still on, because the rotate switch is
    // on.
    CHECK(f.blocking());

    settings.setAllowScrollGesturesDuringRotateOrZoom(false);
    CHECK_FALSE(VectorMapOf(*f.view)->allowPanDuringRotateOrZoom());
    CHECK_FALSE(settings.allowScrollGesturesDuringRotateOrZoom());
  });
}

constexpr char kControlsTest[] =
    "control switches reach the panel once per change and log their events";
TEST_CASE(kControlsTest) {
  InFreshProcess(kControlsTest, 2, [] {
    Fixture f;
    auto& settings = *f.settings;
    const auto& panel = *settings.settingsView();
    REQUIRE(settings.settingsView()->superview() == settings.paddingView());
    CHECK(panel.delegate().get() == &settings);
    // Moves the mark past whatever making the view logged, so the exact list below holds only the
    // switches' events.
    f.newEvents();

    settings.setCompassButton(true);
    settings.setCompassButton(true);
    CHECK(panel.compassButton());
    settings.setCompassButton(false);
    settings.setMyLocationButton(true);
    CHECK(panel.myLocationButton());
    settings.setMyLocationButton(false);
    settings.setIndoorPicker(false);
    CHECK_FALSE(panel.indoorPicker());
    settings.setIndoorPicker(true);
    // Seven calls give six events, in call order: the repeated setCompassButton(true) adds none.
    // Compass on and off are 1404 and 1401, my-location 1405 and 1402, indoor picker off and on
    // 1803 and 1802.
    CHECK(f.newEvents() == std::vector<int32_t>{1404, 1401, 1405, 1402, 1803, 1802});

    settings.setCompassButtonHiddenWhenNorth(false);
    CHECK_FALSE(panel.compassButtonHiddenWhenNorth());

    // The logo needs both switches.
    settings.setOrbanoLogoButtonInternal(false);
    CHECK_FALSE(panel.orbanoLogoButton());
    settings.setOrbanoLogoButton(true);
    CHECK_FALSE(panel.orbanoLogoButton());
    settings.setOrbanoLogoButtonInternal(true);
    CHECK(panel.orbanoLogoButton());

    // The bearing goes to the compass in radians.
    auto camera = KVTCameraPosition::cameraWithLatitude(10, 20, 8, 90, 0);
    f.view->setCamera(camera);
    // The camera's fourth argument is its bearing in degrees: 90 degrees is pi / 2.
    CHECK(panel.bearing() == doctest::Approx(1.5707963267948966));
  });
}

constexpr char kMapTypeTest[] =
    "the map type decides the text colour, and an empty map shows and keeps no attribution";
TEST_CASE(kMapTypeTest) {
  InFreshProcess(kMapTypeTest, 3, [] {
    Fixture f;
    auto& settings = *f.settings;
    const auto& panel = *settings.settingsView();
    const std::vector<std::string> credits{"Map data"};
    settings.didUpdateVisibleCopyrights(credits, std::nullopt, 2026);
    CHECK(panel.visibleCopyrights() == credits);
    CHECK(panel.copyrightYear() == 2026);

    struct Case {
      uint32_t mapType;
      bool styled;
      bool lightText;
    };
    // Types 2 and 4 take light text unstyled; type 1 takes it only when styled. All rows run on
    // one panel, and the second to fourth each expect the opposite of the row before, so a value
    // left over from the previous type fails.
    const Case cases[] = {
        {1, false, false}, {2, false, true}, {3, false, false}, {4, false, true}, {1, true, true}};
    for (const Case& c : cases) {
      CAPTURE(c.mapType);
      settings.didUpdateMapType(c.mapType, c.styled);
      CHECK(panel.lightTextOnDarkBackground() == c.lightText);
      CHECK_FALSE(panel.copyrightTextHidden());
    }

    // Switching to type 5, the empty map, hides the text and also drops the credits and year
    // already stored; -1 stands for no year.
    settings.didUpdateMapType(5, false);
    CHECK(panel.copyrightTextHidden());
    CHECK_FALSE(panel.visibleCopyrights().has_value());
    CHECK(panel.copyrightYear() == -1);
    // Credits that arrive while the map is empty are not kept either.
    settings.didUpdateVisibleCopyrights(credits, credits, 2026);
    CHECK_FALSE(panel.visibleCopyrights().has_value());
    // The host's switch cannot show the text on an empty map...
    settings.setCopyrightTextHidden(true);
    // Set to true first, so that this call is a real change of the switch and not a repeat of its
    // present value.
    settings.setCopyrightTextHidden(false);
    CHECK(panel.copyrightTextHidden());
    // ...and rules again on any other type.
    settings.didUpdateMapType(1, false);
    // The host's last word, false, was given while the map was empty; it was remembered and
    // applies now.
    CHECK_FALSE(panel.copyrightTextHidden());
    settings.setCopyrightTextHidden(true);
    CHECK(panel.copyrightTextHidden());
  });
}

// Settings whose map knows where it is.
class LocatedSettings final : public KVTUISettings {
 public:
  // Makes a second settings object for the view, which keeps its own. Use this and not the
  // constructor, which leaves finishInitialization() uncalled.
  static std::shared_ptr<LocatedSettings> make(const std::shared_ptr<KVTMapView>& view,
                                               Coordinate location) {
    auto settings = std::make_shared<LocatedSettings>(view, location);
    settings->finishInitialization();
    return settings;
  }
  // `view` must not be null, as it is dereferenced here. While the base constructor runs,
  // location_ does not exist yet and calls to myLocation() do not reach the override below.
  LocatedSettings(const std::shared_ptr<KVTMapView>& view, Coordinate location)
      : KVTUISettings(Private{}, view, VectorMapOf(*view)), location_(location) {}

 protected:
  // Stands in for the device's position: it always has a value, so a tap has somewhere to go.
  std::optional<Coordinate> myLocation() const override { return location_; }

 private:
  const Coordinate location_;
};

// Answers the my-location button itself.
class ButtonTaker final : public KVTMapViewDelegate {
 public:
  // Claims only the button's method, leaving the rest of the delegate interface unimplemented.
  bool implements(Method method) const override {
    return method == Method::kDidTapMyLocationButtonForMapView;
  }
  bool didTapMyLocationButtonForMapView(KVTMapView&) override {
    ++taps;
    // True tells the settings that the tap is dealt with, which keeps them from moving the camera.
    return true;
  }
  int taps = 0;
};

constexpr char kMyLocationTest[] =
    "the my-location button centres the location flat, zooming in only from afar";
TEST_CASE(kMyLocationTest) {
  InFreshProcess(kMyLocationTest, 4, [] {
    Fixture f;
    auto layer = std::dynamic_pointer_cast<KVTMapLayer>(f.view->layer());
    REQUIRE(layer != nullptr);
    auto settings = LocatedSettings::make(f.view, {48.85, 2.35});
    struct Case {
      float zoom;
      float expected;
    };
    // The limit is zoom 10: below it the tap goes to 15, so 9.9 becomes 15, while 10 and 12 stay
    // as they are.
    const Case cases[] = {{5, 15}, {9.9f, 15}, {10, 10}, {12, 12}};
    for (const Case& c : cases) {
      CAPTURE(c.zoom);
      // Each row starts away from the target and tilted by 40, so the position and the zero angle
      // checked below must come from the tap.
      f.view->setCamera(KVTCameraPosition::cameraWithLatitude(10, 20, c.zoom, 30, 40));
      settings->didTapMyLocationButton();
      CHECK(layer->cameraLatitude() == doctest::Approx(48.85));
      CHECK(layer->cameraLongitude() == doctest::Approx(2.35));
      CHECK(layer->cameraViewingAngle() == 0);
      CHECK(layer->cameraZoomLevel() == doctest::Approx(c.expected));
    }
    f.newEvents();

    // A host that handles the tap keeps the camera where it is.
    auto taker = std::make_shared<ButtonTaker>();
    f.view->setDelegate(taker);
    // Zoom 5 is below the limit, so a tap the host failed to stop would show as zoom 15 as well as
    // a new position.
    f.view->setCamera(KVTCameraPosition::cameraWithLatitude(10, 20, 5, 30, 40));
    settings->didTapMyLocationButton();
    CHECK(taker->taps == 1);
    CHECK(layer->cameraLatitude() == doctest::Approx(10));
    CHECK(layer->cameraZoomLevel() == 5);
    const auto events = f.newEvents();
    // The tap is logged even though the host handled it.
    CHECK(std::count(events.begin(), events.end(), 1407) == 1);

    // Without a location the view's own settings leave the camera alone too.
    f.view->setDelegate({});
    // These settings do not have the overridden myLocation(). With the host gone too, only the
    // missing location can keep the zoom at 5 instead of 15.
    f.view->settings()->didTapMyLocationButton();
    CHECK(layer->cameraZoomLevel() == 5);
  });
}

// Takes the my-location button and records taps on the map itself.
class TapHost final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kDidTapMyLocationButtonForMapView ||
           method == Method::kMapViewDidTapAtCoordinate;
  }
  bool didTapMyLocationButtonForMapView(KVTMapView&) override {
    heard.push_back("my location");
    return true;
  }
  // Recorded so that a touch passing through a control to the map shows up as an extra entry in
  // `heard`.
  void mapViewDidTapAtCoordinate(KVTMapView&, Coordinate) override { heard.push_back("map"); }
  std::vector<std::string> heard;
};

constexpr char kControlTapsTest[] =
    "fingers on the on-map controls reach the map's settings; a compass tap turns the map north";
TEST_CASE(kControlTapsTest) {
  InFreshProcess(kControlTapsTest, 5, [] {
    Fixture f;
    f.window->makeKeyAndVisible();
    auto host = std::make_shared<TapHost>();
    f.view->setDelegate(host);
    f.settings->setCompassButton(true);
    f.settings->setMyLocationButton(true);
    // A bearing of 90 gives the compass something to show and the later tap something to undo.
    f.view->setCamera(KVTCameraPosition::cameraWithLatitude(51.2, -1.8, 6, 90, 0));
    // Lets the controls settle; the compass has to accept touches before it can be tapped.
    f.frames(20);
    const auto& panel = *f.settings->settingsView();
    REQUIRE(panel.compass()->isUserInteractionEnabled());
    auto arena = platform::uikit::GestureArena::arenaForWindow(f.window);
    double time = 1;
    // Taps the middle of a control with one finger. Touch times are the test's own count, not the
    // virtual clock: the first tap runs from 1 to 1.05, the next from 2 to 2.05.
    const auto tap = [&](const platform::uikit::View& control) {
      // The arena belongs to the window, so the control's bounds are converted out of its own
      // coordinates before the centre is taken.
      const auto frame = control.convertRectToView(control.bounds(), nullptr);
      const platform::uikit::Point at{frame.origin.x + frame.size.width / 2,
                                      frame.origin.y + frame.size.height / 2};
      arena->fingerDown(1, at, time);
      arena->fingerUp(1, at, time + 0.05);
      time += 1;
      f.frames(2);
    };
    f.newEvents();
    tap(*panel.location());
    CHECK(host->heard == std::vector<std::string>{"my location"});
    tap(*panel.compass());
    // The turn north is animated, so the bearing is read only after enough frames for it to end.
    f.frames(60);
    CHECK(f.view->camera()->bearing() == doctest::Approx(0));
    const auto events = f.newEvents();
    CHECK(std::count(events.begin(), events.end(), 1407) == 1);
    CHECK(std::count(events.begin(), events.end(), 1400) == 1);
    // North again: the compass fades out 2 s later and takes no more taps.
    f.frames(180);
    CHECK(panel.compass()->isHidden());
    // Still one entry: the compass tap was not passed on to the map as a tap of its own.
    CHECK(host->heard == std::vector<std::string>{"my location"});
  });
}

// Whether `layer` or any layer below it waits to be laid out.
bool AnyNeedsLayout(const platform::quartzcore::Layer& layer) {
  if (layer.needsLayout()) return true;
  return std::any_of(layer.sublayers().begin(), layer.sublayers().end(),
                     [](const auto& sublayer) { return AnyNeedsLayout(*sublayer); });
}

constexpr char kCameraMoveLayoutTest[] =
    "a camera move lays out no control unless it changes what one shows; a turn turns the compass";
TEST_CASE(kCameraMoveLayoutTest) {
  InFreshProcess(kCameraMoveLayoutTest, 6, [] {
    Fixture f;
    f.settings->setCompassButton(true);
    f.settings->setMyLocationButton(true);
    f.view->setCamera(KVTCameraPosition::cameraWithLatitude(38.7, -9.1, 7));
    f.frames(20);
    const auto& panel = *f.settings->settingsView();
    const auto& controls = *f.settings->paddingView()->layer();
    // A layout left pending from the setup would be blamed on the first camera move, so the tree
    // must start settled.
    REQUIRE_FALSE(AnyNeedsLayout(controls));

    struct Case {
      const char* move;
      double longitude, bearing;
    };
    // Pans to and fro, then a turn: only the turn changes a control (the compass needle).
    const Case cases[] = {{"pan east", -8.9, 0}, {"pan back", -9.1, 0}, {"turn", -9.1, 45}};
    // Each row moves on from the camera the last one left; latitude and zoom stay put, so a row
    // changes either longitude or bearing.
    for (const Case& c : cases) {
      CAPTURE(c.move);
      // An outer transaction holds the move's commit open, so any layout it asks for is seen.
      platform::quartzcore::Transaction::begin();
      f.view->setCamera(KVTCameraPosition::cameraWithLatitude(38.7, c.longitude, 7, c.bearing, 0));
      // This holds for the turn as well: the needle's new angle is applied without asking for a
      // layout.
      CHECK_FALSE(AnyNeedsLayout(controls));
      // Must pair with the begin above on every pass. The checks between them are CHECKs, which
      // carry on after a failure, where a REQUIRE would leave the loop with the transaction open.
      platform::quartzcore::Transaction::commit();
      // 45 degrees becomes about 0.785 radians; for the pans the needle stays at 0.
      CHECK(panel.compass()->bearingInRadians() == doctest::Approx(c.bearing * M_PI / 180));
      f.frames(1);
    }
    // The last row leaves the map turned by 45, so the compass has to be on show.
    CHECK_FALSE(panel.compass()->isHidden());
  });
}

}  // namespace kvt_ui_settings_test
