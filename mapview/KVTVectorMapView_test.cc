// The vector map view: its providers and renderers on both back ends, my location, taps,
// stability, labels and their snapshot, camera movements, traits, windows, performance modes and
// the rendering interface. Accessibility and indoor display have their own test files.

#include "mapview/KVTVectorMapView_test_util.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>

namespace kvt_vector_map_view_test {

// take() hands over the log gathered so far and empties it, so every expectation below covers just
// the events since the take() before it. That is why the order of steps matters here: an event
// left untaken would turn up in the next comparison.
TEST_CASE("the map's own providers attach in order and hear of each renderer on both back ends") {
  for (bool metal : {false, true}) {
    CAPTURE(metal);
    Map map(metal);
    // Binding happens while the map is being made, with no renderer yet. Taking these entries now
    // keeps them apart from the create entries that show() brings.
    CHECK(map.take() ==
          Log{"labels:bound", "ops:bound", "tiles:bound", "location:bound", "points:bound"});
    auto kept = kvtcore::renderer::testing::Make<Counting>();
    auto dropped = kvtcore::renderer::testing::Make<Counting>();
    map.view->addBehavior(kept);
    map.view->addBehavior(dropped);
    // Removed before a renderer exists, so this behaviour must be dropped from what the map keeps
    // for later. If the removal were lost, show() would hand it to the renderer and its run count
    // would leave 0.
    map.view->removeBehavior(dropped);

    map.show();
    // Under Metal the points provider, which draws only with GL, hears nothing.
    Log created = {"labels:create", "ops:create", "tiles:create", "location:create"};
    // The same vector is used again for the second renderer further down, so its order must stay
    // the order of attachment: points after location, and later "late" after both.
    if (!metal) created.push_back("points:create");
    CHECK(map.take() == created);
    Vsync::step(4);
    // How many frames four steps give is left open; it matters only that the kept behaviour ran at
    // all and the dropped one did not.
    CHECK(kept->runs > 0);
    CHECK(dropped->runs == 0);

    // A provider attached later gets the renderer at once.
    auto late = std::make_shared<Points>("late", &map.log, true);
    map.view->addEntityProvider(late);
    CHECK(map.take() == Log{"late:bound", "late:create"});

    // A new renderer is given every provider and kept behaviour again.
    map.view->tearDownRenderer();
    // Providers say goodbye in the order they were attached, not in reverse, so "late" comes last
    // here as well.
    Log destroyed = {"labels:destroy", "ops:destroy", "tiles:destroy", "location:destroy"};
    if (!metal) destroyed.push_back("points:destroy");
    destroyed.push_back("late:destroy");
    CHECK(map.take() == destroyed);
    map.view->createRendererWhenPossible();
    map.settle();
    // The late provider has joined the list by now, so the second renderer must reach it without
    // another addEntityProvider() call.
    created.push_back("late:create");
    CHECK(map.take() == created);
    // The counter runs on across renderers. Comparing with its value from before the steps shows
    // that the new renderer runs the behaviour; a plain check for more than 0 would pass on the
    // first renderer's frames.
    const int before = kept->runs;
    Vsync::step(4);
    CHECK(kept->runs > before);

    // A provider never added changes nothing; removing one says goodbye to its renderer.
    map.view->removeEntityProvider(std::make_shared<Points>("stranger", &map.log, true));
    // The stranger writes to the same log, so any event it caused would appear in the next take().
    // For the real removal the order counts: the provider lets go of its renderer first and is
    // released from the map after that.
    map.view->removeEntityProvider(late);
    CHECK(map.take() == Log{"late:destroy", "late:released"});
  }
}

TEST_CASE("without an installed maker a map makes the real labels, client vector operations, "
          "tiles, my-location and points providers and a callout manager") {
  RealMap map;
  const auto& view = map.view;
  CHECK(view->tilesEntityProvider() != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTMyLocationEntityProviderImpl>(
            view->myLocationEntityProvider()) != nullptr);
  // Labels, client vector operations, tiles, my-location and points, in that order.
  REQUIRE(view->entityProviders().size() == 5);
  // The REQUIRE on the size comes first because indexes 1 and 4 are read without a bounds check.
  CHECK(std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
            view->entityProviders()[1]) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTPointsEntityProviderImpl>(view->entityProviders()[4]) !=
        nullptr);
  // Compared by pointer: the accessor and the list must give one and the same object, or points
  // set through the accessor would not reach the provider that draws.
  CHECK(view->entityProviders()[4] == view->pointsEntityProvider());
  // One labels provider, seen by the map view and, as the same object, by the tiles.
  REQUIRE(view->labelsEntityProvider() != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(
            view->labelsEntityProvider()->labelsForTiles()) != nullptr);
  CHECK(view->entityProviders().front() == view->labelsEntityProvider());
  // Callouts go to that same labels provider.
  const auto callouts =
      std::dynamic_pointer_cast<KVTLegacyCalloutManagerImpl>(view->calloutManager());
  REQUIRE(callouts != nullptr);
  CHECK(callouts->calloutState() != nullptr);
  CHECK(view->calloutState() == callouts->calloutState());
  // The indoor dimmer is the real coloured overlay, made but not attached.
  CHECK(std::dynamic_pointer_cast<KVTColoredOverlayEntityProvider>(view->dimmingEntityProvider()) !=
        nullptr);
}

