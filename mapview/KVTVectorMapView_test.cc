#include "Vector/indoor/KVTColoredOverlayEntityProvider.h"
#include "Vector/labeling/KVTClientVectorOpsEntityProviderImpl.h"
#include "Vector/labeling/KVTLabelerTiming.h"
#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/KVTLegacyCalloutManagerImpl.h"
#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/recording_labeler_test_util.h"
#include "Vector/labeling/viewport_logging.h"
#include "Vector/labels/placed_label_renderer.h"
#include "Vector/my_location/KVTMyLocationEntityProviderImpl.h"
#include "Vector/my_location/update_my_location_behavior.h"
#include "Vector/poi/KVTPointsEntityProviderImpl.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/metal/system_default_device.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "renderer/behavior.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTTileServices.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvt_vector_map_view_test {

using platform::quartzcore::Vsync;
using Log = std::vector<std::string>;

// A provider that writes what it hears into the test's log under its name.
template <typename Base>
class Recording : public Base {
 public:
  Recording(std::string name, Log* log, bool metal)
      : name(std::move(name)), log(log), metal(metal) {}
  void didCreateRenderer(kvtcore::renderer::EntityRenderer*,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override {
    CHECK(resources != nullptr);
    CHECK(camera != nullptr);
    log->push_back(name + ":create");
  }
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer*) override {
    log->push_back(name + ":destroy");
  }
  void didResumeRenderer(kvtcore::renderer::EntityRenderer*) override {
    log->push_back(name + ":resume");
  }
  void willPauseRenderer(kvtcore::renderer::EntityRenderer*) override {
    log->push_back(name + ":pause");
  }
  void wasBoundToEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>&) override {
    log->push_back(name + ":bound");
  }
  void wasReleasedFromEntityUIHandler(const std::shared_ptr<KVTEntityUIHandler>&) override {
    log->push_back(name + ":released");
  }
  bool supportsMetal() const override { return metal; }

  std::string name;
  Log* log;
  bool metal;
};

// Labels for the tiles that hand out a snapshot the test sets.
class SnapshotLabels : public KVTLabelsEntityProvider {
 public:
  void addLabelsProvider(std::shared_ptr<kvtcore::vector::LabelProvider>) override {}
  void removeLabelsProvider(const std::shared_ptr<kvtcore::vector::LabelProvider>&) override {}
  void setNavigationThemeAllowed(bool) override {}
  void setLabelUpdateDelegate(std::shared_ptr<kvtcore::vector::LabelUpdateDelegate>) override {}
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>
  rendererMutableState() const override {
    return nullptr;
  }
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot() const override {
    return snapshot;
  }
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot;
};

class Labels : public Recording<KVTVectorMapLabels> {
 public:
  using Recording::Recording;
  std::shared_ptr<KVTLabelsEntityProvider> labelsForTiles() override { return forTiles; }
  std::shared_ptr<SnapshotLabels> forTiles = std::make_shared<SnapshotLabels>();
  void addLabelingBehaviorListener(std::shared_ptr<KVTLabelingBehaviorListener> l) override {
    listener = std::move(l);
  }
  void
  removeLabelingBehaviorListener(const std::shared_ptr<KVTLabelingBehaviorListener>&) override {
    listener = nullptr;
  }
  void updateMapStyle(int) override {}
  void setNavigating(bool) override {}
  void setCameraMoving(bool) override {}
  void setShouldAnimateLabels(bool animate) override { animateLabels += animate ? 1 : 0; }
  bool isCameraFollowingUser() const override { return following; }
  void setCameraFollowingUser(bool f) override { following = f; }
  bool isLabelingEnabled() const override { return enabled; }
  void setLabelingEnabled(bool e) override { enabled = e; }
  std::shared_ptr<KVTLabelingBehaviorListener> listener;
  bool following = false;
  bool enabled = true;
  int animateLabels = 0;
};

class VectorOps : public Recording<KVTClientVectorOpsEntityProvider> {
 public:
  using Recording::Recording;
  void refreshStyleTables(int) override {}
};

class Tiles : public Recording<KVTVectorMapTiles> {
 public:
  using Recording::Recording;
  uint32_t performanceMode = 0x10;
  std::vector<uint32_t> performanceModes;
  std::vector<bool> fetchOnlyRequired;
  bool isDarkMode() const override { return dark; }
  void setDarkMode(bool d) override { dark = d; }
  bool isNightMode() const override { return night; }
  void setNightMode(bool n) override { night = n; }
  int mapImageMode() const override { return 0; }
  int mapVectorMode() const override { return 0; }
  int mapStyleForCurrentMode() const override { return 0; }
  void setNavigating(bool) override {}
  void networkWasLost() override { network.push_back("lost"); }
  void networkWasFound() override { network.push_back("found"); }
  std::vector<std::string> network;
  uint32_t GLVectorTilePerformanceMode() const override { return performanceMode; }
  void setGLVectorTilePerformanceMode(uint32_t mode, kvtcore::renderer::EntityRenderer*) override {
    performanceMode = mode;
    performanceModes.push_back(mode);
  }
  void setFetchOnlyRequiredBaseTiles(bool only) override { fetchOnlyRequired.push_back(only); }
  void setAllowTilePrefetch(bool allow) override { prefetchAllowed += allow ? 1 : 0; }
  bool lastTileUpdateHadAllTiles() const override { return allTiles; }
  bool lastTileUpdateHadNoTiles() const override { return false; }
  bool lastTileUpdateHadRequestsInFlight() const override { return inFlight; }
  bool updatePending() const override { return false; }
  bool startupFirstBasemapTileDidRender() const override { return allTiles; }
  bool startupAllBasemapTilesDidRender() const override { return allTiles; }
  bool startupAllIdealTilesDidRender() const override { return allTiles; }
  bool dark = false;
  bool night = false;
  bool allTiles = false;
  bool inFlight = false;
  int prefetchAllowed = 0;

  std::shared_ptr<KVTIndoorState> indoorState() const override { return indoor; }
  void setIndoorState(std::shared_ptr<KVTIndoorState> state) override { indoor = std::move(state); }
  void setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building) override {
    if (indoor != nullptr) indoor->setFocusedBuilding(std::move(building));
  }
  void addTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    observers.insert(observer);
  }
  void removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    observers.erase(observer);
  }
  KVTFeatureID levelIDForCoordinate(const KVTCoordinate& coordinate) override {
    return coordinate.latitude > 0 ? KVTFeatureIDMake(1, 0x101) : kKVTFeatureIDInvalid;
  }
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) override {
    registries.push_back(std::move(registry));
  }
  std::shared_ptr<KVTIndoorState> indoor;
  std::set<std::shared_ptr<KVTTileObserver>> observers;
  std::vector<std::shared_ptr<KVTTileServiceRegistry>> registries;
};

