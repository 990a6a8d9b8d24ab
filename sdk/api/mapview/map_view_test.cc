// The public map view over services made from stand-ins, on a virtual media clock: its set-up,
// its usage events and its camera road. Each scenario runs in a fresh run of the test binary
// with a home directory of its own, since the services' directories and shared objects are
// made once per process.

#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "mapview/KVTUISettingsView.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/camera.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/KVTCameraUpdate.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/logging/latest_map_id.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_map_view_test {

using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;
using Log = std::vector<std::string>;

using kvt_map_view_testing::InFreshProcess;

// Hears the camera callbacks as lines of a log.
class Recorder : public KVTMapViewDelegate {
 public:
  // Answers true for exactly the three callbacks overridden below. A callback added to this class
  // needs its entry here too, or the recorder goes on denying that it implements it.
  bool implements(Method method) const override {
    return method == Method::kMapViewWillMove || method == Method::kMapViewDidChangeCameraPosition ||
           method == Method::kMapViewIdleAtCameraPosition;
  }
  // The gesture flag becomes part of the line, so one string comparison in a scenario checks both
  // that the move was announced and who caused it.
  void mapViewWillMove(KVTMapView&, bool gesture) override {
    log.push_back(gesture ? "willMove YES" : "willMove NO");
  }
  void mapViewDidChangeCameraPosition(KVTMapView&,
                                      const std::shared_ptr<KVTCameraPosition>& camera) override {
    // The line carries no position, so that consecutive changes are equal and folded() can count
    // them. The camera itself goes to last.
    log.push_back("change");
    last = camera;
  }
  void mapViewIdleAtCameraPosition(KVTMapView&,
                                   const std::shared_ptr<KVTCameraPosition>& camera) override {
    // framesUntilIdle() stops when this is the newest line. The callback overwrites last as well,
    // so after rest last holds the resting camera and not that of the final moving frame.
    log.push_back("idle");
    last = camera;
  }
  // The log with each run of "change" lines folded into one "change xN" line.
  Log folded() const {
    // The number of moving frames depends on timing, so scenarios compare this form. For example,
    // willMove NO, change, change, idle becomes willMove NO, change x2, idle.
    Log out;
    int changes = 0;
    for (const auto& line : log) {
      if (line == "change") {
        ++changes;
        continue;
      }
      // std::exchange hands over the count and sets it to zero in one step, so the next run of
      // changes starts afresh.
      if (changes > 0) out.push_back("change x" + std::to_string(std::exchange(changes, 0)));
      out.push_back(line);
    }
    // A log read in the middle of a move ends in changes with no other line after them. Without
    // this last flush that run would be lost.
    if (changes > 0) out.push_back("change x" + std::to_string(changes));
    return out;
  }
  Log log;
  std::shared_ptr<KVTCameraPosition> last;
};

// Reads the camera back from the view inside each callback, so before shows what the view still
// answered when the change was announced and after shows what it answered once the change was
// made.
class CameraWatcher : public KVTMapViewCameraObserver {
 public:
  void mapViewCameraWillChange(KVTMapView& view) override { before.push_back(view.camera()); }
  void mapViewCameraDidChange(KVTMapView& view) override { after.push_back(view.camera()); }
  std::vector<std::shared_ptr<KVTCameraPosition>> before, after;
};

// A map view test's services, and the views, frames and events it reads.
struct Fixture : kvt_map_view_testing::MapViewServices {
  // A delegate that hears the view from now on, once the first camera has settled.
  std::shared_ptr<Recorder> settledRecorder(KVTMapView& view) {
    // The order matters: the delegate is set first, the frames then let the set-up's own camera
    // reports arrive, and the log is emptied last, so a scenario starts from silence. Only the log
    // is emptied; last may already hold a camera.
    auto recorder = std::make_shared<Recorder>();
    view.setDelegate(recorder);
    frames(30);
    recorder->log.clear();
    return recorder;
  }
  // Frames until the recorder hears "idle" (at most `limit`).
  void framesUntilIdle(const Recorder& recorder, int limit = 240) {
    // The log is looked at before a frame is run, so an idle left over from an earlier move ends
    // the wait at once: clear the log before starting the next move. Reaching the limit returns
    // quietly, and it is the caller's checks on the log that then fail.
    for (int i = 0; i < limit; ++i) {
      if (!recorder.log.empty() && recorder.log.back() == "idle") return;
      frames(1);
    }
  }
  static ZRCRef<WZRPMapsApiEvent> firstOfType(const std::vector<ZRCRef<WZRPMapsApiEvent>>& events,
                                              int32_t type) {
    // Takes the earliest match in the order given. Callers must test the result, since a missing
    // type gives null.
    for (const auto& event : events) {
      if (static_cast<int32_t>(event->eventType()) == type) return event;
    }
    return nullptr;
  }
  // The initialisation metadata an event carries; null without.
  static const WZRPMapInitializationMetadata*
  initialization(const ZRCRef<WZRPMapsApiEvent>& event) {
    // Exactly one metadata entry is expected, so an event with two is answered with null just like
    // an event with none.
    if (event == nullptr || event->metadataArray_Count() != 1) return nullptr;
    auto* metadata = static_cast<WZRPMapEventMetadata*>(event->metadataArray()->objectAtIndex(0));
    // The result is a raw pointer without ownership. Callers keep the event in a variable of their
    // own for as long as they read through it.
    return metadata->hasMapInitialization() ? metadata->mapInitialization() : nullptr;
  }
  static int count(const std::vector<int32_t>& types, int32_t type) {
    return static_cast<int>(std::count(types.begin(), types.end(), type));
  }

};

bool NearlyEqual(double a, double b, double tolerance = 1e-6) {
  // The tolerance is absolute and inclusive, unlike the relative one of doctest::Approx. The
  // default of 1e-6 degrees of latitude is about a tenth of a metre. A NaN on either side gives
  // false.
  return std::abs(a - b) <= tolerance;
}

constexpr char kSetUpTest[] =
    "a new view shows the default camera and reports how it was made, once set up";