// Passes 5 to 44 are 40 values, 39 without pass 39 itself. They are spread over 36 bins, so some
// bins hold more than one pass, and the test compares the passes rather than the bins.
TEST_CASE("a new renderer draws 36 bins, one for every pass from 5 to 44 but 39") {
  Map map;
  const auto bins = map.view->cindorRenderBins();
  CHECK(bins.size() == 36);
  // A multiset keeps duplicates, so a pass that sits in two bins fails the comparison. A plain set
  // would hide it.
  std::multiset<int> passes;
  for (const auto& bin : bins) {
    for (auto pass : bin->pass_ids()) passes.insert(static_cast<int>(pass));
  }
  std::multiset<int> expected;
  for (int p = 5; p <= 44; ++p) {
    if (p != 39) expected.insert(p);
  }
  CHECK(passes == expected);
  const auto cameraPasses = KVTVectorMapView::cameraPasses();
  CHECK(cameraPasses.size() == 39);
  CHECK(static_cast<int>(cameraPasses[19]) == 19);
}

TEST_CASE("the my-location dot mode follows navigation, staleness, incognito and following") {
  struct Case {
    bool navigating, night, stale, incognito;
    int mode;
  };
  // Outside navigation, incognito and staleness choose the mode: both give 4, incognito alone 5,
  // neither 3. Navigation overrides them, and the night setting of the tiles then decides: night
  // gives 1 even when stale and incognito, day gives 0.
  const Case cases[] = {
      {false, false, true, true, 4},   {false, false, false, true, 5},
      {false, false, false, false, 3}, {true, true, true, true, 1},
      {true, false, true, false, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    Map map;
    map.maker->tiles->night = c.night;
    map.view->setUserLocationUnknownOrStale(c.stale);
    map.view->setIncognitoMode(c.incognito);
    map.view->setNavigating(c.navigating);
    CHECK(map.maker->myLocation->mode == c.mode);
  }
  Map map;
  CHECK(map.maker->myLocation->isEnabled);  // available from the flags, enabled by default
}

// Draws nothing; only its identity matters here.
class Indicator : public kvtcore::vector::MyLocationIndicator {
 public:
  bool AcceptsDotMode(uint64_t) const override { return true; }
  bool WantsAccuracyCircle() const override { return false; }
  void Initialize(kvtcore::renderer::EntityRenderer*, const std::shared_ptr<KVTEntityResources>&,
                  kvtcore::vector::UpdateMyLocationBehavior*) override {}
  bool Update(kvtcore::renderer::EntityRenderer*, kvtcore::vector::UpdateMyLocationBehavior*,
              uint64_t, const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>&,
              const kvtcore::model::Point2D&, double, double) override {
    return false;
  }
  void Cleanup(kvtcore::renderer::EntityRenderer*,
               kvtcore::vector::UpdateMyLocationBehavior*) override {}
  void Activate(kvtcore::renderer::EntityRenderer*,
                kvtcore::vector::UpdateMyLocationBehavior*) override {}
  void Deactivate(kvtcore::renderer::EntityRenderer*,
                  kvtcore::vector::UpdateMyLocationBehavior*) override {}
  float SizeForScale(float) const override { return 0; }
  float TapRadiusForScale(float) const override { return 0; }
};

TEST_CASE("location indicators pushed on the map reach its my-location provider") {
  Map map;
  // These two locals keep the indicators alive past the check, which compares raw pointers.
  const auto first =
      kvtcore::KVTx_base::reffed_ptr<Indicator>(new Indicator, kvtcore::KVTx_base::kAdoptReference);
  const auto second =
      kvtcore::KVTx_base::reffed_ptr<Indicator>(new Indicator, kvtcore::KVTx_base::kAdoptReference);
  map.view->pushMyLocationIndicator(first);
  map.view->pushMyLocationIndicator(second);
  // The one pushed first is removed while the later one stays, so the removal has to go by
  // identity; simply dropping the latest would leave the wrong indicator.
  map.view->removeMyLocationIndicator(first);
  CHECK(map.maker->myLocation->indicators ==
        std::vector<const kvtcore::vector::MyLocationIndicator*>{second.get()});
}

// The zoom at which one point spans `metres` on the ground at the equator: a world of
// 256 points at zoom 0.
float ZoomForMetresPerPoint(double metres) {
  // The equator is 2 * pi * 6378137, about 40,075,017 metres. Over 256 points that makes about
  // 156,543 metres a point at zoom 0, and each zoom level halves it. For 2.5 metres a point:
  // log2(156543 / 2.5) is about 15.93. `metres` must be above zero, or the logarithm has no finite
  // value.
  return static_cast<float>(std::log2(2 * M_PI * 6378137.0 / (256 * metres)));
}

TEST_CASE("a tap's radius is the ground distance its padding spans") {
  Map map;
  // ZoomForMetresPerPoint() holds at the equator. Away from it the Mercator projection stretches
  // the ground, and the same zoom would span fewer metres a point.
  map.view->setCameraLatitude(0);
  map.view->setCameraLongitude(0);
  map.view->setCameraZoomLevel(ZoomForMetresPerPoint(2.5));
  // The map is not shown and no frame runs, so the position is handed to the camera directly.
  // Without this the tap would be turned into ground by a camera that still has its earlier
  // position.
  map.view->viewCamera()->SetCameraPosition(map.view->cameraPosition());
  map.view->gestureHandlerViewDidTapAt(*map.view, {200, 200});
  // Ten points of padding at 2.5 metres a point make 25 metres.
  CHECK(map.delegate->radius == doctest::Approx(25).epsilon(0.02));
  // Approx multiplies its epsilon by one plus the larger magnitude, so an expected 0 still leaves
  // a tolerance of about 1e-4 degrees instead of asking for an exact match.
  CHECK(map.delegate->coordinate.latitude == doctest::Approx(0).epsilon(1e-4));
  // What a tap there hits: the ground 10 points around it, not 15 points off.
  const auto hit = map.view->mapFrustrumForMapPointTap({200, 200});
  // Turns a screen point into map coordinates. A screen point need not meet the ground, and then
  // its result means nothing, so the test stops there instead of comparing with it.
  const auto ground = [&](double x, double y) {
    bool ok = false;
    const auto point = map.view->viewCamera()->GetGroundPlaneCoordinatesPt(
        {static_cast<float>(x), static_cast<float>(y)}, &ok);
    REQUIRE(ok);
    return point;
  };
  CHECK(hit.ContainsPoint(ground(200, 200)));
  // Nine points off on both axes is about 12.7 points from the tap, yet still a hit: the region
  // reaches 10 points along each axis like a square, not 10 points around like a circle.
  CHECK(hit.ContainsPoint(ground(209, 191)));
  // The two misses are 15 points off along one axis each, so the limit is checked both sideways
  // and vertically.
  CHECK_FALSE(hit.ContainsPoint(ground(215, 200)));
  CHECK_FALSE(hit.ContainsPoint(ground(200, 185)));
}

TEST_CASE("accessibility frames of map points are squares grown around them") {
  Map map;
  const auto& camera = map.view->viewCamera();
  bool ok = false;
  // The points start as screen positions and are turned into ground, so it is known where their
  // frames must come out: 150 and 250 across, 200 down. `ok` is shared by both lookups and has to
  // be checked after each, or the second would overwrite a failure of the first.
  const auto a = camera->GetGroundPlaneCoordinatesPt({150, 200}, &ok);
  REQUIRE(ok);
  const auto b = camera->GetGroundPlaneCoordinatesPt({250, 200}, &ok);
  REQUIRE(ok);
  const auto one = map.view->accessibilityFrameForPoint(a);
  CHECK(one.size.width == doctest::Approx(20));
  CHECK(one.size.height == doctest::Approx(20));
  // Ten points are added on every side of the point: 150 - 10 = 140 for the origin and 10 + 10 =
  // 20 for the size.
  CHECK(one.origin.x == doctest::Approx(140).epsilon(0.01));
  const auto two = map.view->accessibilityFrameForPoints({a, b});
  // The points lie 100 apart in one row, so the width is 100 + 10 + 10 = 120, while the height
  // stays that of a single point.
  CHECK(two.size.width == doctest::Approx(120).epsilon(0.01));
  CHECK(two.size.height == doctest::Approx(20).epsilon(0.01));
}

TEST_CASE("a fresh map is unstable until its renderer, tiles and labels are done") {
  Map map;
  // The reasons are bits of one mask. The loop asks for three of them and leaves the rest open, so
  // further reasons on a fresh map do not fail the test.
  const uint64_t fresh = map.view->lastMapInstabilityReasons();
  for (uint64_t reason : {kKVTMapInstabilityNoRenderer, kKVTMapInstabilityMapNotSettled,
                          kKVTMapInstabilityAppStartingUp}) {
    CHECK((fresh & reason) != 0);
  }
  CHECK_FALSE(map.view->isMapStable());

  map.show();
  map.maker->tiles->allTiles = true;
  map.maker->tiles->inFlight = true;  // reported, but no reason to be unstable
  map.view->setLastLabelingStateWasStable(true);
  // The map judges its stability as a frame ends, so what was set above needs a step before it can
  // count.
  Vsync::step(2);
  CHECK(map.view->isMapStable());
  // Reasons can be set while the map is stable: isMapStable() is not the same as a mask of zero,
  // because some bits are there just to inform.
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityRequestsInFlight) != 0);
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityClientParams) == 0);
  // Counts how often the tiles were told that prefetching is allowed. The first settling makes it
  // one, and the check at the end of the test shows that later frames do not tell them again.
  CHECK(map.maker->tiles->prefetchAllowed == 1);

  // Start-up is over for good: missing tiles later do not bring it back.
  map.maker->tiles->allTiles = false;
  Vsync::step(2);
  const uint64_t later = map.view->lastMapInstabilityReasons();
  CHECK((later & kKVTMapInstabilityMissingTiles) != 0);
  CHECK((later & kKVTMapInstabilityAppStartingUp) == 0);
  CHECK(map.maker->tiles->prefetchAllowed == 1);
}

