/*
 * Replaces the tiles provider's surroundings with objects that the test sets up and inspects
 * through public fields. Registry makes services on demand and hands each its one clock, so a step
 * of virtual time reaches them all. Overlay hands out the tiles the test put in it, and each Tile
 * then counts its adds, removals, transforms and updates. Observer has a serial queue of its own,
 * to be drained before its records are read.
 */
#pragma once

// Stand-ins for the tiles provider's tests and benchmark: a tile service registry that makes a
// paint test service per type, a map with a chosen screen scale, a recording tile observer, an
// indoor state, render tiles that count their calls, and an overlay whose tiles, missing
// coordinates and fallbacks the test sets.

#include "Vector/styling/KVTRenderTile.h"
#include "Vector/tiles_provider/KVTTilesEntityProvider.h"
#include "Vector/tiles_provider/KVTTilesProviderMap.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/device.h"
#include "renderer/vector/mutable_state.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvt_tiles_provider_testing {

// The clock is null until set. Registry sets it on the services it makes; one built directly needs
// a clock before its timingClock() is of use.
class ClockedPaintService : public KVTTestPaintTileService {
 public:
  std::shared_ptr<KVTTestTimingClock> clock;
  bool requestsInFlight = false;
  std::shared_ptr<KVTTimingClock> timingClock() const override { return clock; }
  bool hasRequestsInFlight() const override { return requestsInFlight; }
};

class Registry : public KVTTileServiceRegistry {
 public:
  // Shared by every service made here. Replacing this pointer later reaches only services made
  // afterwards, as the earlier ones keep the clock they were given.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::map<const KVTTileType*, std::shared_ptr<ClockedPaintService>> services;

  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* type) override {
    return service(type);
  }
  std::shared_ptr<ClockedPaintService> service(const KVTTileType* type) {
    // A type seen for the first time gets a null entry, and the reference lets the new service be
    // written into that same slot. Asking twice with one type pointer therefore gives one service,
    // so a test can set it up before the provider asks for it. Keys are addresses: two equal type
    // objects would get two services.
    auto& s = services[type];
    if (s == nullptr) {
      s = std::make_shared<ClockedPaintService>();
      s->type = type;
      s->clock = clock;
    }
    return s;
  }
  uint64_t cacheSpaceAvailable() const override { return 0; }
  // Stays empty even after services have been made, so code that walks the active services finds
  // none.
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override { return {}; }
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  // Runs the handler before returning, with nothing invalidated. An empty handler would throw
  // std::bad_function_call.
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override { h(); }
};

class Map : public KVTTilesProviderMap {
 public:
  explicit Map(double scale = 1) {
    // Only the scale varies; the 390 by 844 phone display is fixed.
    const platform::uikit::Screen display({390, 844}, scale,
                                          platform::uikit::UserInterfaceIdiom::kPhone);
    screen = KVTScreenInfo::initWithUIScreen(display);
  }
  std::shared_ptr<KVTScreenInfo> screen;
  int stabilitySignals = 0;
  int hadAllTilesCalls = 0;
  int copyrightUpdates = 0;
  std::set<std::string> copyrights;

  std::shared_ptr<platform::foundation::Thread> renderingThread() const override { return nullptr; }
  std::shared_ptr<KVTTilesProviderMapDelegate> delegate() const override { return nullptr; }
  std::shared_ptr<KVTScreenInfo> screenInfo() const override { return screen; }
  void lastUpdateHadAllTiles() override { ++hadAllTilesCalls; }
  void signalDelegateIfMapStabilityChanged() override { ++stabilitySignals; }
  // Keeps just the latest set, so an empty one clears it; the counter tells that apart from no
  // update at all. The second set and the number are dropped.
  void didUpdateVisibleCopyrights(const std::set<std::string>& c, const std::set<std::string>&,
                                  int32_t) override {
    ++copyrightUpdates;
    copyrights = c;
  }
  void setLastStableGeometrySnapshot(std::shared_ptr<KVTGeometrySnapshot>) override {}
};

class Observer : public KVTTileObserver {
 public:
  explicit Observer(const KVTTileType* type, bool onlyBase = true)
      : type_(type), onlyBase_(onlyBase) {}
  struct Call {
    KVTTileCoordsSet added, removed;
  };
  // Written on the observer's queue, read by the test after draining it.
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<const KVTTileType*> switches;
  int removedCalls = 0;
  std::shared_ptr<platform::dispatch::Queue> queue =
      platform::dispatch::Queue::createSerial("kvt.test.TileObserver");

  void viewportTilesAdded(const KVTTileCoordsSet& added, const KVTTileCoordsSet& removed,
                          const KVTTileType*, const kvtcore::model::WrappedFrustum2D&) override {
    std::lock_guard<std::mutex> lock(mutex);
    // One entry per call, so grouping stays visible: two calls adding one tile each give two
    // entries, not one entry of two.
    calls.push_back({added, removed});
  }
  void didSwitchToBaseTileType(const KVTTileType* type) override { switches.push_back(type); }
  void didRemoveTileObserver() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++removedCalls;
  }
  std::shared_ptr<platform::dispatch::Queue> dispatchQueue() const override { return queue; }
  bool onlyWantsBaseTiles() const override { return onlyBase_; }
  const KVTTileType* tileTypeHandled() const override { return type_; }
  // The queue is serial, so this empty block runs only after the blocks queued before it. Work
  // queued later is not covered; drain again after each step that may notify the observer.
  void drain() {
    queue->sync([] {});
  }

 private:
  const KVTTileType* type_;
  const bool onlyBase_;
};

