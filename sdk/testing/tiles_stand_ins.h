/*
 * Gives tests a tile provider that hands out recording objects instead of working ones.
 * Expirations and quad trees carry a fixed record of how they were made, and copies point back to
 * their source, so a test can walk from the object it ends up with to the first one built. Code
 * under test sees these objects through the base interfaces; a test reads `record`, `merges()` and
 * `tileKey()` on the concrete types. The scoped installer has to exist before that code asks for a
 * provider.
 */
#pragma once

// Stand-ins for the tile services' objects, for tests of the client parameters that rebuild
// them: each records which maker built it, from what, and which object it was copied from.
// A test installs `KVTScopedTilesProvider`.
//
// Threads: the records are fixed at creation, except a quad tree's flag (atomic) and a style
// lookup's merges (locked).

#include "platform/foundation/mutex.h"
// The records hold these messages by value.
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/interfaces/tiles.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Copying leaves this table as it was, so a test can compare a copy with its source. Instances
// must be owned by a `shared_ptr`, because merging uses `shared_from_this`.
class KVTTestTileTypeExpirations final : public KVTTileTypeExpirations {
 public:
  // The maker or copy operation that built the table ("expirationsWithVectorMapsParametersProto",
  // "copyWithPaintRequestTemplates", ...), its argument, and the table copied.
  struct Record {
    std::string builtBy{};
    ZRCRef<KVTx_RNVVectorMapsParametersProto> vectorMapsParameters{};
    ZRCRef<ZRCObjectArray> paintRequestTemplates{};
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> expirations{};
    // A strong reference: the source, and whatever it was copied from in turn, lives as long as
    // this copy, so the chain can be followed after the code under test has dropped the earlier
    // tables.
    std::shared_ptr<const KVTTestTileTypeExpirations> copiedFrom{};
  };
  explicit KVTTestTileTypeExpirations(Record record) : record(std::move(record)) {}

  std::shared_ptr<KVTTileTypeExpirations>
  copyWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const override;
  std::shared_ptr<KVTTileTypeExpirations>
  copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const override;
  std::shared_ptr<KVTTileTypeExpirations>
  copyWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const override;
  // Nothing expires.
  int64_t expirationPeriodMSForTileType(const KVTTileType&) const override { return -1; }
  int64_t perTileExpirationPeriodMSForTileType(const KVTTileType&) const override { return -1; }
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsMergingExpirations(const std::shared_ptr<KVTTileTypeExpirations>&) const override {
    // Returns this same table and ignores the other one, so a merge leaves no trace in the record.
    // The method is const but must return a non-const pointer, hence the cast.
    return std::const_pointer_cast<KVTTestTileTypeExpirations>(
        std::static_pointer_cast<const KVTTestTileTypeExpirations>(shared_from_this()));
  }

  const Record record;
};

class KVTTestZoomTableQuadTree final : public KVTZoomTableQuadTree {
 public:
  struct Record {
    std::string builtBy{};
    ZRCRef<KVTx_RNVTileZoomProgressionProto> zoomProgression{};
    ZRCRef<ZRCObjectArray> paintTemplates{};
    // The source's flag can still change after the copy, so reading it through this pointer gives
    // its present value, not the one it had when copied.
    std::shared_ptr<const KVTTestZoomTableQuadTree> copiedFrom{};
  };
  // The flag is passed beside the record because it can change later; the setter does not touch
  // `record`.
  KVTTestZoomTableQuadTree(Record record, bool usePaintZoomTableForAllTypes)
      : record(std::move(record)), usePaintZoomTableForAllTypes_(usePaintZoomTableForAllTypes) {}

  std::shared_ptr<KVTZoomTableQuadTree>
  copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const override;
  void setUsePaintZoomTableForAllTypes(bool use) override { usePaintZoomTableForAllTypes_ = use; }
  bool usePaintZoomTableForAllTypes() const override { return usePaintZoomTableForAllTypes_; }
  bool isBaseZoomTableComplete() const override { return false; }
  // No tables: every question gets "none".
  std::shared_ptr<const KVTZoomTable> zoomTableForCenterPoint(const KVTPoint2D&,
                                                              const KVTTileType&) override {
    return nullptr;
  }
  std::shared_ptr<const KVTZoomTable> zoomTableForCenterOfTileCoords(const KVTTileCoords*,
                                                                     const KVTTileType&) override {
    return nullptr;
  }
  int32_t nextMultiZoomForCenterOfTileCoords(const KVTTileCoords&, const KVTTileType&) override {
    return 21;
  }
  int32_t maxTileZoomForTileCoords(const KVTTileCoords&, const KVTTileType&) override {
    return -1;
  }