class MyLocation : public Recording<KVTMyLocationEntityProvider> {
 public:
  using Recording::Recording;
  void setDelegate(std::weak_ptr<KVTMyLocationEntityProviderDelegate>) override {}
  bool enabled() const override { return isEnabled; }
  void setEnabled(bool e) override { isEnabled = e; }
  void setTapEnabled(bool) override {}
  void setDarkMode(bool) override {}
  void setReducedAccuracyEnabled(bool) override {}
  void setLocationDotMode(int m) override { mode = m; }
  int locationDotMode() const override { return mode; }
  double tapRadiusPt() const override { return 0; }
  kvtcore::model::Point2D location() const override { return {}; }
  void setLocation(const kvtcore::model::Point2D&, double, double, double, bool) override {}
  void pushLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator)
      override {
    indicators.push_back(indicator.get());
  }
  void removeLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator)
      override {
    std::erase(indicators, indicator.get());
  }
  std::vector<const kvtcore::vector::MyLocationIndicator*> indicators;
  bool isEnabled = false;
  int mode = -1;
};

class Points : public Recording<KVTPointsEntityProvider> {
 public:
  using Recording::Recording;
  const std::vector<kvtcore::vector::ColoredPoint>& points() const override { return points_; }
  void setPoints(std::vector<kvtcore::vector::ColoredPoint> points) override {
    points_ = std::move(points);
  }

 private:
  std::vector<kvtcore::vector::ColoredPoint> points_;
};

class Dimmer : public Recording<KVTDimmingEntityProvider> {
 public:
  using Recording::Recording;
  void enableOverlay(bool enable, bool animated) override {
    log->push_back(name + (enable ? ":on" : ":off") + (animated ? " animated" : ""));
  }
};

// Makes the map's own providers as recorders; points do not support Metal.
class Maker : public KVTVectorMapProviderMaker {
 public:
  explicit Maker(Log* log) : log(log) {}
  std::shared_ptr<KVTVectorMapLabels> createLabelsEntityProviderWithStyleTableService(
      const std::shared_ptr<KVTStyleTableService>&, const std::shared_ptr<KVTCoreClientParameters>&,
      uint32_t, const std::shared_ptr<KVTTileCounterfactualLogger>&,
      const std::shared_ptr<KVTServerResourceManager>&,
      const std::shared_ptr<platform::foundation::Thread>&) override {
    return labels = std::make_shared<Labels>("labels", log, true);
  }
  std::shared_ptr<KVTClientVectorOpsEntityProvider>
  createClientVectorOpsEntityProvider(const std::shared_ptr<KVTServerResourceManager>&,
                                      const std::shared_ptr<KVTStyleTableService>&,
                                      const std::shared_ptr<KVTVectorMapLabels>&) override {
    return std::make_shared<VectorOps>("ops", log, true);
  }
  std::shared_ptr<KVTVectorMapTiles> createTilesEntityProviderWithMap(
      KVTVectorMapView&, const std::shared_ptr<KVTTileServiceRegistry>&,
      const std::shared_ptr<KVTStyleTableService>&, const std::shared_ptr<KVTTileFetcher>&,
      const std::shared_ptr<KVTCoreClientParameters>&,
      const std::shared_ptr<KVTServerResourceManager>&,
      const std::shared_ptr<KVTTileCounterfactualLogger>&, uint32_t,
      const std::shared_ptr<KVTVectorMapLabels>&) override {
    return tiles = std::make_shared<Tiles>("tiles", log, true);
  }
  std::shared_ptr<KVTMyLocationEntityProvider> createMyLocationEntityProvider(bool) override {
    return myLocation = std::make_shared<MyLocation>("location", log, true);
  }
  std::shared_ptr<KVTDimmingEntityProvider> createColoredOverlayEntityProvider(uint32_t, int,
                                                                               bool) override {
    return std::make_shared<Dimmer>("dimmer", log, true);
  }
  std::shared_ptr<KVTPointsEntityProvider>
  createPointsEntityProvider(KVTVectorMapView&,
                             const std::shared_ptr<KVTCoreClientParameters>&) override {
    return std::make_shared<Points>("points", log, false);
  }
  std::shared_ptr<KVTLegacyCalloutManager>
  createCalloutManager(const std::shared_ptr<KVTVectorMapLabels>&) override {
    return nullptr;
  }
  Log* log;
  std::shared_ptr<Labels> labels;
  std::shared_ptr<Tiles> tiles;
  std::shared_ptr<MyLocation> myLocation;
};

// The process's vector-map resources for one back end: Metal on the executing device with
// the packed shader library, or GL (nothing Metal).
class Cache : public KVTVectorMapSharedResourceCache {
 public:
  explicit Cache(bool metal) : metal_(metal) {
    if (!metal) return;
    shared_ = KVTVectorMapSharedResources::initWithMetalActive(true);
    REQUIRE(shared_->metalResources() != nullptr);
    shared_->metalResources()->setResourceFinder(
        std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
            std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"));
    shared_->completeInitialization();
    shared_->metalResources()->setMetalActive(true);
  }
  bool isMetalActive() const override { return metal_; }
  std::shared_ptr<KVTVectorMapSharedResources> resources() override { return shared_; }

 private:
  bool metal_;
  std::shared_ptr<KVTVectorMapSharedResources> shared_;
};

// Runs on every frame of the renderer it is in and counts it.
class Counting : public kvtcore::renderer::Behavior {
 public:
  Counting() : Behavior("counting", 0, 0) {}
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer*) override {
    ++runs;
    return 1;
  }
  std::string StringValue() const override { return "counting"; }
  bool SupportsMetal() const override { return true; }
  int runs = 0;
};