TEST_CASE("a client-parameter load in progress is reported but leaves the map stable") {
  // A store whose first fetch never gets an answer: its request is made by the network stand-in
  // and sent to a connection that never answers; its zoom tables come from the tiles provider.
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  SRLScopedTestRegistry services;
  const auto scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());
  // Virtual time is bound before the store is made, so that the store's work is run by runDue()
  // below and does not depend on real delays.
  KVTBindVirtualTime(services, scheduler);
  services.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                        std::make_shared<KVTTestDASHConnection>());
  const auto parameters = KVTCoreClientParameters::initWithStoragePath(std::nullopt);
  parameters->startWithCompletionHandler([](const std::optional<platform::foundation::Error>&) {});
  scheduler->runDue();
  // Guards the point of the test: if no load were in progress, a stable map at the end would prove
  // nothing.
  REQUIRE(parameters->isLoadInProgress());

  Map map(false, nullptr, parameters);
  map.show();
  map.maker->tiles->allTiles = true;
  map.view->setLastLabelingStateWasStable(true);
  Vsync::step(2);
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityClientParams) != 0);
  // Everything else that could hold the map back was settled above, so the client-parameter bit is
  // put to the test by itself.
  CHECK(map.view->isMapStable());
}

TEST_CASE("the session's network monitor's losses and recoveries reach the tiles") {
  Map map;
  // The map is not shown: it listens to the monitor from the time it is made, before there is a
  // renderer.
  map.monitor->postNetworkLost();
  map.monitor->postNetworkFound();
  CHECK(map.maker->tiles->network == std::vector<std::string>{"lost", "found"});
}