  const Record record;

 private:
  // Atomic because the setter and getter take no lock. No other field has to change together with
  // it.
  std::atomic<bool> usePaintZoomTableForAllTypes_;
};

class KVTTestCustomStyleLookup final : public KVTCustomStyleLookup {
 public:
  // The two arguments of one merge call, kept together so a test can check which map ID settings
  // came with which paint config.
  struct Merge {
    ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig;
    ZRCRef<ZRCObjectDictionary> mapIdConfig;
  };
  void mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                        ZRCRef<ZRCObjectDictionary> mapIdConfig) override;
  // Holds no styles: it only records merges.
  std::shared_ptr<KVTCustomStyle> customStyleForMapID(const std::string&,
                                                      const KVTTileType&) const override {
    return nullptr;
  }
  std::vector<std::string> keyEnumerator() const override { return {}; }
  std::optional<StyleMapping> objectForKeyedSubscript(const std::string&) const override {
    return std::nullopt;
  }
  // Returns a copy, so a test can go through the list without holding the lock while other threads
  // go on merging.
  std::vector<Merge> merges() const;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::vector<Merge> merges_ GUARDED_BY(mutex_);
};

class KVTTestTilesProvider final : public KVTTilesProvider {
 public:
  std::shared_ptr<KVTTileTypeExpirations> expirationsWithVectorMapsParametersProto(
      ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) override;
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) override;
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) override;
  std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                             bool usePaintZoomTableForAllTypes) override;
  // Null while `refuseZoomProgressions` is set, as for a progression that cannot be used.
  std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes) override;
  std::shared_ptr<KVTCustomStyleLookup> makeCustomStyleLookup() override;
  std::shared_ptr<KVTCacheStorageDescriptor>
  makeCacheStorageDescriptor(std::string name,
                             std::shared_ptr<platform::foundation::Object> modelBundle,
                             std::optional<std::string> modelName, std::filesystem::path directory,
                             std::function<void()> resetHandler) override;
  // `fetcherMaker`'s fetcher when a test set it (before the services are made), else a
  // stand-in that fetches nothing.
  std::shared_ptr<KVTTileFetcher> makeTileFetcher(int32_t requestMax) override;
  // A plain function object with no lock, which is why it has to be set before another thread can
  // ask for a fetcher.
  std::function<std::shared_ptr<KVTTileFetcher>(int32_t requestMax)> fetcherMaker;
  std::shared_ptr<KVTTileServiceRegistrar>
  makeTileServiceRegistrar(std::shared_ptr<KVTSessionFetcherService> fetcherService,
                           std::shared_ptr<KVTDASHConnection> connection,
                           std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
                           std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
                           std::shared_ptr<KVTTimingClock> timingClock,
                           std::shared_ptr<platform::foundation::Object> offlineTileDataCache,
                           std::shared_ptr<KVTMapIDRegistry> mapIDRegistry) override;
  // The key is raw bytes with a length and need not end in a zero, so the length must be carried
  // along with the pointer.
  void loadTileKey(const uint8_t* key, size_t length) override;
  std::shared_ptr<KVTCoreServerResourceManager>
  makeServerResourceManager(std::shared_ptr<KVTDASHConnection> connection,
                            std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                            std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                            int64_t capacity, int64_t diskCapacity) override;

  // The last tile key installed.
  std::string tileKey() const;

  // Atomic so a test can switch refusal on and off while another thread is making quad trees.
  std::atomic<bool> refuseZoomProgressions{false};

 private:
  mutable platform::foundation::Mutex mutex_;
  std::string tileKey_ GUARDED_BY(mutex_);
};

// Installs a `KVTTestTilesProvider` for its lifetime, then the previous provider again.
class KVTScopedTilesProvider {
 public:
  // Scopes may nest but must end in reverse order. With A then B, B remembers A's provider; if A
  // ended first, the original would come back, and B's end would then install A's provider again.
  KVTScopedTilesProvider();
  ~KVTScopedTilesProvider();
  // A copy would restore the previous provider a second time when it ended, perhaps over one
  // installed since.
  KVTScopedTilesProvider(const KVTScopedTilesProvider&) = delete;
  KVTScopedTilesProvider& operator=(const KVTScopedTilesProvider&) = delete;

  // The reference is good while this scope lives; code that holds its own shared pointer to the
  // provider can keep it alive longer.
  KVTTestTilesProvider& provider() { return *provider_; }

 private:
  const std::shared_ptr<KVTTestTilesProvider> provider_ = std::make_shared<KVTTestTilesProvider>();
  std::shared_ptr<KVTTilesProvider> previous_;
};