class Delegate : public KVTMapRenderingDelegate {
 public:
  void mapCameraMovementWillStart(KVTMapRendering&, int type, uint64_t aggregated) override {
    movements.push_back("start " + std::to_string(type) + " " + std::to_string(aggregated));
  }
  void mapCameraMovementWillContinue(KVTMapRendering&, int type, uint64_t aggregated) override {
    movements.push_back("continue " + std::to_string(type) + " " + std::to_string(aggregated));
  }
  void mapCameraMovementDidEnd(KVTMapRendering&, int type, uint64_t aggregated) override {
    movements.push_back("end " + std::to_string(type) + " " + std::to_string(aggregated));
  }
  std::vector<std::string> movements;
  void mapDidTapCoordinate(KVTMapRendering&, KVTCoordinate c, Point, double r) override {
    coordinate = c;
    radius = r;
  }
  void mapDidTapUIItem(KVTMapRendering&, const std::shared_ptr<KVTEntityTappableUIItem>& item,
                       KVTCoordinate, Point, double r) override {
    tapped = item;
    radius = r;
  }
  KVTCoordinate coordinate = kKVTCoordinateInvalid;
  std::shared_ptr<KVTEntityTappableUIItem> tapped;
  double radius = -2;
  void mapDidUpdateFocusedBuilding(KVTMapRendering&,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& building,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& from,
                                   const std::shared_ptr<KVTCoreIndoorLevel>&) override {
    const auto id = [](const std::shared_ptr<KVTCoreIndoorBuilding>& b) {
      return b == nullptr ? std::string("none") : std::to_string(b->indoorID().fprint);
    };
    focus.push_back(id(from) + " -> " + id(building));
  }
  std::vector<std::string> focus;
  struct NewLabels {
    size_t newLabels;
    std::vector<std::pair<uint64_t, int>> placeholders;
  };
  void mapDidShowNewLabels(KVTMapRendering&,
                           const kvtcore::vector::LabelSnapshot::InfoSet& newOrUpdated,
                           const std::vector<KVTPlaceholderUpdate>& placeholders) override {
    NewLabels heard{newOrUpdated.size(), {}};
    for (const auto& p : placeholders) heard.placeholders.emplace_back(p.placeholderId, p.state);
    std::sort(heard.placeholders.begin(), heard.placeholders.end());
    newLabels.push_back(std::move(heard));
  }
  std::vector<NewLabels> newLabels;
};

struct ScaleOne {
  ScaleOne() { platform::uikit::Screen::mainScreen().setScale(1); }
  ~ScaleOne() { platform::uikit::Screen::mainScreen().setScale(oldScale); }
  double oldScale = platform::uikit::Screen::mainScreen().scale();
};

// The base maker's labels, client vector operations and points providers over recorded tiles
// and my-location dot: the labeling road is the map's own.
class LabelingMaker : public KVTVectorMapProviderMaker {
 public:
  explicit LabelingMaker(Log* log) : log(log) {}
  std::shared_ptr<KVTVectorMapTiles> createTilesEntityProviderWithMap(
      KVTVectorMapView&, const std::shared_ptr<KVTTileServiceRegistry>&,
      const std::shared_ptr<KVTStyleTableService>&, const std::shared_ptr<KVTTileFetcher>&,
      const std::shared_ptr<KVTCoreClientParameters>&,
      const std::shared_ptr<KVTServerResourceManager>&,
      const std::shared_ptr<KVTTileCounterfactualLogger>&, uint32_t,
      const std::shared_ptr<KVTVectorMapLabels>&) override {
    return tiles = std::make_shared<Tiles>("tiles", log, true);
  }
  std::shared_ptr<KVTMyLocationEntityProvider> createMyLocationEntityProvider(bool) override {
    return std::make_shared<MyLocation>("location", log, true);
  }
  Log* log;
  std::shared_ptr<Tiles> tiles;
};

// A 400 x 400 map at scale 1 on a virtual media clock, its providers recorded (by default),
// not yet in its window.
template <typename MakerType = Maker>
struct BasicMap {
  explicit BasicMap(bool metal = false, std::shared_ptr<KVTTimingClock> timingClock = nullptr,
                    std::shared_ptr<KVTCoreClientParameters> clientParameters = nullptr)
      : cache(std::make_shared<Cache>(metal)) {
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API, monitor);
    previousMaker = KVTSetVectorMapProviderMaker(maker);
    link->addToRunLoop();
    view = KVTVectorMapView::initWithFrame(
        {{0, 0}, {400, 400}}, nullptr, nullptr, nullptr, std::move(clientParameters), nullptr,
        cache, timingClock, nullptr, link, {}, nullptr, kKVTMapFlagMyLocationAvailable);
    REQUIRE(view != nullptr);
    view->setDelegate(delegate);
    window->makeKeyAndVisible();
  }
  ~BasicMap() {
    view->removeFromSuperview();
    KVTSetVectorMapProviderMaker(previousMaker);
  }
  // Puts the view on screen and waits for a Metal renderer, which is made off the main queue.
  void show() {
    window->addSubview(view);
    settle();
  }
  void settle() {
    platform::foundation::RunLoop::main()->runUntil([&] { return !view->isCreatingRenderer(); },
                                                    std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(20));
    REQUIRE(view->entityRenderer() != nullptr);
  }
  Log take() { return std::exchange(log, {}); }

  ScaleOne scale;
  platform::quartzcore::ScopedVirtualMediaClock clock;
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestNetworkMonitor> monitor = std::make_shared<KVTTestNetworkMonitor>();
  Log log;
  std::shared_ptr<MakerType> maker = std::make_shared<MakerType>(&log);
  std::shared_ptr<KVTVectorMapProviderMaker> previousMaker;
  std::shared_ptr<Cache> cache;
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  std::shared_ptr<KVTVectorMapView> view;
};

using Map = BasicMap<>;

// A 100 x 100 map made by the base maker, with no services behind it.
struct RealMap {
  RealMap() { REQUIRE(view != nullptr); }
  ~RealMap() { KVTSetVectorMapProviderMaker(previous); }
  // The view and its tiles ask for a network monitor when they are made; nothing here goes over
  // the network.
  KVTScopedNetworkProvider network;
  ScaleOne scale;
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTVectorMapProviderMaker> previous = KVTSetVectorMapProviderMaker(nullptr);
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<KVTVectorMapView> view =
      KVTVectorMapView::initWithFrame({{0, 0}, {100, 100}}, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, link, {}, nullptr, 0);
};