TEST_CASE("a custom background colour colours the view and the renderer's clear") {
  Map map;
  auto red = platform::uikit::Color::colorWithRed(1, 0, 0, 1);
  map.view->setCustomBackgroundColor(red);
  CHECK(map.view->backgroundColor() == red);
  CHECK(map.view->currentBackgroundColor() == red);
}

TEST_CASE("a finished labeling job is announced, its tags only when it has some") {
  Map map;
  std::vector<platform::foundation::Dictionary> posted;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The observer writes to `posted` by reference, so it must be gone before `posted` is.
  auto token = center->addObserver(
      kKVTMapLabelingJobCompleted, nullptr,
      [&](const platform::foundation::Notification& n) { posted.push_back(n.userInfo); });
  kvtcore::vector::LabelerTiming timing;
  timing.pass_time_ns = 9'000'000'000;  // past 32 bits
  // Every field gets a value of its own, so two fields swapped on the way through the notification
  // fail the checks at the end.
  timing.preprocess_time_ns = 2;
  timing.dedupe_time_ns = 3;
  timing.prep_time_ns = 4;
  timing.annotations_time_ns = 5;
  timing.placement_time_ns = 6;
  timing.pass_count = 7;
  map.view->labelingUpdateListener()->LabelingBehaviorLabelingJobCompleted(timing, {}, 3, true);
  map.view->labelingUpdateListener()->LabelingBehaviorLabelingJobCompleted({}, {4, 2}, 0, false);
  // Taken away before the first REQUIRE after the jobs. A failing REQUIRE leaves the test at once,
  // and an observer still registered would then refer to a vector that no longer exists.
  center->removeObserver(token);
  REQUIRE(posted.size() == 2);
  CHECK_FALSE(posted[0].contains(kKVTMapLabelingJobTags));
  CHECK(posted[0].at(kKVTMapLabelingLabelCount) == platform::foundation::Value(int64_t{3}));
  CHECK(posted[0].at(kKVTMapLabelingSelectPinDidRender) == platform::foundation::Value(true));
  // The tags went in as 4, 2 and are expected in ascending order, as 32-bit integers.
  CHECK(posted[1].at(kKVTMapLabelingJobTags) ==
        platform::foundation::Value(platform::foundation::Array{int32_t{2}, int32_t{4}}));
  // The job's timing travels whole, each value in its own place.
  const auto posted_timing =
      KVTLabelerTiming::fromUserInfoValue(posted[0].at(kKVTMapLabelingJobTimingInfo));
  REQUIRE(posted_timing != nullptr);
  CHECK(posted_timing->passTimeNs() == 9'000'000'000);
  CHECK(posted_timing->preprocessTimeNs() == 2);
  CHECK(posted_timing->dedupeTimeNs() == 3);
  CHECK(posted_timing->prepTimeNs() == 4);
  CHECK(posted_timing->annotationsTimeNs() == 5);
  CHECK(posted_timing->placementTimeNs() == 6);
  CHECK(posted_timing->passCount() == 7);
  const auto empty_timing =
      KVTLabelerTiming::fromUserInfoValue(posted[1].at(kKVTMapLabelingJobTimingInfo));
  // The second job was given a default timing. Its notification still carries a timing object,
  // with zero passes, so unlike the tags this entry is not left out when there is nothing to tell.
  REQUIRE(empty_timing != nullptr);
  CHECK(empty_timing->passCount() == 0);
}

TEST_CASE("settled labels become the map's stable snapshot and rebuild its viewport log") {
  Map map;
  auto& view = *map.view;
  // The cast to the test's own type gives access to `forTiles`, where the snapshot for the view to
  // find is put.
  auto labels = std::dynamic_pointer_cast<Labels>(view.labelsEntityProvider());
  REQUIRE(labels != nullptr);
  kvtcore::vector::PlacedLabelRenderer renderer;
  // The snapshot holds no labels. The view's choice is recognised by pointer, so an empty one is
  // enough.
  const auto placed = std::make_shared<kvtcore::vector::PlacedLabelSnapshot>(
      nullptr, KVTx_corex::flat_hash_set<uint64_t>{}, kvtcore::vector::PlacedLabelSet{},
      renderer.GetCurrentLabelMap(), std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>{},
      0);
  labels->forTiles->snapshot = placed;
  CHECK(view.viewportLoggingSnapshot() == nullptr);

  // Still unsettled: nothing is taken.
  view.labelingUpdateListener()->LabelingBehaviorStateUpdate(true, false, false, false, false);
  CHECK(view.lastStableLabelSnapshot() == nullptr);
  // This call brings no snapshot along. The view has to fetch it from the labels provider, where
  // `placed` was left above.
  view.labelingUpdateListener()->LabelingBehaviorStateUpdate(false, true, false, false, false);
  CHECK(view.lastStableLabelSnapshot() == placed);
  const auto logged = view.viewportLoggingSnapshot();
  // The kind of log object tells which path built it: the placed-label kind has elements to
  // report, while the legacy kind further down answers null for them.
  REQUIRE(dynamic_cast<const KVTViewportLoggingPlacedLabelSnapshot*>(logged.get()) != nullptr);
  CHECK(logged->viewportLoggingElements() != nullptr);
  // The same snapshot again keeps its records.
  view.labelingUpdateListener()->LabelingBehaviorFinishedLabeling(placed);
  CHECK(view.viewportLoggingSnapshot() == logged);

  // With no snapshot the view falls back to a legacy log object. So viewportLoggingSnapshot() is
  // null before the first settling, as checked at the start, but not after a pass that ended
  // without labels.
  view.labelingUpdateListener()->LabelingBehaviorFinishedLabeling(nullptr);
  CHECK(view.lastStableLabelSnapshot() == nullptr);
  const auto legacy = view.viewportLoggingSnapshot();
  REQUIRE(dynamic_cast<const KVTViewportLoggingLegacySnapshot*>(legacy.get()) != nullptr);
  CHECK(legacy->viewportLoggingElements() == nullptr);
}

// A placed point label whose metadata names the placeholder it reserves room for.
vuvizar::labeler::PlacedLabel PlaceholderLabel(uint64_t id, uint64_t placeholder) {
  vuvizar::labeler::PlacedLabel label;
  label.set_id(id);
  label.mutable_anchor_world_position()->set_x(10);
  label.mutable_anchor_world_position()->set_y(10);
  // The mutable accessors create the nested messages on the way down, so the placeholder id can be
  // set without building the container first. The label's own id and its placeholder's id are
  // separate: 1 and 40 in the test below.
  label.mutable_maps_metadata_container()
      ->MutableExtension(dive_raved_client::MetadataExtensions::label_interactivity_metadata)
      ->set_placeholder_id(placeholder);
  return label;
}

TEST_CASE("settled labels tell the delegate what is new and where placeholders went, if any") {
  Map map;
  auto& view = *map.view;
  kvtcore::vector::PlacedLabelRenderer renderer;
  std::shared_ptr<const kvtcore::vector::PlacedLabelSnapshot> last;
  // Makes the next snapshot in a chain: it gets the one before it, the ids that changed and the
  // renderer's label map as it stands at the time of the call. The renderer must therefore be
  // updated before snapshot() is called, or the new label is missing from the map.
  const auto snapshot = [&](KVTx_corex::flat_hash_set<uint64_t> changed) {
    last = std::make_shared<kvtcore::vector::PlacedLabelSnapshot>(
        last, std::move(changed), kvtcore::vector::PlacedLabelSet{}, renderer.GetCurrentLabelMap(),
        std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>{}, 0);
    return last;
  };
  const auto finished = [&](std::shared_ptr<const kvtcore::vector::LabelSnapshot> s) {
    view.labelingUpdateListener()->LabelingBehaviorFinishedLabeling(std::move(s));
  };
  auto& heard = map.delegate->newLabels;

  // Nothing placed: nothing new to tell, though the snapshot is kept.
  const auto empty = snapshot({});
  finished(empty);
  CHECK(view.lastStableLabelSnapshot() == empty);
  CHECK(heard.empty());

  // A marker's placeholder label is placed: its info and its placeholder's fate.
  vuvizar::labeler::PlacedLabelUpdate update;
  *update.add_placed_labels() = PlaceholderLabel(1, 40);
  renderer.UpdatePlacedLabels(std::move(update));
  finished(snapshot({1}));
  REQUIRE(heard.size() == 1);
  // One id was marked as changed and its label is in the map, so one new label is told, together
  // with placeholder 40 as placed.
  CHECK(heard[0].newLabels == 1);
  CHECK(heard[0].placeholders ==
        std::vector<std::pair<uint64_t, int>>{{40, KVTPlaceholderUpdate::kPlaced}});

  // Nothing changed, but the placeholder is still shown: that alone is worth telling.
  finished(snapshot({}));
  REQUIRE(heard.size() == 2);
  // The label is still in the map but its id is not among the changed ones: nothing is new, and
  // the placeholder goes from placed to unchanged.
  CHECK(heard[1].newLabels == 0);
  CHECK(heard[1].placeholders ==
        std::vector<std::pair<uint64_t, int>>{{40, KVTPlaceholderUpdate::kUnchanged}});

  // A pass without a snapshot leaves the view without one, and the delegate hears nothing.
  finished(nullptr);
  CHECK(view.lastStableLabelSnapshot() == nullptr);
  CHECK(heard.size() == 2);
}

// A points provider that notes whether the map let it go off the main thread.
class ReleaseWatch : public Points {
 public:
  using Points::Points;
  // Notes the thread and then lets the base class do its usual work. The flag is set and not
  // cleared again, so one release on the wrong thread is enough to fail the round.
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>& handler) override {
    if (!platform::foundation::Thread::isMainThread()) releasedOffMain = true;
    Points::wasReleasedFromEntityUIHandler(handler);
  }
  // Atomic because a wrong release would write it on the labeling thread while the test reads it
  // on the main one.
  std::atomic<bool> releasedOffMain{false};
};

