/*
 * Supplies fixed answers in place of real tiles and a real service. What a test can vary goes in
 * through the constructors of the vector tile and the service; the render tile takes nothing and
 * is varied by overriding. Getters that return references refer to members, so those references
 * are valid only while the object lives.
 */
#pragma once

// Stand-ins for the tests and the benchmark of the tile overlays: a vector tile with nothing in
// it but what the overlays read, a vector render tile that draws nothing, and a tile service
// whose every member but the two requests does nothing. Each is meant to be derived from where
// a test needs more.

#include "Vector/base/KVTVectorTile.h"
#include "Vector/styling/KVTRenderTile.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileService.h"

#include <memory>
#include <string>
#include <vector>

namespace kvt_overlay_testing {

class EmptyVectorTile final : public KVTVectorTile {
 public:
  // The defaults give a tile without global styles at epoch 1; EmptyVectorTile(true, 7) reports
  // global styles and epoch 7.
  explicit EmptyVectorTile(bool global = false, int32_t epoch = 1)
      : global_(global), epoch_(epoch) {}
  bool usesGlobalStyles() const override { return global_; }
  int32_t majorEpoch() const override { return epoch_; }
  // Refers to a pointer that is never set, so callers get a null table and must test it before
  // use.
  const std::shared_ptr<KVTStyleTableInternals>& embeddedStyleTable() const override {
    return table_;
  }
  const std::vector<KVTFeature>& features() const override { return features_; }
  const KVTTileType* tileType() const override { return nullptr; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override { return factory_; }

 private:
  const bool global_;
  const int32_t epoch_;
  std::shared_ptr<KVTStyleTableInternals> table_;
  std::vector<KVTFeature> features_;
  KVTLabelCandidatesFactory factory_;
};

class InertRenderTile : public KVTVectorRenderTile {
 public:
  // Ignores both arguments, so a test can pass null resources and needs no graphics context to
  // build this tile.
  void buildEntitiesWithEntityResources(const std::shared_ptr<KVTEntityResources>&,
                                        const std::shared_ptr<KVTServerResourceManager>&) override {}
  void addToRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                     bool) override {}
  void removeFromRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                          bool) override {}
  void applyTransform(const kvtcore::math::Matrix4f&, const kvtcore::vector::Camera*) override {}
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                              const kvtcore::vector::Camera*, bool, bool) override {
    return 0;
  }
  // Says it is not empty although it draws nothing, so that code which skips empty tiles still
  // handles this one.
  bool isEmpty() const override { return false; }
  bool isTileStoreTile() const override { return false; }
  // Claims to contribute labels, while getFeaturesForFeatureType returns an empty list for
  // whatever type is asked.
  bool contributesLabels() const override { return true; }
  int32_t indoorFilterOption() const override { return 1; }
  const KVTTileType* sourceTileType() const override { return nullptr; }
  int32_t sourceTileDataVersion() const override { return 0; }
  std::vector<std::string> copyrights() const override { return {}; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return 0; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override { return nullptr; }
  bool usesGlobalStyles() const override { return false; }
  const KVTStyleTableProtocol* styleTableProtocol() const override { return nullptr; }
  std::vector<std::shared_ptr<KVTModelFeature>>
  getFeaturesForFeatureType(uint32_t) const override {
    return {};
  }
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const override {
    return annotations_;
  }

 private:
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> annotations_;
};

class InertTileService : public KVTTileService {
 public:
  // The type is kept as a raw pointer and must outlive the service; the clock is shared and stays
  // alive with it.
  InertTileService(std::string name, const KVTTileType* type,
                   std::shared_ptr<KVTTimingClock> clock)
      : name_(std::move(name)), type_(type), clock_(std::move(clock)) {}
  // Drops the callback without calling it, so a test that waits for a prefetch to finish must
  // override this.
  void prefetchTile(const KVTTileCoordsPtr&, int32_t, KVTTileCallbackTarget,
                    KVTTileCallback) override {}
  void removeTile(const KVTTileCoordsPtr&) override {}
  void cancelCallback(const void*) override {}
  void reserveSetInDataCache(const KVTTileCoordsSet&, const void*) override {}
  void cancelDataCacheReservationForClient(const void*) override {}
  void deleteTileCaches() override {}
  void toggleNetworkFetchingForTesting(bool) override {}
  // The one no-op here that still reports back: it runs the handler before returning, so a caller
  // waiting for it can go on. The handler must not be empty.
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> h) override { h(); }
  std::shared_ptr<KVTTimingClock> timingClock() const override { return clock_; }
  std::shared_ptr<KVTTileTypeExpirations> expirations() const override { return nullptr; }
  int32_t dataVersion() const override { return 0; }
  // Differs from EmptyVectorTile's default epoch of 1, so a test that compares tile and service
  // epochs has to make them agree itself.
  int32_t majorEpoch() const override { return 0; }
  std::string name() const override { return name_; }
  const KVTTileType* serverTileType() const override { return type_; }

 private:
  const std::string name_;
  const KVTTileType* const type_;
  const std::shared_ptr<KVTTimingClock> clock_;
};

}  // namespace kvt_overlay_testing
