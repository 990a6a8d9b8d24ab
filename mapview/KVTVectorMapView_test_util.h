/*
 * Lets a test build a whole vector map view, drive it and read back what it asked of its parts.
 * Constructing a BasicMap installs a provider maker for the process, then creates the view, whose
 * providers come from that maker. The recording providers append to one shared log in call order,
 * and take() reads and empties it. Makers and providers hold only a raw pointer to that log, so it
 * has to outlive them. What the map reads back, such as tile readiness or indoor state, comes from
 * plain fields that the test sets. Screen scale and provider maker are process-wide, so the map
 * objects put both back when they go.
 */
#pragma once

// The stand-ins the vector map view tests build their maps from: providers that log what they
// hear, a maker that hands them out, a shared resource cache, a counting behaviour, a rendering
// delegate, and a map with stand-in providers (BasicMap) or with the real ones (RealMap).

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
  // The log is borrowed and written on every renderer event, so it must outlive the provider. The
  // metal flag is simply what supportsMetal() reports.
  Recording(std::string name, Log* log, bool metal)
      : name(std::move(name)), log(log), metal(metal) {}
  void didCreateRenderer(kvtcore::renderer::EntityRenderer*,
                         std::shared_ptr<KVTEntityResources> resources,
                         kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) override {
    // CHECK records a failure but lets the test go on, so the create entry is logged even when an
    // argument is null.
    CHECK(resources != nullptr);
    CHECK(camera != nullptr);
    // An entry is the provider's name, a colon and the event: a provider named tiles logs
    // "tiles:create". As all providers share the log, comparing it as a whole tests the order
    // between providers too.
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
  // Null until the test fills the snapshot field; after that the caller shares the test's object.
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot() const override {
    return snapshot;
  }
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot;
};

class Labels : public Recording<KVTVectorMapLabels> {
 public:
  using Recording::Recording;
  // Returns the same object on every call, so a snapshot placed in forTiles also reaches a caller
  // that fetched the labels earlier.
  std::shared_ptr<KVTLabelsEntityProvider> labelsForTiles() override { return forTiles; }
  std::shared_ptr<SnapshotLabels> forTiles = std::make_shared<SnapshotLabels>();
  void addLabelingBehaviorListener(std::shared_ptr<KVTLabelingBehaviorListener> l) override {
    // There is one slot, not a list: a second add replaces the first listener, and a removal
    // empties the slot whichever listener it names. The test can reach the map's listener through
    // this field.
    listener = std::move(l);
  }
  void
  removeLabelingBehaviorListener(const std::shared_ptr<KVTLabelingBehaviorListener>&) override {
    listener = nullptr;
  }
  void updateMapStyle(int) override {}
  void setNavigating(bool) override {}
  void setCameraMoving(bool) override {}
  // Counts only the calls that pass true, so true, false, true leaves 2.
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

// Works in both directions: the test sets fields such as allTiles, inFlight and indoor to choose
// what the map is told, and reads the vectors to see in order what the map asked for. The
// overrides here write nothing to the shared log; only the events inherited from Recording appear
// there.
class Tiles : public Recording<KVTVectorMapTiles> {
 public:
  using Recording::Recording;
  // The mode reported before any is set. It is not entered in performanceModes, so after a single
  // set to 0x20 this field is 0x20 and the list holds just that one value.
  uint32_t performanceMode = 0x10;
  std::vector<uint32_t> performanceModes;
  std::vector<bool> fetchOnlyRequired;
  bool isDarkMode() const override { return dark; }
  void setDarkMode(bool d) override { dark = d; }
  bool isNightMode() const override { return night; }
  void setNightMode(bool n) override { night = n; }
  // The modes and the style stay 0 whatever dark and night hold, so switching either flag changes
  // no style number that the map reads from here.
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
  // One field answers this and the three startup questions, so setting allTiles moves them
  // together. While it is false, lastTileUpdateHadNoTiles() is false as well, which describes an
  // update that had some of its tiles.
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
    // Without an indoor state the building is dropped, and a state set later does not receive it.
    // Set indoor first when a test depends on the focus.
    if (indoor != nullptr) indoor->setFocusedBuilding(std::move(building));
  }
  void addTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    // The set shares ownership, so an observer stays alive until it is removed or this provider
    // goes. Adding the same observer twice keeps one entry, and one removal clears it.
    observers.insert(observer);
  }
  void removeTileObserver(const std::shared_ptr<KVTTileObserver>& observer) override {
    observers.erase(observer);
  }
  KVTFeatureID levelIDForCoordinate(const KVTCoordinate& coordinate) override {
    // Only northern latitudes have a level: latitude 10 gives the ID made from 1 and 0x101, while
    // 0 and -10 give the invalid ID. A test picks either case by coordinate alone, without
    // building indoor data.
    return coordinate.latitude > 0 ? KVTFeatureIDMake(1, 0x101) : kKVTFeatureIDInvalid;
  }
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) override {
    // Each registry is kept in the order it came, null ones included, so a test can check the
    // number of calls as well as the last value.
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
    // The address is stored for identity only and does not keep the indicator alive. Compare it,
    // and dereference it only while something else holds the indicator.
    indicators.push_back(indicator.get());
  }
  void removeLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator)
      override {
    // Removes every equal entry, so an indicator pushed twice is gone after one removal.
    std::erase(indicators, indicator.get());
  }
  std::vector<const kvtcore::vector::MyLocationIndicator*> indicators;
  bool isEnabled = false;
  // Starts at -1 so that a mode of 0 set by the map can be told from no mode set.
  int mode = -1;
};