// The same constant names the case for doctest and is handed to InFreshProcess, so the two names
// cannot drift apart. The other scenarios do the same.
TEST_CASE(kSetUpTest) {
  InFreshProcess(kSetUpTest, 1, [] {
    Fixture f;
    // A view made with options and no explicit initialiser counts as made with options.
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    CHECK(view->isFullyInitialized());
    REQUIRE(view->camera() != nullptr);
    CHECK(NearlyEqual(view->camera()->target().latitude, 51.1789));
    CHECK(NearlyEqual(view->camera()->target().longitude, -1.8264));
    CHECK(view->camera()->zoom() == 4);
    // The camera is read a second time from the vector map view underneath, which catches a
    // default that the outer view keeps to itself and does not pass down.
    CHECK(VectorMapOf(*view)->cameraLatitude() == doctest::Approx(51.1789));
    CHECK(VectorMapOf(*view)->cameraZoomLevel() == 4);
    // The view's providers follow the vector map view's own: the camera bridge, markup, the
    // offscreen host, stickers and the bubble, in that order.
    const auto& providers = VectorMapOf(*view)->entityProviders();
    // Compared by owner: the stickers' and the bubble's headers cannot meet in one unit.
    const std::vector<std::shared_ptr<const void>> expected = {
        view->entityProvider(), view->markupProvider(), view->offscreenHost(),
        view->stickersProvider(), view->bubbleProvider()};
    // This must come before the subtraction: the sizes are unsigned, so with fewer providers than
    // expected the difference would wrap to a huge index.
    REQUIRE(providers.size() >= expected.size());
    // The expected providers are the tail of the list. With 8 providers and 5 expected, first is 3
    // and indices 3 to 7 are compared; what stands before them is left open.
    const size_t first = providers.size() - expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
      CAPTURE(i);
      const auto& provider = providers[first + i];
      // When neither pointer is ordered before the other, both share one control block, whatever
      // their pointer types. Two empty pointers would also count as equal here.
      CHECK((!provider.owner_before(expected[i]) && !expected[i].owner_before(provider)));
    }
    // The two getters speak different units: the view returns the preference it was given, the
    // vector map view the frames per second which that preference was turned into.
    CHECK(view->preferredFrameRate() == kKVTFrameRateMaximum);
    CHECK(VectorMapOf(*view)->preferredFrameRate() == KVTMapView::maxFrameRate());
    // The map, reached through its rendering interface, is the view's lowest subview and its
    // own gesture handler, and hears this view as its delegate.
    const auto& map = view->map();
    // front() on an empty list is undefined, so the scenario stops here if there are no subviews.
    REQUIRE_FALSE(view->subviews().empty());
    CHECK(view->subviews().front().get() == map->hostView());
    CHECK(static_cast<platform::uikit::View*>(map->gestureHandlerView()) == map->hostView());
    // The cast selects the delegate base within the view. With several bases its address may
    // differ from the view's own, so the comparison has to be made at that type.
    CHECK(map->delegate().get() == static_cast<KVTTilesProviderMapDelegate*>(view.get()));

    const auto events = f.events();
    // Set-up logs other events too, so the initialisation event is found by its type, 100, and not
    // by its position.
    const auto init = Fixture::firstOfType(events, 100);
    REQUIRE(init);
    CHECK(init->mapInstanceId() == view->mapInstanceID());
    const auto* initialization = Fixture::initialization(init);
    REQUIRE(initialization != nullptr);
    CHECK(initialization->apiUsed() == kKVTMapViewAPIUsedInitWithOptions);
    // Only the services were given.
    REQUIRE(initialization->optionsArray_Count() == 1);
    CHECK(initialization->optionsArray()->rawValueAtIndex(0) == kKVTMapViewInitOptionServices);
    // Set-up applies the map type (1121, then 1101), logs no frame-rate event and no Metal
    // event under GL.
    const auto types = f.eventTypes();
    CHECK(Fixture::count(types, 1121) == 1);
    CHECK(Fixture::count(types, 1101) == 1);
    CHECK(Fixture::count(types, 103) == 0);
    CHECK(Fixture::count(types, 114) == 0);
  });
}

constexpr char kTeardownTest[] =
    "a map view that goes away tells the map it hosted that it disappeared";
TEST_CASE(kTeardownTest) {
  InFreshProcess(kTeardownTest, 1, [] {
    Fixture f;
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    // A second owner, taken before the view is let go, keeps the map alive so that it can still be
    // asked about its state afterwards.
    const std::shared_ptr<KVTVectorMapView> map = VectorMapOf(*view);
    // Without this precondition a map that had been paused from the start would pass the final
    // check.
    REQUIRE_FALSE(map->isPaused());
    // Drops the test's own reference to the view. The check that follows depends on the view's
    // destruction having run by then.
    view.reset();
    // A map kept by the host stays paused until it is shown again.
    CHECK(map->isPaused());
  });
}

}  // namespace kvt_map_view_test