TEST_CASE("the map's own providers attach in order and hear of each renderer on both back ends") {
  for (bool metal : {false, true}) {
    CAPTURE(metal);
    Map map(metal);
    CHECK(map.take() ==
          Log{"labels:bound", "ops:bound", "tiles:bound", "location:bound", "points:bound"});
    auto kept = kvtcore::renderer::testing::Make<Counting>();
    auto dropped = kvtcore::renderer::testing::Make<Counting>();
    map.view->addBehavior(kept);
    map.view->addBehavior(dropped);
    map.view->removeBehavior(dropped);

    map.show();
    // Under Metal the points provider, which draws only with GL, hears nothing.
    Log created = {"labels:create", "ops:create", "tiles:create", "location:create"};
    if (!metal) created.push_back("points:create");
    CHECK(map.take() == created);
    Vsync::step(4);
    CHECK(kept->runs > 0);
    CHECK(dropped->runs == 0);

    // A provider attached later gets the renderer at once.
    auto late = std::make_shared<Points>("late", &map.log, true);
    map.view->addEntityProvider(late);
    CHECK(map.take() == Log{"late:bound", "late:create"});

    // A new renderer is given every provider and kept behaviour again.
    map.view->tearDownRenderer();
    Log destroyed = {"labels:destroy", "ops:destroy", "tiles:destroy", "location:destroy"};
    if (!metal) destroyed.push_back("points:destroy");
    destroyed.push_back("late:destroy");
    CHECK(map.take() == destroyed);
    map.view->createRendererWhenPossible();
    map.settle();
    created.push_back("late:create");
    CHECK(map.take() == created);
    const int before = kept->runs;
    Vsync::step(4);
    CHECK(kept->runs > before);

    // A provider never added changes nothing; removing one says goodbye to its renderer.
    map.view->removeEntityProvider(std::make_shared<Points>("stranger", &map.log, true));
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
  CHECK(std::dynamic_pointer_cast<KVTClientVectorOpsEntityProviderImpl>(
            view->entityProviders()[1]) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTPointsEntityProviderImpl>(view->entityProviders()[4]) !=
        nullptr);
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

TEST_CASE("a new renderer draws 36 bins, one for every pass from 5 to 44 but 39") {
  Map map;
  const auto bins = map.view->cindorRenderBins();
  CHECK(bins.size() == 36);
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
  const auto first =
      kvtcore::KVTx_base::reffed_ptr<Indicator>(new Indicator, kvtcore::KVTx_base::kAdoptReference);
  const auto second =
      kvtcore::KVTx_base::reffed_ptr<Indicator>(new Indicator, kvtcore::KVTx_base::kAdoptReference);
  map.view->pushMyLocationIndicator(first);
  map.view->pushMyLocationIndicator(second);
  map.view->removeMyLocationIndicator(first);
  CHECK(map.maker->myLocation->indicators ==
        std::vector<const kvtcore::vector::MyLocationIndicator*>{second.get()});
}

// The zoom at which one point spans `metres` on the ground at the equator: a world of
// 256 points at zoom 0.
float ZoomForMetresPerPoint(double metres) {
  return static_cast<float>(std::log2(2 * M_PI * 6378137.0 / (256 * metres)));
}

TEST_CASE("a tap's radius is the ground distance its padding spans") {
  Map map;
  map.view->setCameraLatitude(0);
  map.view->setCameraLongitude(0);
  map.view->setCameraZoomLevel(ZoomForMetresPerPoint(2.5));
  map.view->viewCamera()->SetCameraPosition(map.view->cameraPosition());
  map.view->gestureHandlerViewDidTapAt(*map.view, {200, 200});
  CHECK(map.delegate->radius == doctest::Approx(25).epsilon(0.02));
  CHECK(map.delegate->coordinate.latitude == doctest::Approx(0).epsilon(1e-4));
  // What a tap there hits: the ground 10 points around it, not 15 points off.
  const auto hit = map.view->mapFrustrumForMapPointTap({200, 200});
  const auto ground = [&](double x, double y) {
    bool ok = false;
    const auto point = map.view->viewCamera()->GetGroundPlaneCoordinatesPt(
        {static_cast<float>(x), static_cast<float>(y)}, &ok);
    REQUIRE(ok);
    return point;
  };
  CHECK(hit.ContainsPoint(ground(200, 200)));
  CHECK(hit.ContainsPoint(ground(209, 191)));
  CHECK_FALSE(hit.ContainsPoint(ground(215, 200)));
  CHECK_FALSE(hit.ContainsPoint(ground(200, 185)));
}

TEST_CASE("accessibility frames of map points are squares grown around them") {
  Map map;
  const auto& camera = map.view->viewCamera();
  bool ok = false;
  const auto a = camera->GetGroundPlaneCoordinatesPt({150, 200}, &ok);
  REQUIRE(ok);
  const auto b = camera->GetGroundPlaneCoordinatesPt({250, 200}, &ok);
  REQUIRE(ok);
  const auto one = map.view->accessibilityFrameForPoint(a);
  CHECK(one.size.width == doctest::Approx(20));
  CHECK(one.size.height == doctest::Approx(20));
  CHECK(one.origin.x == doctest::Approx(140).epsilon(0.01));
  const auto two = map.view->accessibilityFrameForPoints({a, b});
  CHECK(two.size.width == doctest::Approx(120).epsilon(0.01));
  CHECK(two.size.height == doctest::Approx(20).epsilon(0.01));
}

TEST_CASE("a fresh map is unstable until its renderer, tiles and labels are done") {
  Map map;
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
  Vsync::step(2);
  CHECK(map.view->isMapStable());
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityRequestsInFlight) != 0);
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityClientParams) == 0);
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
  KVTBindVirtualTime(services, scheduler);
  services.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                        std::make_shared<KVTTestDASHConnection>());
  const auto parameters = KVTCoreClientParameters::initWithStoragePath(std::nullopt);
  parameters->startWithCompletionHandler([](const std::optional<platform::foundation::Error>&) {});
  scheduler->runDue();
  REQUIRE(parameters->isLoadInProgress());

  Map map(false, nullptr, parameters);
  map.show();
  map.maker->tiles->allTiles = true;
  map.view->setLastLabelingStateWasStable(true);
  Vsync::step(2);
  CHECK((map.view->lastMapInstabilityReasons() & kKVTMapInstabilityClientParams) != 0);
  CHECK(map.view->isMapStable());
}