class Points : public Recording<KVTPointsEntityProvider> {
 public:
  using Recording::Recording;
  // The reference shows later setPoints() calls too; copy the vector to compare before and after.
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
    // Switching on with animation logs "dimmer:on animated" for a provider named dimmer; switching
    // off without it logs "dimmer:off".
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
    // The assignment's result is returned, so the map and the test share one provider. A second
    // call overwrites the field, which then points at the newest provider only; the same goes for
    // tiles and myLocation.
    return labels = std::make_shared<Labels>("labels", log, true);
  }
  std::shared_ptr<KVTClientVectorOpsEntityProvider>
  createClientVectorOpsEntityProvider(const std::shared_ptr<KVTServerResourceManager>&,
                                      const std::shared_ptr<KVTStyleTableService>&,
                                      const std::shared_ptr<KVTVectorMapLabels>&) override {
    // Not kept in a field, so the test sees this provider only through its log entries. The dimmer
    // and the points are handled the same way.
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
    // This is the one provider here built with false, so a Metal map meets both supporting and
    // non-supporting providers in a single run.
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
    // For GL the constructor stops here, which leaves shared_ null, and resources() then returns
    // null.
    if (!metal) return;
    shared_ = KVTVectorMapSharedResources::initWithMetalActive(true);
    // REQUIRE ends the test here, before the next statement would dereference a null pointer.
    REQUIRE(shared_->metalResources() != nullptr);
    // KVT_RESOURCE_BUNDLE_DIR has to be defined by the build as the directory that contains the
    // bundle: a value of /out gives /out/KVTCoreResources.bundle. The finder is in place before
    // initialization completes, and Metal is marked active last.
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
  // Nothing here resets the count, so a test that wants the frames of one step compares the values
  // before and after it.
  int runs = 0;
};

class Delegate : public KVTMapRenderingDelegate {
 public:
  void mapCameraMovementWillStart(KVTMapRendering&, int type, uint64_t aggregated) override {
    // Both numbers are written in decimal, so type 2 with an aggregate of 5 gives "start 2 5". The
    // start, continue and end callbacks share one list, which makes their order testable.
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
    // A coordinate tap leaves tapped alone and an item tap leaves coordinate alone, so the test
    // can tell which callback ran. Both write radius.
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
  // Starts below zero so that a reported radius of 0 can be told from no tap at all.
  double radius = -2;
  void mapDidUpdateFocusedBuilding(KVTMapRendering&,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& building,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& from,
                                   const std::shared_ptr<KVTCoreIndoorLevel>&) override {
    const auto id = [](const std::shared_ptr<KVTCoreIndoorBuilding>& b) {
      return b == nullptr ? std::string("none") : std::to_string(b->indoorID().fprint);
    };
    // The callback passes the new building first, but the entry reads from old to new: entering a
    // building with fprint 7 from nowhere gives "none -> 7". The level is not recorded.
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
    // Sorts by placeholder ID and then by state, so expectations do not depend on the order of
    // delivery: (7, 1), (3, 2) is stored as (3, 2), (7, 1). Of the labels only the number is kept.
    std::sort(heard.placeholders.begin(), heard.placeholders.end());
    newLabels.push_back(std::move(heard));
  }
  std::vector<NewLabels> newLabels;
};

// Holds the main screen at scale 1 for its lifetime, so that one point is one pixel and sizes in
// tests can be read as either.
struct ScaleOne {
  ScaleOne() { platform::uikit::Screen::mainScreen().setScale(1); }
  ~ScaleOne() { platform::uikit::Screen::mainScreen().setScale(oldScale); }
  // Member initializers run before the constructor's body, so this reads the scale before it is
  // changed to 1.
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
    // Kept in a field so that the test can set the tile answers that the map reads while real
    // labels are being placed.
    return tiles = std::make_shared<Tiles>("tiles", log, true);
  }
  std::shared_ptr<KVTMyLocationEntityProvider> createMyLocationEntityProvider(bool) override {
    // No field keeps the dot, so only its log entries can be tested.
    return std::make_shared<MyLocation>("location", log, true);
  }
  Log* log;
  std::shared_ptr<Tiles> tiles;
};