namespace kvt_map_view_test {

// World units of a camera's target.
KVTPoint2D WorldTarget(const KVTCameraPosition& camera) {
  // Gives the target in the units in which a bounds rectangle states its corners, so that kFitTest
  // can subtract one from the other.
  return KVTPoint2DMakeWithCLCoordinate(camera.target());
}

constexpr char kDeferTest[] = "a camera set while the view has no size applies at its first layout";
TEST_CASE(kDeferTest) {
  InFreshProcess(kDeferTest, 1, [] {
    Fixture f;
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    auto watcher = std::make_shared<CameraWatcher>();
    // The observer is added before the camera is requested, so a change made too early would show
    // up in its lists.
    view->addCameraObserver(watcher);
    // Kept as a pointer, not as values: the checks compare identity, which shows that the view
    // still returns the very same camera object while the request is held.
    const auto initial = view->camera();
    const auto paris = KVTCameraPosition::cameraWithLatitude(48.8566, 2.3522, 11);
    view->setCamera(paris);
    // Nothing moves yet: the request waits for a size.
    CHECK(view->camera() == initial);
    CHECK(watcher->after.empty());
    // The vector map view is still at the default zoom, so the held request has not slipped
    // through to the map either.
    CHECK(VectorMapOf(*view)->cameraZoomLevel() == 4);

    f.window->addSubview(view);
    view->setFrame({{0, 0}, {400, 400}});
    // Runs the layout now, so the checks below need no frames. The request is applied inside this
    // call.
    view->layoutIfNeeded();
    // Exactly one change is expected for the one request; the lists are indexed only after this.
    REQUIRE(watcher->after.size() == 1);
    // Compared by identity: the view still returned the old camera object while the change was
    // being announced. The new camera is compared by value, since the view may hold another object
    // than the one passed in.
    CHECK(watcher->before[0] == initial);
    CHECK(watcher->after[0]->isEqual(paris.get()));
    CHECK(view->camera()->isEqual(paris.get()));
    CHECK(VectorMapOf(*view)->cameraLatitude() == doctest::Approx(48.8566));
    CHECK(VectorMapOf(*view)->cameraZoomLevel() == 11);

    // A later request before layout replaces an earlier one.
    view->setFrame({});
    view->layoutIfNeeded();
    // The two requests are of different kinds, a camera and an update, and share one waiting
    // place. The result at latitude -33.86 and zoom 9, instead of 10 and 5, shows that the later
    // one won.
    view->setCamera(KVTCameraPosition::cameraWithLatitude(10, 10, 5));
    view->moveCamera(KVTCameraUpdate::setTarget({-33.86, 151.21}, 9));
    view->setFrame({{0, 0}, {400, 400}});
    view->layoutIfNeeded();
    // An update waits one more turn of the main queue, for the laid-out geometry.
    KVTPumpMainRunLoop();
    CHECK(view->camera()->target().latitude == doctest::Approx(-33.86));
    CHECK(view->camera()->zoom() == 9);
  });
}

constexpr char kAnimatedMoveTest[] =
    "an animated move is announced once, reported every moving frame and comes to rest once";
TEST_CASE(kAnimatedMoveTest) {
  InFreshProcess(kAnimatedMoveTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto recorder = f.settledRecorder(*view);

    const auto paris = KVTCameraPosition::cameraWithLatitude(48.8566, 2.3522, 6);
    Transaction::begin();
    // The duration belongs to the open transaction, so it must be set after begin and before the
    // camera call that is to be animated with it.
    Transaction::setAnimationDuration(0.5);
    view->animateToCameraPosition(paris);
    Transaction::commit();
    f.framesUntilIdle(*recorder);
    const Log folded = recorder->folded();
    // Three lines mean one announcement, one unbroken run of changes and one rest. A second
    // willMove or an idle in mid-animation would split the run and give more lines.
    REQUIRE(folded.size() == 3);
    CHECK(folded[0] == "willMove NO");
    // Half a second at 60 frames a second: many moving frames, each reported once.
    CHECK(folded[1].rfind("change x", 0) == 0);
    // The prefix is 8 characters long, so a line such as change x29 leaves 29. Half a second holds
    // about 30 frames, and the bound of 10 leaves room for frames in which the camera hardly
    // moves.
    CHECK(std::stoi(folded[1].substr(8)) >= 10);
    CHECK(folded[2] == "idle");
    REQUIRE(recorder->last != nullptr);
    CHECK(recorder->last->target().latitude == doctest::Approx(48.8566).epsilon(1e-6));
    CHECK(recorder->last->zoom() == doctest::Approx(6));

    // An immediate move is reported without animation; frames after rest report nothing.
    recorder->log.clear();
    view->setCamera(KVTCameraPosition::cameraWithLatitude(40, -3.7, 7));
    f.framesUntilIdle(*recorder);
    CHECK(recorder->folded() == Log{"willMove NO", "change x1", "idle"});
    recorder->log.clear();
    // Frames are run on purpose after rest: the silence means something only if the view had
    // chances to report.
    f.frames(10);
    CHECK(recorder->log.empty());

    const auto types = f.eventTypes();
    // Type 900 is the animated move, logged once for the call and not once for each of its frames.
    CHECK(Fixture::count(types, 900) == 1);
    // The first camera of set-up and the immediate move.
    CHECK(Fixture::count(types, 903) == 2);
  });
}

constexpr char kPanTest[] = "a pan is announced as a gesture";
TEST_CASE(kPanTest) {
  InFreshProcess(kPanTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto recorder = f.settledRecorder(*view);
    const double longitude = view->camera()->target().longitude;

    // The pan follows the order begin, updates, end, with a frame after each update so that the
    // camera can move in between.
    view->didBeginCarPlayPanGesture();
    for (int i = 0; i < 5; ++i) {
      view->didUpdateCarPlayPanGestureWithTranslation({-20, 0}, {0, 0});
      f.frames(1);
    }
    // The pan ends with zero velocity. The wait that follows accepts idle in whichever frame it
    // comes, up to its limit.
    view->didEndCarPlayPanGestureWithVelocity({0, 0});
    f.framesUntilIdle(*recorder);
    const Log folded = recorder->folded();
    REQUIRE(folded.size() == 3);
    // The same announcement that reads NO for a camera set by the program reads YES here, which is
    // how a delegate tells the two apart.
    CHECK(folded[0] == "willMove YES");
    CHECK(folded[2] == "idle");
    // Dragging the map left moves the camera east.
    CHECK(view->camera()->target().longitude > longitude);

    // With scroll gestures off the same pan does nothing.
    view->settings()->setScrollGestures(false);
    recorder->log.clear();
    view->didBeginCarPlayPanGesture();
    view->didUpdateCarPlayPanGestureWithTranslation({-100, 0}, {0, 0});
    view->didEndCarPlayPanGestureWithVelocity({0, 0});
    // Gives a delayed report the chance to appear before the log is found empty.
    f.frames(10);
    CHECK(recorder->log.empty());
  });
}

constexpr char kGestureIdleTest[] =
    "every gesture ends in idle: a wheel zoom, then a drag, a two-finger pinch";