// The danger is a labeling pass that briefly holds the view: if the host drops its reference in
// that moment, the pass would hold the last one and destroy the view on its own thread. The watch
// provider shows where the view let its providers go.
TEST_CASE("labeling passes that end as the host lets the map go never free it on their thread") {
  kvtcore::vector::PlacedLabelRenderer renderer;
  const auto placed = std::make_shared<kvtcore::vector::PlacedLabelSnapshot>(
      nullptr, KVTx_corex::flat_hash_set<uint64_t>{}, kvtcore::vector::PlacedLabelSet{},
      renderer.GetCurrentLabelMap(), std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>{},
      0);
  Log log;
  // Whether a pass and the release overlap depends on thread timing, so the race is run twenty
  // times, each with a fresh map.
  for (int round = 0; round < 20; ++round) {
    CAPTURE(round);
    RealMap map;
    auto watch = std::make_shared<ReleaseWatch>("watch", &log, true);
    map.view->addEntityProvider(watch);
    // The test holds the listener itself, so passes can go on calling it after the view is gone.
    const auto listener = map.view->labelingUpdateListener();
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread labeling([&] {
      while (!stop) {
        const bool withLabels = passes++ % 2 == 0;
        // Passes alternate between a snapshot and none, so the view's kept snapshot changes from
        // pass to pass and both paths are open when the map goes away.
        listener->LabelingBehaviorFinishedLabeling(withLabels ? placed : nullptr);
      }
    });
    while (passes < 16) std::this_thread::yield();
    // The host's reference goes on the main thread once at least sixteen passes have begun. `stop`
    // is set after that on purpose: stopping first would end the overlap being tested.
    map.view = nullptr;
    stop = true;
    // The thread uses `stop`, `passes` and `listener` by reference, so it must finish before they
    // go out of scope, and before the watch's flag is read for the last time.
    labeling.join();
    CHECK_FALSE(watch->releasedOffMain);
  }
}