TEST_CASE("the session's network monitor's losses and recoveries reach the tiles") {
  Map map;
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
  auto token = center->addObserver(
      kKVTMapLabelingJobCompleted, nullptr,
      [&](const platform::foundation::Notification& n) { posted.push_back(n.userInfo); });
  kvtcore::vector::LabelerTiming timing;
  timing.pass_time_ns = 9'000'000'000;  // past 32 bits
  timing.preprocess_time_ns = 2;
  timing.dedupe_time_ns = 3;
  timing.prep_time_ns = 4;
  timing.annotations_time_ns = 5;
  timing.placement_time_ns = 6;
  timing.pass_count = 7;
  map.view->labelingUpdateListener()->LabelingBehaviorLabelingJobCompleted(timing, {}, 3, true);
  map.view->labelingUpdateListener()->LabelingBehaviorLabelingJobCompleted({}, {4, 2}, 0, false);
  center->removeObserver(token);
  REQUIRE(posted.size() == 2);
  CHECK_FALSE(posted[0].contains(kKVTMapLabelingJobTags));
  CHECK(posted[0].at(kKVTMapLabelingLabelCount) == platform::foundation::Value(int64_t{3}));
  CHECK(posted[0].at(kKVTMapLabelingSelectPinDidRender) == platform::foundation::Value(true));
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
  REQUIRE(empty_timing != nullptr);
  CHECK(empty_timing->passCount() == 0);
}

TEST_CASE("settled labels become the map's stable snapshot and rebuild its viewport log") {
  Map map;
  auto& view = *map.view;
  auto labels = std::dynamic_pointer_cast<Labels>(view.labelsEntityProvider());
  REQUIRE(labels != nullptr);
  kvtcore::vector::PlacedLabelRenderer renderer;
  const auto placed = std::make_shared<kvtcore::vector::PlacedLabelSnapshot>(
      nullptr, KVTx_corex::flat_hash_set<uint64_t>{}, kvtcore::vector::PlacedLabelSet{},
      renderer.GetCurrentLabelMap(), std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>{},
      0);
  labels->forTiles->snapshot = placed;
  CHECK(view.viewportLoggingSnapshot() == nullptr);

  // Still unsettled: nothing is taken.
  view.labelingUpdateListener()->LabelingBehaviorStateUpdate(true, false, false, false, false);
  CHECK(view.lastStableLabelSnapshot() == nullptr);
  view.labelingUpdateListener()->LabelingBehaviorStateUpdate(false, true, false, false, false);
  CHECK(view.lastStableLabelSnapshot() == placed);
  const auto logged = view.viewportLoggingSnapshot();
  REQUIRE(dynamic_cast<const KVTViewportLoggingPlacedLabelSnapshot*>(logged.get()) != nullptr);
  CHECK(logged->viewportLoggingElements() != nullptr);
  // The same snapshot again keeps its records.
  view.labelingUpdateListener()->LabelingBehaviorFinishedLabeling(placed);
  CHECK(view.viewportLoggingSnapshot() == logged);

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
  CHECK(heard[0].newLabels == 1);
  CHECK(heard[0].placeholders ==
        std::vector<std::pair<uint64_t, int>>{{40, KVTPlaceholderUpdate::kPlaced}});

  // Nothing changed, but the placeholder is still shown: that alone is worth telling.
  finished(snapshot({}));
  REQUIRE(heard.size() == 2);
  CHECK(heard[1].newLabels == 0);
  CHECK(heard[1].placeholders ==
        std::vector<std::pair<uint64_t, int>>{{40, KVTPlaceholderUpdate::kUnchanged}});

  // A pass without a snapshot leaves the view without one, and the delegate hears nothing.
  finished(nullptr);
  CHECK(view.lastStableLabelSnapshot() == nullptr);
  CHECK(heard.size() == 2);
}

TEST_CASE("the time since labels stopped running is known only after they stopped") {
  auto clock = std::make_shared<KVTTestTimingClock>();
  Map map(false, clock);
  auto& v = *map.view;
  auto labels = [&](bool running) {
    v.setLastLabelingStateWasRunning(running);
    v.setLastLabelingStateWasStable(true);
    v.signalDelegateIfMapStabilityChanged();
  };
  labels(true);
  CHECK(v.timeSinceEndingMapInstabilityReason(kKVTMapInstabilityLabelsRunning) == -1);
  labels(false);
  clock->advance(250);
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
    for (int i = 0; i < 20000; ++i) {
      const int before = frames->runs;
      Vsync::step(1);
      if (frames->runs != before && map.view->isMapStable()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  REQUIRE(untilSettledFrame());
  const size_t bundles = engine->Snapshot().added.size();

  // The engine's next step places the dot's label.
  {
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
        if (const auto* count = n.userInfo.at(kKVTMapLabelingLabelCount).getIf<int64_t>()) {
          drawnLabels = *count;
        }
      });
  map.view->pointsEntityProvider()->setPoints({{0, 0, 4, 0, 0}});
  // The first frame from here on that ends with the map stable draws the dot's label.
  const bool settled = untilSettledFrame();
  center->removeObserver(token);
  REQUIRE(settled);
  CHECK(engine->Snapshot().added.size() == bundles + 1);
  CHECK(drawnLabels == 1);
}

TEST_CASE("overlapping camera movements start once, gather their types and end once") {
  Map map;
  auto& v = *map.view;
  // A decrement with nothing moving only records its type.
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 1);
  v.gestureHandlerViewIncrementCameraMovementWithType(v, 2);
  v.gestureHandlerViewIncrementCameraMovementWithType(v, 0);
  CHECK((v.lastMapInstabilityReasons() & kKVTMapInstabilityCameraMovement) != 0);
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 0);
  v.gestureHandlerViewDecrementCameraMovementWithType(v, 2);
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
  map.view->setTraitCollectionProvider(lightHost);
  map.view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  CHECK_FALSE(map.view->isDarkMode());
  // Without the provider (it went away) the view's own traits count.
  lightHost.reset();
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
  map.delegate->movements.clear();
  v.removeFromSuperview();
  CHECK_FALSE(v.isDecelerating());
  // The glide's movement (type 1) ends with it.
  REQUIRE(map.delegate->movements.size() == 1);
  CHECK(map.delegate->movements[0].starts_with("end 1 "));
  CHECK(v.isPaused());
  CHECK_FALSE(v.isRendering());
  map.window->addSubview(map.view);
  CHECK(v.isRendering());
  CHECK_FALSE(v.isDecelerating());
}