class IndoorState : public KVTIndoorState {
 public:
  // Adopting takes over the reference the new object starts with; retaining as well would leave a
  // count that nothing releases. mutationState() hands out this same object, so a change made
  // through the field is seen by holders of an earlier result.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> state{
      new kvtcore::vector::MutableState(), kvtcore::KVTx_base::kAdoptReference};
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> mutationState() const override {
    return state;
  }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> visibleLevels() const override { return {}; }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>>
  visibleLevelsThatAreDefault(bool) const override {
    return {};
  }
};

// A render tile that counts what the behaviour does to it.
class Tile : public KVTRenderTile {
 public:
  explicit Tile(KVTTileCoordsPtr c, bool labels = false) : labels_(labels) {
    setCoords(std::move(c));
  }
  // animatedAdds is a part of adds, not a separate tally: one plain and one animated add give adds
  // 2 and animatedAdds 1.
  int adds = 0, animatedAdds = 0, removes = 0, transforms = 0, updates = 0;
  // Identity until the first applyTransform(), so check transforms to tell a received identity
  // from none received.
  kvtcore::math::Matrix4f lastTransform = kvtcore::math::Matrix4f::Identity();
  std::vector<std::string> copyrightList;
  int32_t year = -1;
  std::shared_ptr<KVTTileExpirationState> expiration;

  void buildEntitiesWithEntityResources(const std::shared_ptr<KVTEntityResources>&,
                                        const std::shared_ptr<KVTServerResourceManager>&) override {
  }
  void addToRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                     bool animate) override {
    ++adds;
    animatedAdds += animate ? 1 : 0;
    // The tile is marked as displayed from its first add; removeFromRenderer() does not undo this.
    setHasBeenDisplayed(true);
  }
  void removeFromRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                          bool) override {
    ++removes;
  }
  void applyTransform(const kvtcore::math::Matrix4f& t, const kvtcore::vector::Camera*) override {
    ++transforms;
    lastTransform = t;
  }
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                              const kvtcore::vector::Camera*, bool, bool) override {
    ++updates;
    return 0;
  }
  bool isEmpty() const override { return false; }
  bool isTileStoreTile() const override { return false; }
  bool contributesLabels() const override { return labels_; }
  int32_t indoorFilterOption() const override { return 0; }
  const KVTTileType* sourceTileType() const override { return nullptr; }
  int32_t sourceTileDataVersion() const override { return 0; }
  std::vector<std::string> copyrights() const override { return copyrightList; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return year; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override { return expiration; }
  std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> mapsMetadataContainers() const override {
    return metadata;
  }
  bool hasMapsMetadataContainers() const override { return !metadata.empty(); }
  std::vector<ZRCRef<KVTx_LQVCMapsMetadataContainer>> metadata;

 private:
  const bool labels_;
};

// An overlay whose answers the test sets; one-to-one zoom tables.
class Overlay : public KVTTileOverlay {
 public:
  // Without a generator, one that follows the camera's zoom and needs no client parameters.
  static std::shared_ptr<Overlay> make(std::shared_ptr<KVTTileService> service,
                                       std::shared_ptr<KVTTileCoordsGenerator> generator = {}) {
    return std::make_shared<Overlay>(std::move(service), std::move(generator));
  }
  // Public because std::make_shared calls it from outside the class. The null test runs before the
  // move, so a given generator is handed on whole.
  Overlay(std::shared_ptr<KVTTileService> service,
          std::shared_ptr<KVTTileCoordsGenerator> generator)
      : KVTTileOverlay(Private{}, "test", std::move(service),
                       generator != nullptr
                           ? std::move(generator)
                           : KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr),
                       nullptr, nullptr, nullptr, nullptr, true) {}

  std::vector<KVTRenderTilePtr> tiles;
  std::vector<KVTTileCoordsPtr> missing;
  std::map<std::string, KVTRenderTilePtr> best;  // by coordinates' description
  std::vector<std::vector<KVTTileCoordsPtr>> prefetches;
  int asked = 0;
  bool expectingReloads = false;

  void didCreateRenderer(kvtcore::renderer::EntityRenderer*,
                         std::shared_ptr<KVTEntityResources>) override {}
  void willDestroyRenderer(kvtcore::renderer::EntityRenderer*) override {}
  void collectLabelSources(kvtcore::vector::LabelSourceSet*) override {}
  std::shared_ptr<std::vector<KVTRenderTilePtr>>
  tilesForCamera(const kvtcore::vector::Camera&, bool,
                 std::vector<KVTTileCoordsPtr>* out) override {
    ++asked;
    // Appended, so entries already in the list stay: one there and two in missing make three. The
    // list must not be null.
    out->insert(out->end(), missing.begin(), missing.end());
    // A fresh list per call: the caller may reorder or trim it without touching the field, while
    // the tiles themselves are shared.
    return std::make_shared<std::vector<KVTRenderTilePtr>>(tiles);
  }
  KVTRenderTilePtr bestTileForCoords(const KVTTileCoordsPtr& coords, int32_t) override {
    // Matching by text lets a different coordinates object find the tile, as long as both describe
    // themselves alike. Without an entry the answer is null, meaning no fallback.
    auto it = best.find(coords->description());
    return it == best.end() ? nullptr : it->second;
  }
  void prefetchTiles(const std::vector<KVTTileCoordsPtr>& coords) override {
    // One entry per call, even for an empty list, so the number of prefetch requests can be
    // checked too.
    prefetches.push_back(coords);
  }
  bool isExpectingTileReloads() override { return expectingReloads; }
  // Makes a still camera's state trackers see a change.
  void touch() { overlayState()->mutate_state(); }
};

}  // namespace kvt_tiles_provider_testing