TEST_CASE(kGestureIdleTest) {
  InFreshProcess(kGestureIdleTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto recorder = f.settledRecorder(*view);
    // Input enters through the window's arena, as from a host, and not through the view's own
    // gesture methods as in kPanTest.
    auto arena = platform::uikit::GestureArena::arenaForWindow(f.window);
    // The time is read anew at each call because f.frames() moves the virtual clock on. One stored
    // value would give the touches of a whole drag the same time, and speeds could not be worked
    // out from them.
    const auto now = [] { return platform::quartzcore::CurrentMediaTime(); };
    // Each gesture in its own steps, a frame after each, as a host's input arrives.
    struct Gesture {
      const char* name;
      std::function<void()> run;
    };
    const std::vector<Gesture> gestures = {
        {"wheel zoom",
         [&] {
           arena->trackpadPinchBegan({200, 200}, now());
           // One zoom level doubles the scale, so 2 to the power 0.5, about 1.41, stands for half
           // a level. The second wheel zoom uses -0.5, about 0.71, for half a level the other way.
           arena->trackpadPinchChanged(std::exp2(0.5), now());
           arena->trackpadPinchEnded(now());
         }},
        {"drag after the wheel",
         [&] {
           arena->fingerDown(1, {100, 200}, now());
           // The finger goes from x = 100 in steps of 10 points: 110 for i = 1, 160 for i = 6. It
           // is lifted at 160 as well, so the release adds no movement of its own.
           for (int i = 1; i <= 6; ++i) {
             f.frames(1);
             arena->fingerMove(1, {100.0 + 10 * i, 200}, now());
           }
           f.frames(20);  // the finger rests: no glide
           arena->fingerUp(1, {160, 200}, now());
         }},
        {"second wheel zoom",
         [&] {
           arena->trackpadPinchBegan({200, 200}, now());
           arena->trackpadPinchChanged(std::exp2(-0.5), now());
           arena->trackpadPinchEnded(now());
         }},
        {"two-finger pinch",
         [&] {
           arena->fingerDown(1, {150, 200}, now());
           arena->fingerDown(2, {250, 200}, now());
           // The fingers start 100 points apart and end at 150 - 48 = 102 and 250 + 48 = 298,
           // which is 196 apart, nearly twice as far. Their midpoint stays at x = 200.
           for (int i = 1; i <= 6; ++i) {
             f.frames(1);
             // Both fingers move in one call. Moved one after the other, they would shift the
             // midpoint for a moment and mix a drag into the pinch.
             arena->fingersMove({{1, {150.0 - 8 * i, 200}}, {2, {250.0 + 8 * i, 200}}}, now());
           }
           f.frames(20);
           arena->fingersUp({{1, {102, 200}}, {2, {298, 200}}}, now());
         }},
    };
    // The rows run in order on one view, each from the camera that the one before left behind. The
    // drag after the wheel depends on this order, so rows should not be rearranged lightly.
    for (const Gesture& gesture : gestures) {
      CAPTURE(std::string(gesture.name));
      // Needed for each row: the idle of the previous gesture would otherwise satisfy the wait and
      // the last check without any input having been handled.
      recorder->log.clear();
      // Taken anew for each row, so that the second wheel zoom is measured against the camera
      // after the drag and not against the camera at the start.
      const auto before = view->camera();
      gesture.run();
      f.framesUntilIdle(*recorder);
      const Log folded = recorder->folded();
      REQUIRE(!folded.empty());
      // Only the first and last lines are fixed. What lies between depends on how the gesture was
      // divided into frames.
      CHECK(folded.front() == "willMove YES");
      CHECK(folded.back() == "idle");
      // A gesture that was announced and ended but moved nothing would pass the two checks above,
      // so the camera must really differ.
      CHECK_FALSE(view->camera()->isEqual(before.get()));
    }
  });
}

constexpr char kOtherThreadTest[] =
    "public calls from another thread fail at once, naming the call";
TEST_CASE(kOtherThreadTest) {
  InFreshProcess(kOtherThreadTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto marker = KVTMarker::markerWithPosition({51.5, -0.1});
    marker->setMap(view);
    // Zoom 9 marks this camera: the check after the loop looks for that zoom to tell whether the
    // call got through.
    const auto camera = KVTCameraPosition::cameraWithLatitude(48.85, 2.35, 9);
    const auto window = view->window();
    const platform::coregraphics::Rect frame = view->frame();
    auto other = platform::uikit::View::initWithFrame({{0, 0}, {32, 32}});
    // The map view in a view of the window, beside another; and a map view in a view outside
    // any window.
    const auto holder = platform::uikit::View::initWithFrame(window->bounds());
    const auto beside = platform::uikit::View::initWithFrame({{0, 0}, {32, 32}});
    window->addSubview(holder);
    window->addSubview(beside);
    holder->addSubview(view);
    // Read after the view has moved into the holder, so the values describe the arrangement that
    // the refused calls must leave untouched.
    const platform::coregraphics::Rect bounds = view->bounds();
    const platform::coregraphics::Point center = view->center();
    const auto loose = KVTMapView::initWithFrame({{0, 0}, {100, 100}});
    const auto loose_holder = platform::uikit::View::initWithFrame({{0, 0}, {100, 100}});
    loose_holder->addSubview(loose);
    // Kept so that the scale row can ask for scale + 1, which differs from the present value on a
    // device of whatever scale. A request for the same value could not show whether it had been
    // applied.
    const double scale = view->contentScaleFactor();
    struct Call {
      // This is the exact start of the expected reason, so it must match the name that the called
      // method reports. It need not be unique: View::addSubview stands in several rows.
      const char* name;
      std::function<void()> run;
    };
    // The arguments of the setters are chosen to differ from the present state, so that a call
    // which got through could leave a trace for the checks after the loop.
    const std::vector<Call> calls = {
        {"KVTMapView::setCamera", [&] { view->setCamera(camera); }},
        {"KVTMapView::animateToZoom", [&] { view->animateToZoom(3); }},
        {"KVTMapView::setMapType", [&] { view->setMapType(2); }},
        {"KVTMapView::initWithFrame", [&] { KVTMapView::initWithFrame({{0, 0}, {100, 100}}); }},
        {"KVTUISettings::setCompassButton", [&] { view->settings()->setCompassButton(true); }},
        {"KVTMarker::markerWithPosition", [&] { KVTMarker::markerWithPosition({1, 2}); }},
        {"KVTMarker::setPosition", [&] { marker->setPosition({51.6, -0.2}); }},
        {"KVTOverlay::setMap", [&] { marker->setMap(nullptr); }},
        {"KVTMapView::camera", [&] { view->camera(); }},
        {"View::setFrame", [&] { view->setFrame({{0, 0}, {64, 64}}); }},
        {"View::setBounds", [&] { view->setBounds({{0, 0}, {64, 64}}); }},
        {"View::setCenter", [&] { view->setCenter({5, 5}); }},
        {"View::removeFromSuperview", [&] { view->removeFromSuperview(); }},
        {"View::addSubview", [&] { other->addSubview(view); }},
        // Of the view that holds it, within the window and outside any.
        {"View::addSubview", [&] { beside->addSubview(holder); }},
        {"View::addSubview", [&] { other->addSubview(loose_holder); }},
        // What the main thread draws the map view with: its look, of it, of the view that
        // holds it and of the window.
        {"View::setHidden", [&] { view->setHidden(true); }},
        {"View::setHidden", [&] { holder->setHidden(true); }},
        {"Window::setHidden", [&] { window->setHidden(true); }},
        {"View::setAlpha", [&] { view->setAlpha(0.5); }},
        {"View::setTransform",
         [&] { view->setTransform(platform::coregraphics::AffineTransform::scale(2, 2)); }},
        {"View::setContentScaleFactor", [&] { view->setContentScaleFactor(scale + 1); }},
        // A view into the map view, over the map.
        {"View::addSubview", [&] { view->addSubview(other); }},
        // Its layout, which would run on the calling thread.
        {"View::setNeedsLayout", [&] { view->setNeedsLayout(); }},
        {"View::layoutIfNeeded", [&] { holder->layoutIfNeeded(); }},
    };
    // A layout is due: only the calling thread keeps it from running.
    view->setNeedsLayout();
    // Counted before the loop, because one row tries to add a view to the map view.
    const size_t subviews = view->subviews().size();
    for (size_t row = 0; row < calls.size(); ++row) {
      const Call& call = calls[row];
      // The name alone would not tell which row failed, as several rows share one, so the index is
      // captured too.
      CAPTURE(row);
      CAPTURE(std::string(call.name));
      std::optional<KVTException> thrown;
      // The exception has to be caught inside the thread, since one that leaves a thread's
      // function ends the process. Joining at once makes it sound to read thrown afterwards and
      // keeps the rows from overlapping.
      std::thread([&] {
        try {
          call.run();
        } catch (const KVTException& exception) {
          thrown = exception;
        }
      }).join();
      // The optional is read on the following lines, so a call that returned normally must stop
      // the scenario here.
      REQUIRE(thrown.has_value());
      CHECK(thrown->name() == kInternalInconsistencyException);
      // For the first row the whole text is: KVTMapView::setCamera is main-thread only: called on
      // another thread.
      CHECK(thrown->reason() ==
            std::string(call.name) + " is main-thread only: called on another thread");
    }
    // Nothing of it reached the map.
    f.frames(4);
    CHECK(view->camera()->zoom() != doctest::Approx(9));
    CHECK(marker->map() != nullptr);
    CHECK(marker->position().latitude == doctest::Approx(51.5));
    // Nor the view tree: the map views keep their windows, places, frames and bounds.
    CHECK(view->window() == window);
    CHECK(view->superview() == holder);
    CHECK(holder->superview() == window);
    CHECK(beside->subviews().empty());
    CHECK(other->subviews().empty());
    CHECK(loose_holder->superview() == nullptr);
    CHECK(loose->superview() == loose_holder);
    CHECK(view->frame().size.width == frame.size.width);
    CHECK(view->frame().origin.x == frame.origin.x);
    CHECK(view->bounds().size.width == bounds.size.width);
    CHECK(view->center().x == center.x);
    CHECK_FALSE(view->isHidden());
    CHECK_FALSE(holder->isHidden());
    CHECK_FALSE(window->isHidden());
    CHECK(view->alpha() == 1);
    CHECK(view->transform().isIdentity());
    CHECK(view->contentScaleFactor() == scale);
    CHECK(view->subviews().size() == subviews);
  });
}