TEST_CASE("performance modes reach the tiles only when their count leaves or returns to zero") {
  Map map;
  auto& v = *map.view;
  auto& tiles = *map.maker->tiles;
  v.gestureHandlerViewEnablePerformanceModes(v, 0x3);
  v.gestureHandlerViewEnablePerformanceModes(v, 0x1);
  v.gestureHandlerViewDisablePerformanceModes(v, 0x1);
  CHECK(tiles.performanceModes == std::vector<uint32_t>{0x13});
  v.gestureHandlerViewDisablePerformanceModes(v, 0x3);
  CHECK(tiles.performanceModes == std::vector<uint32_t>{0x13, 0x10});
  CHECK(tiles.fetchOnlyRequired == std::vector<bool>{true, false});
  // More disables than enables change nothing.
  v.gestureHandlerViewDisablePerformanceModes(v, 0x3);
  CHECK(tiles.performanceModes.size() == 2);
}

class Marker : public KVTEntityAccessibleUIItem {
 public:
  explicit Marker(platform::coregraphics::Rect frame) : frame(frame) {}
  platform::coregraphics::Rect accessibilityFrame() const override { return frame; }
  platform::coregraphics::Rect frame;
};

TEST_CASE("accessibility offers the on-screen items, rebuilt once per transaction") {
  Map map;
  auto& v = *map.view;
  auto on = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {20, 20}});
  auto off = std::make_shared<Marker>(platform::coregraphics::Rect{{900, 10}, {20, 20}});
  auto empty = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {0, 0}});
  v.addAccessibleUIItem(on);
  CHECK(v.accessibilityElements().empty());  // off until the owner turns elements on
  CHECK(on->accessibilityContainer() != nullptr);

  v.setAccessibilityElementsEnabled(true);
  v.setEnableMapIsAccessibilityElement(true);
  const int before = v.visibleAccessibilityRebuilds();
  v.startAccessibleUIItemTransaction();
  for (int i = 0; i < 10; ++i) v.addAccessibleUIItem(std::make_shared<Marker>(on->frame));
  v.addAccessibleUIItem(off);
  v.addAccessibleUIItem(empty);
  v.commitAccessibleUIItemTransaction();
  CHECK(v.visibleAccessibilityRebuilds() == before + 1);
  const auto elements = v.accessibilityElements();
  REQUIRE(elements.size() == 12);
  CHECK(elements.front() == on);
  CHECK(elements.back() == v.mapAccessibilityElement());

  v.removeAccessibleUIItem(on);
  CHECK(on->accessibilityContainer() == nullptr);
  CHECK(v.accessibilityElements().size() == 11);
}

// Keeps the place its handler gives it, as overlays do.
class PlacedMarker : public Marker {
 public:
  using Marker::Marker;
  uint32_t registrationIndex() const override { return place; }
  void setRegistrationIndex(uint32_t index) override { place = index; }
  uint32_t place = kNoRegistrationIndex;
};

TEST_CASE("items taken away one by one leave the others offered in registration order") {
  const platform::coregraphics::Rect frame{{10, 10}, {20, 20}};
  // Twelve items, every third of which keeps no place of its own.
  const struct {
    const char* removed;
    const char* left;
  } cases[] = {
      {"abcdefghi", "jkl"},  // first to last, as a host takes markers away
      {"lkjihgfed", "abc"},  // last to first
      {"acegikbd", "fhjl"},  // every other one, then more
      {"fgehdicj", "abkl"},  // from the middle outwards
  };
  for (const auto& c : cases) {
    CAPTURE(c.removed);
    Map map;
    auto& v = *map.view;
    v.setAccessibilityElementsEnabled(true);
    std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> all;
    for (int i = 0; i < 12; ++i) {
      if (i % 3 == 2) {
        all.push_back(std::make_shared<Marker>(frame));
      } else {
        all.push_back(std::make_shared<PlacedMarker>(frame));
      }
      v.addAccessibleUIItem(all.back());
    }
    const auto order = [&] {
      std::string names;
      for (const auto& item : v.accessibilityElements()) {
        const auto it = std::find(all.begin(), all.end(), item);
        names += it == all.end() ? '?' : static_cast<char>('a' + (it - all.begin()));
      }
      return names;
    };
    std::string expected = "abcdefghijkl";
    for (const char* r = c.removed; *r != 0; ++r) {
      const auto& item = all[*r - 'a'];
      v.removeAccessibleUIItem(item);
      CHECK(item->accessibilityContainer() == nullptr);
      expected.erase(expected.find(*r), 1);
      if (r == c.removed + 2) CHECK(order() == expected);
    }
    CHECK(order() == c.left);
    // A removed item registered again comes last; a replacement takes the old one's place.
    const auto& back = all[c.removed[0] - 'a'];
    v.addAccessibleUIItem(back);
    auto replacement = std::make_shared<PlacedMarker>(frame);
    all.push_back(replacement);  // 'm'
    v.replaceAccessibleUIItem(all[c.left[1] - 'a'], replacement);
    const std::string left = c.left;
    CHECK(order() == left.substr(0, 1) + "m" + left.substr(2) + c.removed[0]);
    v.removeAccessibleUIItem(replacement);
    v.removeAccessibleUIItem(all[c.left[0] - 'a']);
    CHECK(order() == left.substr(2) + c.removed[0]);
  }
}

TEST_CASE("an item registered twice is taken away whole by one removal") {
  Map map;
  auto& v = *map.view;
  v.setAccessibilityElementsEnabled(true);
  const platform::coregraphics::Rect frame{{10, 10}, {20, 20}};
  auto twice = std::make_shared<PlacedMarker>(frame);
  auto other = std::make_shared<PlacedMarker>(frame);
  v.addAccessibleUIItem(twice);
  v.addAccessibleUIItem(other);
  v.addAccessibleUIItem(twice);
  CHECK(v.accessibilityElements() ==
        std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>>{twice, other, twice});
  v.removeAccessibleUIItem(twice);
  CHECK(v.accessibilityElements() ==
        std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>>{other});
  v.removeAccessibleUIItem(other);
  CHECK(v.accessibilityElements().empty());
}

