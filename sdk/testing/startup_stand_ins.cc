#include "sdk/testing/startup_stand_ins.h"

#include "platform_messages/zrc_object.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/api/values/KVTMapID.h"

#include <system_error>

// Metal is active only when both sides agree. With `metal` true and `offerMetal` false the cache
// records a request for Metal but runs as GL; with `metal` false it is GL whatever the test
// offers.
std::shared_ptr<KVTVectorMapSharedResourceCache>
KVTTestGPUProvider::makeSharedResourceCache(bool metal) {
  ++cachesMade;
  return std::make_shared<KVTTestSharedResourceCache>(metal, metal && offerMetal.load());
}

std::shared_ptr<KVTDisplayLink> KVTTestMapViewProvider::makeDisplayLink(
    platform::uikit::Screen* screen,
    std::shared_ptr<platform::foundation::Thread> renderingThread) {
  auto link = std::make_shared<KVTTestDisplayLink>(screen, std::move(renderingThread));
  platform::foundation::MutexLock lock(mutex_);
  // The list shares ownership, so a link stays inspectable after start-up has dropped it.
  displayLinks_.push_back(link);
  return link;
}

// Each call makes a fresh registry that the provider does not keep, so a test reaches it through
// whoever received it.
std::shared_ptr<KVTMapIDRegistry>
KVTTestMapViewProvider::makeMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters) {
  return std::make_shared<KVTTestMapIDRegistry>(std::move(clientParameters));
}

void KVTTestMapIDRegistry::setTier(const std::string& identifier, uint32_t tier) {
  platform::foundation::MutexLock lock(mutex_);
  tiers_[identifier] = tier;
}

void KVTTestMapIDRegistry::setStylingMapFactsTypes(const std::string& identifier,
                                                   std::set<int32_t> types) {
  platform::foundation::MutexLock lock(mutex_);
  // Lookup starts from `tiers_`, so without this entry a map ID with only styling types would look
  // undescribed. An existing tier stays: after `setTier("a", 2)` it is still 2.
  tiers_.try_emplace(identifier, 0);
  stylingTypes_[identifier] = std::move(types);
}

void KVTTestMapIDRegistry::setChangedMapIDs(std::vector<std::shared_ptr<const KVTMapID>> mapIDs) {
  platform::foundation::MutexLock lock(mutex_);
  changed_ = std::move(mapIDs);
}

// A colour alone does not describe the map ID: `parametersForMapID` still gives null until a tier
// or styling types are set.
void KVTTestMapIDRegistry::setBackgroundColor(const std::string& identifier, int32_t mapStyle,
                                              std::shared_ptr<platform::uikit::Color> color) {
  platform::foundation::MutexLock lock(mutex_);
  backgroundColors_[{identifier, mapStyle}] = std::move(color);
}

std::shared_ptr<platform::uikit::Color>
KVTTestMapIDRegistry::backgroundColorForMapID(const KVTMapID* mapID, int32_t mapType) const {
  if (mapID == nullptr) return nullptr;
  platform::foundation::MutexLock lock(mutex_);
  auto it = backgroundColors_.find({mapID->identifier(), mapType});
  return it != backgroundColors_.end() ? it->second : nullptr;
}

namespace kvt_startup_stand_ins {

// Parameters that carry a tier and the map-facts types enabled for styling.
class TierParameters final : public KVTMapIDParameters {
 public:
  // Holds its own constant copies, so it can be read without the registry's lock, and later setter
  // calls don't change parameters already handed out.
  TierParameters(uint32_t tier, std::set<int32_t> stylingTypes)
      : tier_(tier), stylingTypes_(std::move(stylingTypes)) {}
  uint32_t tier() const override { return tier_; }
  // Null even when the registry has a colour; that one is reached through
  // `backgroundColorForMapID`.
  std::shared_ptr<platform::uikit::Color> backgroundColorForMapVariant(int32_t) const override {
    return nullptr;
  }
  bool includesMapVariant(int32_t) const override { return false; }
  bool hasMapFactsType(int32_t type) const override { return stylingTypes_.contains(type); }
  bool hasDatasetID(const std::string&) const override { return false; }
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const override { return nullptr; }
  ZRCRef<WZRPCloudStylingMetadata>
  cloudStylingMetadataForActiveVersatileMapStyle(int32_t) const override {
    return nullptr;
  }

 private:
  const uint32_t tier_;
  const std::set<int32_t> stylingTypes_;
};

}  // namespace kvt_startup_stand_ins

std::shared_ptr<const KVTMapIDParameters>
KVTTestMapIDRegistry::parametersForMapID(const KVTMapID* mapID) const {
  if (mapID == nullptr) return nullptr;
  platform::foundation::MutexLock lock(mutex_);
  auto it = tiers_.find(mapID->identifier());
  if (it == tiers_.end()) return nullptr;
  auto styling = stylingTypes_.find(mapID->identifier());
  return std::make_shared<const kvt_startup_stand_ins::TierParameters>(
      it->second, styling != stylingTypes_.end() ? styling->second : std::set<int32_t>{});
}

// The parameters are ignored and the list is not used up: repeated calls report the same map IDs
// until a test replaces them.
std::vector<std::shared_ptr<const KVTMapID>>
KVTTestMapIDRegistry::changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters*) {
  platform::foundation::MutexLock lock(mutex_);
  return changed_;
}

std::shared_ptr<KVTMyLocationProvider> KVTTestMapViewProvider::makeMyLocationProvider() {
  return std::make_shared<KVTTestMyLocationProvider>();
}

std::vector<std::shared_ptr<KVTTestDisplayLink>> KVTTestMapViewProvider::displayLinks() const {
  platform::foundation::MutexLock lock(mutex_);
  return displayLinks_;
}

// Counts first, so the handler already sees the new value. The check matters because calling an
// empty `std::function` throws.
void KVTTestServerResourceManager::startWithCompletionHandler(std::function<void()> handler) {
  ++starts;
  if (handler) handler();
}

std::filesystem::path KVTTestCacheStorageDescriptor::storeDirectory() const {
  return directory_ / ("KVTCacheStorage-" + name_);
}

// Counts calls, not removals. Through the error code a missing directory or a failed removal
// passes without an exception, and the parent storage directory stays.
void KVTTestCacheStorageDescriptor::deleteStoreFiles() {
  ++deletions;
  std::error_code ec;
  std::filesystem::remove_all(storeDirectory(), ec);
}

// Only counts the request; the registrar's cache storage descriptors are not told to delete
// anything.
void KVTTestTileServiceRegistrar::deleteAllCachesWithCompletionHandler(
    std::function<void()> handler) {
  ++cacheDeletions;
  if (handler) handler();
}

// Each setter returns the provider it replaces, which is kept for the destructor.
KVTScopedStartupProviders::KVTScopedStartupProviders()
    : previousGPU_(KVTSetGPUProvider(gpu_)), previousMapView_(KVTSetMapViewProvider(mapView_)),
      previousPanorama_(KVTSetPanoramaProvider(panorama_)) {}

// Nested scopes must end in reverse order, or an outer scope's providers would be put back after
// that scope has ended.
KVTScopedStartupProviders::~KVTScopedStartupProviders() {
  KVTSetGPUProvider(previousGPU_);
  KVTSetMapViewProvider(previousMapView_);
  KVTSetPanoramaProvider(previousPanorama_);
}