constexpr char kLimitsTest[] = "zoom limits are refused when the minimum is above the maximum";
TEST_CASE(kLimitsTest) {
  InFreshProcess(kLimitsTest, 1, [] {
    Fixture f;
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    struct Case {
      // The accepted limits are small whole numbers, which a float holds exactly, so the checks
      // can compare them with == and no tolerance.
      float min, max;
      bool accepted;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Equal limits are accepted. The pair 15.5 and 15.25 would pass if the limits were cut to
    // whole numbers first. NaN compares false with everything, so a test for min above max alone
    // would let it through, and 2 to infinity is in order yet still refused. That is why
    // finiteness needs a test of its own.
    const Case cases[] = {{5, 3, false},          {7, 7, true},      {3, 15, true},
                          {15.5f, 15.25f, false}, {nan, nan, false}, {nan, 10, false},
                          {2, inf, false},        {-inf, 8, false}};
    int accepted = 0;
    for (const auto& c : cases) {
      CAPTURE(c.min);
      CAPTURE(c.max);
      // Both limits are remembered, because a refused call must change neither of them, not even
      // the one that was valid by itself.
      const float minBefore = view->minZoom();
      const float maxBefore = view->maxZoom();
      if (c.accepted) {
        view->setMinZoom(c.min, c.max);
        CHECK(view->minZoom() == c.min);
        CHECK(view->maxZoom() == c.max);
        ++accepted;
      } else {
        try {
          view->setMinZoom(c.min, c.max);
          // FAIL leaves by an exception of doctest's own type, which the handler below does not
          // catch, so a missing refusal cannot be mistaken for the expected one.
          FAIL("no exception");
        } catch (const KVTException& e) {
          CHECK(e.name() == "NSRangeException");
          // The reason depends on the input: 5 and 3 are both finite and give the text about the
          // order, while NaN and 10 give the text about finiteness.
          CHECK(e.reason() == (std::isfinite(c.min) && std::isfinite(c.max)
                                   ? "minZoom was greater than maxZoom"
                                   : "minZoom and maxZoom must be finite"));
        }
        CHECK(view->minZoom() == minBefore);
        CHECK(view->maxZoom() == maxBefore);
      }
    }
    // Only accepted limits are counted.
    CHECK(Fixture::count(f.eventTypes(), 101) == accepted);
  });
}

constexpr char kFitTest[] = "fitting bounds centres them in the view less its insets";
TEST_CASE(kFitTest) {
  InFreshProcess(kFitTest, 1, [] {
    Fixture f;
    auto options = f.options();
    // Fitting needs a size to fit into. The frame given through the options supplies it, so the
    // view needs neither a window nor a layout here.
    options->setFrame({{0, 0}, {400, 400}});
    auto view = KVTMapView::initWithOptions(options);
    REQUIRE(view != nullptr);
    const auto bounds = KVTCoordinateBounds::initWithCoordinate({0, 0}, {10, 10});
    const auto rect = bounds->rectangle().unwrapped();
    // The cast comes before the addition, so neither the sum nor its half is confined to the
    // coordinates' own type.
    const double centreY = (static_cast<double>(rect.min_point().y()) + rect.max_point().y()) / 2;
    const double centreX = (static_cast<double>(rect.min_point().x()) + rect.max_point().x()) / 2;

    const auto plain = view->cameraForBounds(bounds, {});
    REQUIRE(plain != nullptr);
    // Two world units leave room for rounding and little else: by the formula further down, one
    // point at zoom 10 already spans 2 to the power 12, or 4096 units.
    CHECK(std::abs(WorldTarget(*plain).y - centreY) <= 2);
    CHECK(std::abs(WorldTarget(*plain).x - centreX) <= 2);

    // 100 points at the top: the target moves north by half of that at the fitted zoom.
    const auto inset = view->cameraForBounds(bounds, {100, 0, 0, 0});
    REQUIRE(inset != nullptr);
    // The inset leaves 300 of the 400 points of height, so the same bounds need a lower zoom.
    CHECK(inset->zoom() < plain->zoom());
    // One point covers one world unit at zoom 22 and twice as many for each level below that.
    const double unitsPerPoint = std::exp2(22.0 - inset->zoom());
    // The free area runs from y = 100 to y = 400, so its middle is at 250, which is 50 points
    // below the view's middle at 200. For the bounds to be centred there, the camera's target has
    // to lie 50 points away from their centre.
    CHECK(WorldTarget(*inset).y - centreY == doctest::Approx(50 * unitsPerPoint).epsilon(1e-4));
    CHECK(std::abs(WorldTarget(*inset).x - centreX) <= 2);

    // Bounds without width fit at the highest zoom the caller allows.
    const auto line = KVTCoordinateBounds::initWithCoordinate({0, 5}, {1, 5});
    // The line still has a height, so the height decides and the result agrees with
    // zoomLevelForRect for the same corners.
    CHECK(view->cameraForBounds(line, {}, 21)->zoom() ==
          doctest::Approx(KVTMapView::zoomLevelForRect(line->rectangle().unwrapped().min_point(),
                                                       line->rectangle().unwrapped().max_point(),
                                                       {400, 400})));
    // A single point has neither width nor height and fits at every zoom, so the caller's limit of
    // 16 is itself the answer.
    CHECK(view->cameraForBounds(KVTCoordinateBounds::initWithCoordinate({5, 5}, {5, 5}), {}, 16)
              ->zoom() == 16);
    // Invalid bounds fit nothing.
    CHECK(view->cameraForBounds(KVTCoordinateBounds::init(), {}) == nullptr);
    CHECK(view->cameraForBounds(nullptr, {}) == nullptr);

    // A target area across the antimeridian spans east minus west plus a turn; none lifts it.
    view->setCameraTargetBounds(KVTCoordinateBounds::initWithSouthWest({-10, 170}, {20, -170}));
    const auto& area = VectorMapOf(*view)->cameraAreaRestriction();
    CHECK(area.latitudeSpan == 30);
    CHECK(area.longitudeSpan == 20);
    CHECK(area.centerLatitude == 5);
    // 180 and -180 name the same meridian, so either sign is accepted.
    CHECK(std::abs(area.centerLongitude) == 180);
    view->setCameraTargetBounds(nullptr);
    CHECK(!VectorMapOf(*view)->cameraAreaRestriction().isValid());
    // Setting the area and lifting it are logged alike, hence two events.
    CHECK(Fixture::count(f.eventTypes(), 1014) == 2);
  });
}

}  // namespace kvt_map_view_test