TEST_CASE("the offered items are counted and indexed, and the map element stands for the view") {
  Map map;
  auto& v = *map.view;
  auto on = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {20, 20}});
  auto off = std::make_shared<Marker>(platform::coregraphics::Rect{{900, 10}, {20, 20}});
  v.addAccessibleUIItem(on);
  v.addAccessibleUIItem(off);
  v.setEnableMapIsAccessibilityElement(true);
  const auto element = v.mapAccessibilityElement();
  // Counting follows the switch; finding by index does not.
  CHECK(v.accessibilityElementCount() == 0);
  CHECK(v.accessibilityElementAtIndex(1) == element);
  // Registered while elements are off, after the query above: offered once they are on.
  auto late = std::make_shared<Marker>(on->frame);
  v.addAccessibleUIItem(late);
  v.setAccessibilityElementsEnabled(true);
  CHECK(v.accessibilityElementCount() == 3);
  const struct {
    std::shared_ptr<KVTEntityAccessibleUIItem> item;
    int64_t index;
  } cases[] = {{on, 0}, {late, 1}, {element, 2}, {off, -1}, {nullptr, -1}};
  for (const auto& c : cases) CHECK(v.indexOfAccessibilityElement(c.item) == c.index);
  CHECK(v.accessibilityElementAtIndex(3) == nullptr);

  CHECK_FALSE(v.isAccessibilityElement());
  CHECK(element->isAccessibilityElement());
  CHECK(element->accessibilityContainer() != nullptr);
  CHECK(element->accessibilityTraits() == uint64_t{1} << 12);  // adjustable
  v.setAccessibilityLabel("Harbour map");
  CHECK(element->accessibilityLabel() == "Harbour map");
  element->accessibilityElementDidBecomeFocused();
  CHECK(v.accessibilityItemSelected() == element);
  v.accessibilityElementDidLoseFocus(on);  // whatever element is passed
  CHECK(v.accessibilityItemSelected() == nullptr);
  const float zoom = v.cameraZoomLevel();
  element->accessibilityIncrement();
  CHECK(v.cameraZoomLevel() > zoom);
  element->accessibilityDecrement();
  CHECK(v.cameraZoomLevel() == doctest::Approx(zoom));
}

class NamedMarker : public Marker {
 public:
  NamedMarker(platform::coregraphics::Rect frame, std::string name)
      : Marker(frame), name(std::move(name)) {}
  std::optional<std::string> accessibilityLabel() const override { return name; }
  std::string name;
};

TEST_CASE("a screen reader asking the view as a container reads each item's label and frame") {
  Map map;
  auto& v = *map.view;
  const platform::coregraphics::Rect frame{{30, 40}, {50, 20}};
  v.addAccessibleUIItem(std::make_shared<NamedMarker>(frame, "Harbour"));
  v.addAccessibleUIItem(std::make_shared<Marker>(platform::coregraphics::Rect{{5, 5}, {8, 8}}));
  platform::uikit::View& container = v;
  // Nothing to read while elements are off, even for an index that exists.
  CHECK(container.accessibilityElementCount() == 0);
  CHECK_FALSE(container.accessibilityElementReadingAtIndex(0).has_value());

  v.setAccessibilityElementsEnabled(true);
  REQUIRE(container.accessibilityElementCount() == 2);
  const auto named = container.accessibilityElementReadingAtIndex(0);
  REQUIRE(named.has_value());
  CHECK(named->label == "Harbour");
  CHECK(named->frame.origin.x == 30);
  CHECK(named->frame.origin.y == 40);
  CHECK(named->frame.size.width == 50);
  CHECK(named->frame.size.height == 20);
  // An item without a label reads as empty; past the end there is nothing.
  CHECK(container.accessibilityElementReadingAtIndex(1)->label.empty());
  CHECK_FALSE(container.accessibilityElementReadingAtIndex(2).has_value());
}

TEST_CASE("swipes on the map element zoom a step and scrolls pan half the view") {
  Map map;
  auto& v = *map.view;
  const float zoom = v.cameraZoomLevel();
  v.accessibilityIncrement();
  CHECK(v.cameraZoomLevel() > zoom);
  v.accessibilityDecrement();
  CHECK(v.cameraZoomLevel() == doctest::Approx(zoom));

  const int32_t x = v.cameraPosition().target.x();
  // Right: the map moves right under the finger, bringing in what lay west.
  CHECK(v.accessibilityScroll(1));
  CHECK(v.cameraPosition().target.x() < x);
  const int32_t west = v.cameraPosition().target.x();
  CHECK(v.accessibilityScroll(5));  // next: no move
  CHECK(v.cameraPosition().target.x() == west);
}

// Building 1 with a basement, a ground floor (the default) and a first floor; levels are
// 0x100 + index. Underground buildings start on no level.
std::shared_ptr<KVTCoreIndoorBuilding> IndoorBuilding(bool underground) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  const int32_t elevations[] = {-1000, 0, 1000};
  for (uint64_t i = 0; i < 3; ++i) {
    KVTFprintSet enclosing;
    KVTFprintSetAdd(enclosing, KVTFeatureIDMake(1, 1));
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 + i), enclosing,
                                                          "", "", 0, elevations[i], 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, 1), levels,
                                                 KVTPoint2DMake(0, 0), 14, underground, 1);
}

TEST_CASE("indoor display brings an indoor state, its tile observer and the dimmer, and takes "
          "them away") {
  Map map;
  map.take();
  auto& tiles = *map.maker->tiles;
  map.view->setIndoorEnabled(true);
  REQUIRE(map.view->isIndoorEnabled());
  CHECK(tiles.indoor == map.view->indoorState());
  CHECK(tiles.observers ==
        std::set<std::shared_ptr<KVTTileObserver>>{map.view->indoorTileObserver()});
  CHECK(map.take() == Log{"dimmer:bound"});
  map.view->setIndoorEnabled(true);  // already on: nothing new
  CHECK(map.take().empty());

  // The focus manager focuses the basement of a building: the owner hears of it, the tiles draw
  // it and the dimmer comes on.
  auto building = IndoorBuilding(false);
  map.view->indoorState()->addBuilding(building);
  map.view->indoorState()->setActiveLevelID(building->levels()[0]->indoorID(),
                                            building->indoorID());
  KVTPumpMainRunLoop();  // nothing has focus yet: the level change alone dims nothing
  CHECK(map.take().empty());
  map.view->indoorFocusManager()->setFocusedBuilding(building);
  KVTPumpMainRunLoop();
  CHECK(map.delegate->focus == std::vector<std::string>{"none -> 1"});
  CHECK(map.view->indoorState()->focusedBuilding() == building);
  CHECK(map.take() == Log{"dimmer:on animated"});

  // Off while focused: focus goes to none first, the dimmer goes out and away.
  map.view->setIndoorEnabled(false);
  CHECK_FALSE(map.view->isIndoorEnabled());
  CHECK(map.delegate->focus == std::vector<std::string>{"none -> 1", "1 -> none"});
  CHECK(map.take() == Log{"dimmer:off animated", "dimmer:released"});
  CHECK(tiles.indoor == nullptr);
  CHECK(tiles.observers.empty());
  CHECK(map.view->indoorFocusManager() == nullptr);
  CHECK(map.view->indoorTileObserver() == nullptr);
}