TEST_CASE("the time since labels stopped running is known only after they stopped") {
  auto clock = std::make_shared<KVTTestTimingClock>();
  Map map(false, clock);
  auto& v = *map.view;
  // Sets the labeling state by hand and then has the view judge its stability, which a frame would
  // otherwise do.
  auto labels = [&](bool running) {
    v.setLastLabelingStateWasRunning(running);
    v.setLastLabelingStateWasStable(true);
    v.signalDelegateIfMapStabilityChanged();
  };
  labels(true);
  // -1 stands for no known end: the labels are still running.
  CHECK(v.timeSinceEndingMapInstabilityReason(kKVTMapInstabilityLabelsRunning) == -1);
  labels(false);
  clock->advance(250);
  // The clock moves by advance() alone, so the answer is exactly the 250 added since the labels
  // stopped. Camera movement was not a reason in this test, so it stays at -1.
  CHECK(v.timeSinceEndingMapInstabilityReason(kKVTMapInstabilityLabelsRunning) == 250);
  CHECK(v.timeSinceEndingMapInstabilityReason(kKVTMapInstabilityCameraMovement) == -1);
}

TEST_CASE("dots set on a settled map keep it unsettled until their label is placed and drawn") {
  // The dots' images come from the kit's bundle.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit(
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  BasicMap<LabelingMaker> map;
  auto labels = std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(
      map.view->labelsEntityProvider()->labelsForTiles());
  REQUIRE(labels != nullptr);
  const auto engine = std::make_shared<kvt_labeling_testing::RecordingLabeler::Shared>();
  // Installed before show(), so that the recording labeler is there for the first renderer. The
  // factory holds the shared record too, which lets the test read it and add to its script from
  // outside.
  labels->setLabelerFactoryForTesting([engine](vuvizar::labeler::LabelerOptions) {
    return std::make_unique<kvt_labeling_testing::RecordingLabeler>(engine);
  });
  // Counts the frames: the map judges its stability as each one ends.
  auto frames = kvtcore::renderer::testing::Make<Counting>();
  map.view->addBehavior(frames);
  map.maker->tiles->allTiles = true;
  map.show();
  // Runs the virtual clock, the labeling thread working on its own, until a frame ends with
  // the map stable (or 20000 ticks pass); answers whether one did.
  const auto untilSettledFrame = [&] {
    // A tick need not bring a frame. The run count has to change as well, or a stable answer left
    // from an earlier frame would end the wait too soon. The millisecond of real sleep gives the
    // labeling thread time to work between virtual ticks.
    for (int i = 0; i < 20000; ++i) {
      const int before = frames->runs;
      Vsync::step(1);
      if (frames->runs != before && map.view->isMapStable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // The map has to settle once without dots. Otherwise the start-up labeling would mix with the
  // dot's, and the count of added bundles taken next would be no firm base.
  REQUIRE(untilSettledFrame());
  const size_t bundles = engine->Snapshot().added.size();

  // The engine's next step places the dot's label.
  {
    // The labeling thread uses the same script, hence the lock. The block ends before the wait
    // below, so that thread can take the lock and go on. The step is also in place before the dot
    // is set, so the labeling it sets off finds it.
    std::lock_guard<std::mutex> lock(engine->mutex);
    engine->script.push_back([](vuvizar::labeler::Labeler::LabelerCallbacks* callbacks) {
      vuvizar::labeler::PlacedLabelUpdate update;
      update.add_placed_labels()->set_id(77);
      callbacks->UpdatePlacedLabels(std::move(update));
      return kvt_labeling_testing::Response(-1, 1);
    });
  }
  // A frame that hands placed labels to the drawing announces how many it draws.
  int64_t drawnLabels = 0;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(
      kKVTMapLabelingJobCompleted, nullptr, [&](const platform::foundation::Notification& n) {
        // getIf() gives null when the value has another type; the last known count then stays.
        if (const auto* count = n.userInfo.at(kKVTMapLabelingLabelCount).getIf<int64_t>()) {
          drawnLabels = *count;
        }
      });
  map.view->pointsEntityProvider()->setPoints({{0, 0, 4, 0, 0}});
  // The first frame from here on that ends with the map stable draws the dot's label.
  const bool settled = untilSettledFrame();
  // The result is kept in `settled` and checked after this line, because a failing REQUIRE would
  // leave the test with an observer that refers to the local `drawnLabels`.
  center->removeObserver(token);
  REQUIRE(settled);
  // One dot adds one bundle to those counted before it was set, and the single label with id 77 is
  // the one drawn.
  CHECK(engine->Snapshot().added.size() == bundles + 1);
  CHECK(drawnLabels == 1);
}

TEST_CASE("overlapping camera movements start once, gather their types and end once") {
  Map map;
  auto& v = *map.view;
  // A decrement with nothing moving only records its type.
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 1);
  // Types gather as bits, 1 shifted left by the type. The lone decrement of type 1 left 2; type 2
  // adds 4, so the start reports 6; type 0 adds 1, so the next report says 7.
  v.gestureHandlerViewIncrementCameraMovementWithType(v, 2);
  v.gestureHandlerViewIncrementCameraMovementWithType(v, 0);
  CHECK((v.lastMapInstabilityReasons() & kKVTMapInstabilityCameraMovement) != 0);
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 0);
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 2);
  // Of the two decrements at the end, the first is not announced because one movement is still
  // going on. The second brings the count to zero and reports its own type, 2, with all the
  // gathered bits.
  CHECK(map.delegate->movements ==
        std::vector<std::string>{"start 2 6", "continue 0 7", "end 2 7"});
  CHECK((v.lastMapInstabilityReasons() & kKVTMapInstabilityCameraMovement) == 0);
  // The types were cleared with the end.
  v.gestureHandlerViewIncrementCameraMovementWithType(v, 0);
  CHECK(map.delegate->movements.back() == "start 0 1");
}