// A 400 x 400 map at scale 1 on a virtual media clock, its providers recorded (by default),
// not yet in its window.
template <typename MakerType = Maker>
struct BasicMap {
  // The metal flag picks the kind of Cache, and through it the back end offered to the view. A
  // null clock or null parameters are passed on to the view as they are.
  explicit BasicMap(bool metal = false, std::shared_ptr<KVTTimingClock> timingClock = nullptr,
                    std::shared_ptr<KVTCoreClientParameters> clientParameters = nullptr)
      : cache(std::make_shared<Cache>(metal)) {
    // The view asks for a network monitor while it is being made, so the binding has to be there
    // before initWithFrame.
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API, monitor);
    // Must also come before the view is created, or its providers would come from the earlier
    // maker. That maker is saved for the destructor; nested maps therefore have to end in reverse
    // order.
    previousMaker = KVTSetVectorMapProviderMaker(maker);
    link->addToRunLoop();
    view = KVTVectorMapView::initWithFrame(
        {{0, 0}, {400, 400}}, nullptr, nullptr, nullptr, std::move(clientParameters), nullptr,
        cache, timingClock, nullptr, link, {}, nullptr, kKVTMapFlagMyLocationAvailable);
    REQUIRE(view != nullptr);
    view->setDelegate(delegate);
    // The window is shown without the view in it, which gives the test time to set provider
    // answers before show().
    window->makeKeyAndVisible();
  }
  ~BasicMap() {
    // The view leaves its window while the maker and the log still exist. The members are
    // destroyed only after this body.
    view->removeFromSuperview();
    KVTSetVectorMapProviderMaker(previousMaker);
  }
  // Puts the view on screen and waits for a Metal renderer, which is made off the main queue.
  void show() {
    window->addSubview(view);
    settle();
  }
  void settle() {
    // Runs the main loop instead of sleeping, so work posted to the main queue can finish. The
    // 20-second limit is measured on the steady clock, because the map's media clock is virtual.
    // If there is still no renderer afterwards, the REQUIRE below ends the test.
    platform::foundation::RunLoop::main()->runUntil([&] { return !view->isCreatingRenderer(); },
                                                    std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(20));
    REQUIRE(view->entityRenderer() != nullptr);
  }
  // Hands over the entries so far and leaves the log empty, so the next call returns only what
  // happened in between. The Log object stays where it is, which keeps the providers' pointers
  // valid.
  Log take() { return std::exchange(log, {}); }

  // The order of these members matters. Scale, clock and registry come first, so they are in force
  // while the link, window and view are made, and they are undone last.
  ScaleOne scale;
  platform::quartzcore::ScopedVirtualMediaClock clock;
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestNetworkMonitor> monitor = std::make_shared<KVTTestNetworkMonitor>();
  Log log;
  // Takes the address of log, which is declared above it and so is destroyed after it.
  std::shared_ptr<MakerType> maker = std::make_shared<MakerType>(&log);
  std::shared_ptr<KVTVectorMapProviderMaker> previousMaker;
  std::shared_ptr<Cache> cache;
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
  // Declared last and so released first, while the delegate, window, link and log still exist.
  std::shared_ptr<KVTVectorMapView> view;
};

using Map = BasicMap<>;

// A 100 x 100 map made by the base maker, with no services behind it.
struct RealMap {
  RealMap() { REQUIRE(view != nullptr); }
  // Restores the maker while the view is still alive, as the members are destroyed after this
  // body.
  ~RealMap() { KVTSetVectorMapProviderMaker(previous); }
  // The view and its tiles ask for a network monitor when they are made; nothing here goes over
  // the network.
  KVTScopedNetworkProvider network;
  ScaleOne scale;
  SRLScopedTestRegistry registry;
  // Passing null takes out any installed maker. This is done in a member initializer because it
  // has to happen before the view's initializer below, which runs ahead of the constructor's body.
  std::shared_ptr<KVTVectorMapProviderMaker> previous = KVTSetVectorMapProviderMaker(nullptr);
  std::shared_ptr<KVTDisplayLinkImpl> link = KVTDisplayLinkImpl::initWithScreen(
      &platform::uikit::Screen::mainScreen(), platform::foundation::Thread::mainThread());
  // No resource cache, services or delegate are passed and the flags are 0, unlike BasicMap, which
  // asks for my-location.
  std::shared_ptr<KVTVectorMapView> view =
      KVTVectorMapView::initWithFrame({{0, 0}, {100, 100}}, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, link, {}, nullptr, 0);
};

}  // namespace kvt_vector_map_view_test