TEST_CASE("the dimmer follows the focused building's level below or above ground") {
  struct Case {
    const char* name;
    bool underground;
    int from, to;  // level indexes; -1 for none
    const char* dimmer;
  } cases[] = {
      {"down to the basement", false, 1, 0, "dimmer:on animated"},
      {"back to the ground floor", false, 0, 1, "dimmer:off animated"},
      {"up to the first floor", false, 1, 2, "dimmer:off animated"},
      {"underground, down to the lowest level", true, 1, 0, "dimmer:on animated"},
      {"underground, no level", true, 0, -1, "dimmer:off animated"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Map map;
    map.view->setIndoorEnabled(true);
    auto building = IndoorBuilding(c.underground);
    auto& state = *map.view->indoorState();
    state.addBuilding(building);
    const auto level = [&](int index) {
      return index < 0 ? kKVTFeatureIDInvalid : building->levels()[index]->indoorID();
    };
    state.setActiveLevelID(level(c.from), building->indoorID());
    map.view->indoorFocusManager()->setFocusedBuilding(building);
    KVTPumpMainRunLoop();
    map.take();
    state.setActiveLevelID(level(c.to), building->indoorID());
    KVTPumpMainRunLoop();
    CHECK(map.take() == Log{c.dimmer});
  }
}

class Registry final : public KVTTileServiceRegistry {
 public:
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType*) override {
    return nullptr;
  }
  uint64_t cacheSpaceAvailable() const override { return 0; }
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override { return {}; }
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()>) override {}
};

TEST_CASE("new tile services take the indoor tile observer along, paused as it was") {
  Map map;
  auto& tiles = *map.maker->tiles;
  // The same (absent) services and no style tables to reload: the tiles hear nothing.
  map.view->setTileServiceRegistry(nullptr);
  CHECK(tiles.registries.empty());

  map.view->setIndoorEnabled(true);
  const auto old = map.view->indoorTileObserver();
  old->setPauseUpdates(true);
  auto registry = std::make_shared<Registry>();
  map.view->setTileServiceRegistry(registry);
  CHECK(map.view->tileServiceRegistry() == registry);
  REQUIRE(tiles.registries.size() == 1);
  CHECK(tiles.registries[0] == registry);
  const auto replacement = map.view->indoorTileObserver();
  CHECK(replacement != old);
  CHECK(replacement->pauseUpdates());
  CHECK(old->delegate() == nullptr);
  CHECK(tiles.observers == std::set<std::shared_ptr<KVTTileObserver>>{replacement});
  // Once the base map is complete, the observer goes on.
  map.view->lastUpdateHadAllTiles();
  CHECK_FALSE(replacement->pauseUpdates());
}

TEST_CASE("the real tiles provider takes the indoor state and its focused building") {
  RealMap map;
  const auto& view = map.view;
  const auto& tiles = view->tilesEntityProvider();
  REQUIRE(tiles != nullptr);
  const size_t providers = view->entityProviders().size();
  view->setIndoorEnabled(true);
  CHECK(tiles->indoorState() == view->indoorState());
  // The dimmer is attached beside the map's own providers.
  CHECK(view->entityProviders().size() == providers + 1);

  auto building = IndoorBuilding(false);
  view->indoorState()->addBuilding(building);
  view->indoorFocusManager()->setFocusedBuilding(building);
  KVTPumpMainRunLoop();
  CHECK(view->indoorState()->focusedBuilding() == building);
  // No indoor tiles are drawn in this map: no level is known anywhere.
  CHECK_FALSE(KVTFeatureIDIsValid(tiles->levelIDForCoordinate({0, 0})));

  view->setIndoorEnabled(false);
  CHECK(tiles->indoorState() == nullptr);
  CHECK(view->entityProviders().size() == providers);
}

TEST_CASE("the indoor level under a coordinate arrives later on the given queue") {
  Map map;
  std::vector<KVTFeatureID> levels;
  map.view->getIndoorLevelIDForCoordinate({10, 0}, nullptr,
                                          [&](KVTFeatureID id) { levels.push_back(id); });
  map.view->getIndoorLevelIDForCoordinate({-10, 0}, platform::dispatch::Queue::main(),
                                          [&](KVTFeatureID id) { levels.push_back(id); });
  map.view->getIndoorLevelIDForCoordinate({10, 0}, nullptr, nullptr);
  CHECK(levels.empty());
  KVTPumpMainRunLoop();
  REQUIRE(levels.size() == 2);
  CHECK(KVTFeatureIDsAreEqual(levels[0], KVTFeatureIDMake(1, 0x101)));
  CHECK_FALSE(KVTFeatureIDIsValid(levels[1]));
}

TEST_CASE("through its rendering interface the map is its own gesture handler and host view, and "
          "keeps what its owner leaves with it") {
  Map map;
  map.show();
  std::shared_ptr<KVTMapRendering> rendering = map.view;
  KVTMapRendering& r = *rendering;
  CHECK(r.gestureHandlerView() == map.view.get());
  CHECK(static_cast<const KVTMapRendering&>(r).gestureHandlerView() == map.view.get());
  CHECK(r.hostView() == map.view.get());
  CHECK(r.displayLink() == map.link);
  CHECK(r.renderingThread() == map.link->thread());

  // A navigation session's identity is only kept; the vector map has no separate base map.
  CHECK(r.navigationSessionID() == nullptr);
  auto session = std::make_shared<KVTNavigationSessionID>();
  r.setNavigationSessionID(session);
  CHECK(r.navigationSessionID() == session);
  r.setNavigationSessionID(nullptr);
  CHECK(r.navigationSessionID() == nullptr);
  CHECK(r.psmTileType() == nullptr);
  CHECK(r.mapRenderingReport() == nullptr);

  // The host's shutdown, liveness and memory hooks and a tile overlay restyle change nothing:
  // no provider hears of them, the handler never runs and stability stays as it was.
  Vsync::step(4);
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
    const auto* renderer = map.view->entityRenderer();
    REQUIRE(renderer->rendering_enabled());
    r.disableRendering();
    CHECK(renderer->rendering_enabled());
    Vsync::step(2);
    CHECK_FALSE(renderer->rendering_enabled());
    r.enableRenderingAndRedraw();
    CHECK_FALSE(renderer->rendering_enabled());
    Vsync::step(2);
    CHECK(renderer->rendering_enabled());
  }
}

}  // namespace kvt_vector_map_view_test