TEST_CASE("a trait collection provider decides the map's dark mode over the view's own traits") {
  Map map;
  map.show();
  auto lightHost = platform::uikit::View::initWithFrame({{0, 0}, {10, 10}});
  lightHost->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kLight);
  // The map does not keep the provider alive: the test drops its own reference below and expects
  // the view's traits to count from then on.
  map.view->setTraitCollectionProvider(lightHost);
  map.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  CHECK_FALSE(map.view->isDarkMode());
  // Without the provider (it went away) the view's own traits count.
  lightHost.reset();
  // The view is already dark, so setting dark again would change nothing. Going through light
  // first makes the next line a real change that has the map look at its traits anew.
  map.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kLight);
  map.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  CHECK(map.view->isDarkMode());
}

TEST_CASE("a map taken out of its window stops gliding and pauses; put back, it resumes") {
  Map map;
  map.show();
  auto& v = *map.view;
  v.beginContinuousPanWithVelocity({300, 0});
  REQUIRE(v.isDecelerating());
  // Starting the glide has already logged a movement. Clearing the list leaves just what taking
  // the map out of its window causes.
  map.delegate->movements.clear();
  v.removeFromSuperview();
  CHECK_FALSE(v.isDecelerating());
  // The glide's movement (type 1) ends with it.
  REQUIRE(map.delegate->movements.size() == 1);
  // Only the event and its type are compared; the gathered types that follow are left open.
  CHECK(map.delegate->movements[0].starts_with("end 1 "));
  CHECK(v.isPaused());
  CHECK_FALSE(v.isRendering());
  map.window->addSubview(map.view);
  CHECK(v.isRendering());
  // Going back into a window restarts the drawing but not the glide, which ended for good when the
  // map was taken out.
  CHECK_FALSE(v.isDecelerating());
}