namespace kvt_map_view_test {

constexpr char kInitialisersTest[] =
    "each initialiser reports itself and the options it was given; a given display link is run";
TEST_CASE(kInitialisersTest) {
  InFreshProcess(kInitialisersTest, 1, [] {
    Fixture f;
    // These views take the shared services, which the start-up builds from the stand-ins.
    auto link = std::make_shared<KVTTestDisplayLink>(&platform::uikit::Screen::mainScreen(),
                                                     platform::foundation::Thread::mainThread());
    auto linkOnly = KVTMapViewOptions::init();
    // The display link is the one thing set in these options. The second row expects it to be
    // reported as the screen option, with nothing else beside it.
    linkOnly->setDisplayLink(link);
    struct Case {
      const char* name;
      std::function<std::shared_ptr<KVTMapView>()> make;
      int32_t apiUsed;
      std::vector<int32_t> options;
    };
    // The two frame rows report the same initialiser, 3, and differ only in their options. The
    // options are listed in the order in which they are reported, since the vectors are later
    // compared as a whole.
    const Case cases[] = {
        {"init", [] { return KVTMapView::init(); }, 1, {}},
        {"options with a display link",
         [&] { return KVTMapView::initWithOptions(linkOnly); },
         2,
         {kKVTMapViewInitOptionScreen}},
        {"frame",
         [] {
           return KVTMapView::initWithFrame({{0, 0}, {100, 100}});
         },
         3,
         {kKVTMapViewInitOptionFrame}},
        {"frame and camera",
         [] {
           return KVTMapView::mapWithFrame({{0, 0}, {100, 100}},
                                           KVTCameraPosition::cameraWithLatitude(1, 2, 3));
         },
         3,
         {kKVTMapViewInitOptionFrame, kKVTMapViewInitOptionCamera}},
    };
    std::vector<std::shared_ptr<KVTMapView>> views;
    for (const auto& c : cases) {
      // The views are made in table order and kept, because events, views and rows are matched by
      // index further down.
      views.push_back(c.make());
      REQUIRE(views.back() != nullptr);
    }
    REQUIRE(KVTServices::sharedServicesIfActive() != nullptr);
    CHECK(views[0]->services() == KVTServices::sharedServicesIfActive());
    // Without a camera a view looks at the default place.
    CHECK(views[0]->camera()->target().latitude == doctest::Approx(51.1789));
    CHECK(views[0]->camera()->target().longitude == doctest::Approx(-1.8264));
    CHECK(views[0]->camera()->zoom() == 4);
    CHECK(views[1]->displayLink() == link);
    // Being returned by the getter does not prove that the link is in use. The count shows that it
    // was added to a run loop, and just once.
    CHECK(link->addedToRunLoop == 1);

    // The shared services write their events with a client of their own, on its own queue.
    std::vector<ZRCRef<WZRPMapsApiEvent>> initEvents;
    // The events are written on a queue of their own, which the virtual clock does not drive to
    // completion, so the loop polls. At most 500 passes with a real sleep of 10 milliseconds make
    // about five seconds of sleeping before it gives up.
    for (int attempt = 0; attempt < 500 && initEvents.size() < std::size(cases); ++attempt) {
      f.logging.advanceAndPump(10);
      KVTPumpMainRunLoop();
      // Each pass reads the whole log again. Without clearing, two events found in one pass would
      // count as four in the next and end the loop too early.
      initEvents.clear();
      for (const auto& logged : f.logging.logs.eventsOfSource(kKVTMapsApiLogSource)) {
        std::optional<platform::foundation::Error> error;
        auto event = WZRPMapsApiEvent::parseFromData(logged.event->sourceExtension(), &error);
        if (event != nullptr && event->eventType() == 100) initEvents.push_back(event);
      }
      if (initEvents.size() < std::size(cases)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The size must match exactly, so an additional initialisation event fails as well as a
    // missing one.
    REQUIRE(initEvents.size() == std::size(cases));
    for (const auto& c : cases) {
      CAPTURE(c.name);
      // The index is the distance of the row from the start of the array. This works because the
      // loop variable is a reference; a copy would have an unrelated address.
      const size_t i = &c - cases;
      const auto* initialization = Fixture::initialization(initEvents[i]);
      REQUIRE(initialization != nullptr);
      // The instance ID confirms that the event at this index really belongs to the view at this
      // index, so the checks below compare the right pair.
      CHECK(initEvents[i]->mapInstanceId() == views[i]->mapInstanceID());
      CHECK(initialization->apiUsed() == c.apiUsed);
      std::vector<int32_t> options;
      for (uint64_t k = 0; k < initialization->optionsArray_Count(); ++k) {
        options.push_back(initialization->optionsArray()->rawValueAtIndex(k));
      }
      CHECK(options == c.options);
    }
  });
}

constexpr char kMapIDTest[] = "map views record the latest map ID for the services' logger";
TEST_CASE(kMapIDTest) {
  InFreshProcess(kMapIDTest, 1, [] {
    Fixture f;
    auto options = f.options();
    options->setMapID(KVTMapID::mapIDWithIdentifier("map-7"));
    auto styled = KVTMapView::initWithOptions(options);
    REQUIRE(styled != nullptr);
    // The record is shared by the process and is read right after this view is made, before the
    // next one replaces it.
    CHECK(KVTLatestMapID::shared()->latestMapID() == std::optional<std::string>("map-7"));
    // The services' logger reads the same record for the events of no map view.
    auto plain = KVTMapView::initWithOptions(f.options());
    REQUIRE(plain != nullptr);
    // A view without a map ID empties the record instead of leaving map-7 in place, so the record
    // describes the latest view and not the latest ID that was given.
    CHECK(KVTLatestMapID::shared()->latestMapID() == std::nullopt);
    const auto types = f.eventTypes();
    // One event for the view with a map ID, against two initialisation events for the two views.
    CHECK(Fixture::count(types, 2800) == 1);
    CHECK(Fixture::count(types, 100) == 2);
  });
}

}  // namespace kvt_map_view_test

namespace kvt_map_view_test {

constexpr char kFrameRateTest[] = "frame-rate preferences become the vector map view's rate";
TEST_CASE(kFrameRateTest) {
  InFreshProcess(kFrameRateTest, 1, [] {
    Fixture f;
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    const uint32_t deviceMax = KVTMapView::maxFrameRate();
    struct Case {
      uint32_t preference;
      uint32_t fps;
    };
    // The device's maximum caps each rate. On a 60-frame device the rows give 15, 30 and 60; on a
    // 30-frame one the last row would give 30.
    for (const Case& c : {Case{0, 15}, Case{1, 30}, Case{2, 60}}) {
      CAPTURE(c.preference);
      view->setPreferredFrameRate(c.preference);
      CHECK(view->preferredFrameRate() == c.preference);
      CHECK(view->effectiveAbsoluteFrameRate() == std::min(deviceMax, c.fps));
      CHECK(VectorMapOf(*view)->preferredFrameRate() == std::min(deviceMax, c.fps));
      // The adaptive minimum follows the rate to the same value, so both have to change together
      // when a preference is applied.
      CHECK(VectorMapOf(*view)->adaptiveMinimumFrameRate() == std::min(deviceMax, c.fps));
    }
    try {
      // The first value past the preferences in the table, so it tests the edge of the accepted
      // range.
      view->setPreferredFrameRate(3);
      FAIL("no exception");
    } catch (const KVTException& e) {
      CHECK(e.name() == "NSInvalidArgumentException");
      CHECK(e.reason() == "Invalid frame rate of 3. Use KVTFrameRate enum.");
    }
    // The refused call leaves the preference of the last accepted row in place.
    CHECK(view->preferredFrameRate() == 2);
    // Set-up applies its preference without an event; each host call logs one.
    CHECK(Fixture::count(f.eventTypes(), 103) == 3);

    // A day after creation the view's events no longer carry its instance ID.
    const std::string instance = view->mapInstanceID();
    // A day is 24 x 3600 x 1000 = 86,400,000 milliseconds; the one added steps just past it.
    f.logging.clock->advance(86'400'001);
    CHECK(view->mapInstanceID() == "over_ttl");
    CHECK(instance != "over_ttl");
  });
}

}  // namespace kvt_map_view_test

namespace kvt_map_view_test {

constexpr char kProjectionTest[] = "the projection of the shown camera puts its target mid-view";
TEST_CASE(kProjectionTest) {
  InFreshProcess(kProjectionTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto projection = view->projection();
    REQUIRE(projection != nullptr);
    const auto centre = projection->pointForCoordinate(view->camera()->target());
    // The expected middle follows from a view of 400 by 400 points. The tolerance is relative, so
    // at 200 it allows about a fifth of a point.
    CHECK(centre.x == doctest::Approx(200).epsilon(1e-3));
    CHECK(centre.y == doctest::Approx(200).epsilon(1e-3));
    // Another camera's projection, without a size change.
    auto other = view->projectionForCamera(KVTCameraPosition::cameraWithLatitude(10, 20, 8));
    REQUIRE(other != nullptr);
    const auto point = other->pointForCoordinate({10, 20});
    CHECK(point.x == doctest::Approx(200).epsilon(1e-3));
    CHECK(view->projectionForCamera(nullptr) == nullptr);
    // Three projections were asked for in this scenario, one of them with a null camera, yet one
    // event is expected.
    CHECK(Fixture::count(f.eventTypes(), 1600) == 1);
  });
}

constexpr char kLocationTest[] =
    "from set-up on the services' location provider reports to the view, which keeps its fixes";
TEST_CASE(kLocationTest) {
  InFreshProcess(kLocationTest, 1, [] {
    Fixture f;
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    const auto& provider = view->locationProvider();
    REQUIRE(provider != nullptr);
    // The view is cast to the delegate interface first, so that both sides of the comparison have
    // the same pointer type.
    CHECK(provider->delegate() == std::static_pointer_cast<KVTMyLocationProviderDelegate>(view));
    platform::corelocation::Location fix;
    fix.coordinate = {10, 20};
    fix.horizontalAccuracy = 5;
    // A provider that is off reports nothing the view keeps.
    provider->setEnabled(false);
    // The test calls the view's callback itself, so a fix arrives although the provider is off. It
    // is therefore the view that has to look at the provider's state and drop the fix.
    view->locationProvider(*provider, fix, -1);
    CHECK_FALSE(view->myLocation().has_value());
    provider->setEnabled(true);
    view->locationProvider(*provider, fix, -1);
    // The optional is dereferenced below, so the scenario must stop here if no fix was kept.
    REQUIRE(view->myLocation().has_value());
    CHECK(view->myLocation()->coordinate.latitude == 10);
    CHECK(view->myLocation()->coordinate.longitude == 20);
  });
}

constexpr char kGeometryCameraTest[] =
    "a navigation companion's geometry camera moves the view to its target at the same zoom";
TEST_CASE(kGeometryCameraTest) {
  InFreshProcess(kGeometryCameraTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    // The message is made from the shown camera and then edited, so its other values already fit
    // zoom 4 and need not be worked out by hand.
    auto message = view->zjGEOMCamera();
    REQUIRE(message != nullptr);
    REQUIRE(message->location() != nullptr);
    CHECK(message->location()->latitude() == doctest::Approx(51.1789).epsilon(1e-6));
    // The same altitude over the same latitude, further east: only the target moves.
    message->location()->setLongitude(20);
    // No frames are run before the camera is read, so this call has to take effect at once.
    view->updateCameraWithZJGEOMCamera(*message, false);
    REQUIRE(view->camera() != nullptr);
    CHECK(view->camera()->target().latitude == doctest::Approx(51.1789).epsilon(1e-6));
    CHECK(view->camera()->target().longitude == doctest::Approx(20).epsilon(1e-6));
    // The zoom is not set directly but recovered from the altitude in the message, so it gets a
    // wider tolerance than the coordinates.
    CHECK(view->camera()->zoom() == doctest::Approx(4).epsilon(1e-3));
  });
}

// Counts what a map view tells its navigation companion.
class RecordingCompanion : public KVTMapViewInternalNavSDKDelegate {
 public:
  void cameraPositionWasSetProgrammatically() override { ++set; }
  void layoutMapViewSubviews() override { ++layouts; }
  void cameraDidMoveFrom(const kvtcore::vector::CameraPosition&,
                         const kvtcore::vector::CameraPosition&, uint64_t reason) override {
    // Only the reason is kept. The scenario tells a programmatic move, 0, from a gesture, anything
    // else.
    reasons.push_back(reason);
  }
  void gestureWillStart() override { gestures.push_back("start"); }
  void gestureDidEnd() override { gestures.push_back("end"); }
  void mapUiFrameChanged() override { ++uiFrames; }
  void setNavigationCompassEnabled(bool enabled) override { compass = enabled; }
  int set = 0;
  int layouts = 0;
  int uiFrames = 0;
  // Empty until the companion is told something, so not having been told differs from having been
  // told false.
  std::optional<bool> compass;
  std::vector<uint64_t> reasons;
  Log gestures;
};

constexpr char kCompanionTest[] =
    "a navigation companion hears programmatic moves, layouts, camera moves, gestures, the "
    "controls' frame and the compass switch";
TEST_CASE(kCompanionTest) {
  InFreshProcess(kCompanionTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto companion = std::make_shared<RecordingCompanion>();
    // Set after the view has been shown and settled, so the counters do not include the calls of
    // set-up. The test keeps the companion alive through its own pointer.
    view->setInternalNavSDKDelegate(companion);
    CHECK(view->internalNavSDKDelegate() == companion);
    view->setCamera(KVTCameraPosition::cameraWithLatitude(10, 20, 6));
    // Read before any frame is run: the companion hears of the request during the call itself,
    // while the reasons below need frames.
    CHECK(companion->set == 1);
    f.frames(4);
    REQUIRE_FALSE(companion->reasons.empty());
    CHECK(companion->reasons.front() == 0);
    view->setNeedsLayout();
    view->layoutIfNeeded();
    // The counter was not reset after the camera move, so a total of 1 also shows that the move
    // brought no layout of its own.
    CHECK(companion->layouts == 1);
    // Cleared so that front() below is the first reason of the pan and not the 0 of the earlier
    // move.
    companion->reasons.clear();
    view->didBeginCarPlayPanGesture();
    view->didUpdateCarPlayPanGestureWithTranslation({-40, 0}, {0, 0});
    f.frames(2);
    view->didEndCarPlayPanGestureWithVelocity({0, 0});
    f.frames(2);
    REQUIRE_FALSE(companion->reasons.empty());
    CHECK(companion->reasons.front() != 0);

    // The controls' frame: a padding change is announced once; the same padding again is not.
    companion->uiFrames = 0;
    view->setPadding({0, 0, 100, 0});
    CHECK(companion->uiFrames == 1);
    view->setPadding({0, 0, 100, 0});
    CHECK(companion->uiFrames == 1);
    // The companion shows the compass in place of the panel.
    view->settings()->setCompassButton(true);
    CHECK(companion->compass == true);
    // The setting reached the companion and not the panel; otherwise two compasses would be on.
    CHECK_FALSE(view->settings()->settingsView()->compassButton());

    // A companion that went away hears nothing, and nothing breaks.
    companion.reset();
    view->setCamera(KVTCameraPosition::cameraWithLatitude(0, 0, 3));
    CHECK(view->internalNavSDKDelegate() == nullptr);
  });
}

}  // namespace kvt_map_view_test