TEST_CASE("performance modes reach the tiles only when their count leaves or returns to zero") {
  Map map;
  auto& v = *map.view;
  auto& tiles = *map.maker->tiles;
  v.gestureHandlerViewEnablePerformanceModes(v, 0x3);
  v.gestureHandlerViewEnablePerformanceModes(v, 0x1);
  v.gestureHandlerViewDisablePerformanceModes(v, 0x1);
  // Each mode bit is counted by itself. Bit 0x1 goes 1, 2, 1 and bit 0x2 stays at 1, so after the
  // first enable nothing reaches zero or leaves it, and the tiles hear once: 0x3 with 0x10 added,
  // 0x13.
  CHECK(tiles.performanceModes == std::vector<uint32_t>{0x13});
  v.gestureHandlerViewDisablePerformanceModes(v, 0x3);
  // Both bits reach zero in a single call and make a single report. The 0x10 stays in it even with
  // no mode left on.
  CHECK(tiles.performanceModes == std::vector<uint32_t>{0x13, 0x10});
  CHECK(tiles.fetchOnlyRequired == std::vector<bool>{true, false});
  // More disables than enables change nothing.
  v.gestureHandlerViewDisablePerformanceModes(v, 0x3);
  // The counts stop at zero. If they went below, the next enable would merely bring them back to
  // zero and the tiles would miss it.
  CHECK(tiles.performanceModes.size() == 2);
}

TEST_CASE("through its rendering interface the map is its own gesture handler and host view, and "
          "keeps what its owner leaves with it") {
  Map map;
  map.show();
  std::shared_ptr<KVTMapRendering> rendering = map.view;
  KVTMapRendering& r = *rendering;
  CHECK(r.gestureHandlerView() == map.view.get());
  // The cast picks the const overload, which must lead to the same object as the other one.
  CHECK(static_cast<const KVTMapRendering&>(r).gestureHandlerView() == map.view.get());
  CHECK(r.hostView() == map.view.get());
  CHECK(r.displayLink() == map.link);
  CHECK(r.renderingThread() == map.link->thread());

  // A navigation session's identity is only kept; the vector map has no separate base map.
  CHECK(r.navigationSessionID() == nullptr);
  auto session = std::make_shared<KVTNavigationSessionID>();
  r.setNavigationSessionID(session);
  CHECK(r.navigationSessionID() == session);
  // Null is a valid value here and clears the kept identity.
  r.setNavigationSessionID(nullptr);
  CHECK(r.navigationSessionID() == nullptr);
  CHECK(r.psmTileType() == nullptr);
  CHECK(r.mapRenderingReport() == nullptr);

  // The host's shutdown, liveness and memory hooks and a tile overlay restyle change nothing:
  // no provider hears of them, the handler never runs and stability stays as it was.
  Vsync::step(4);
  // Empties the log and notes the reasons after a few frames, so that whatever differs later comes
  // from the hooks and not from showing the map.
  map.take();
  const uint64_t reasons = r.lastMapInstabilityReasons();
  bool handlerRan = false;
  r.hardShutdownWillOccur();
  r.heartbeat();
  r.didReceiveMemoryWarning();
  r.restyleTileOverlay(
      nullptr,
      [&](const KVTMapsAPIMetadata&) {
        handlerRan = true;
        return KVTInternalFeatureStyle{};
      },
      KVTMapClientStyleHandlerKey(KVTMapsAPIMetadataKeyForFeatureType, "c"));
  // Some effects show up at a later frame, so a few frames run before the test concludes that
  // nothing happened.
  Vsync::step(4);
  CHECK_FALSE(handlerRan);
  CHECK(map.take().empty());
  CHECK(r.lastMapInstabilityReasons() == reasons);
}

TEST_CASE("the map's trait environment is the view's own, whatever source its dark mode follows") {
  Map map;
  map.show();
  const ZJCSTraitEnvironment& traits = *map.view;
  auto lightHost = platform::uikit::View::initWithFrame({{0, 0}, {10, 10}});
  lightHost->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kLight);
  map.view->setTraitCollectionProvider(lightHost);
  map.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  // The two answers differ on purpose: the view's traits report its own dark override, while
  // isDarkMode() follows the provider, which is light.
  CHECK(traits.traitCollection()->userInterfaceStyle() ==
        platform::uikit::UserInterfaceStyle::kDark);
  CHECK_FALSE(map.view->isDarkMode());
}

TEST_CASE("rendering switched off or back on through the map changes at the next frame") {
  for (bool metal : {false, true}) {
    CAPTURE(metal);
    Map map(metal);
    map.show();
    KVTMapRendering& r = *map.view;
    // A plain pointer taken from the view. It stays valid because this test does not tear the
    // renderer down.
    const auto* renderer = map.view->entityRenderer();
    REQUIRE(renderer->rendering_enabled());
    r.disableRendering();
    // The call only records the wish; the renderer keeps its state until a frame picks it up. Code
    // that needs rendering to be off must therefore wait for a frame.
    CHECK(renderer->rendering_enabled());
    Vsync::step(2);
    CHECK_FALSE(renderer->rendering_enabled());
    r.enableRenderingAndRedraw();
    CHECK_FALSE(renderer->rendering_enabled());
    // Frames have to keep coming while rendering is off, since it is a frame that switches it on
    // again.
    Vsync::step(2);
    CHECK(renderer->rendering_enabled());
  }
}

}  // namespace kvt_vector_map_view_test
