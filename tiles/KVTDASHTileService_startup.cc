// The DASH tile service's start-up and parameter changes: the tile data caches started and
// their stored data version, epoch, locale, legal country and server schema version checked, the
// request queue started, and the paint request template and caches kept up with new client
// parameters. Requests and caches are in KVTDASHTileService.cc, batching and replies in
// KVTDASHTileService_batching.cc.

#include "tiles/KVTDASHTileService.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTPaintExperiments.h"
#include "tiles/KVTStubTileDataCache.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTileExpirationState.h"
#include "tiles/KVTTileMemCache.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileDecoding.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <chrono>
#include <exception>
#include <utility>

using platform::foundation::MutexLock;

namespace kvt_dash_tile_service {

// Keys of the properties kept with the tile data cache. Start-up loads the first two into
// dataVersion_ and majorEpoch_; the other three are compared with the current values, and a
// mismatch drops cached tiles. Renaming one of those three makes the old value read as absent,
// which the checks treat as a first run: tiles stay and the new value is written.
constexpr char kTileDataVersionKey[] = "TileDataVersion";
constexpr char kPaintMajorEpochKey[] = "PaintMajorEpoch";
constexpr char kLocaleKey[] = "OrbanoLocale";
constexpr char kLegalCountryKey[] = "OrbanoLegalCountry";
constexpr char kServerSchemaVersionKey[] = "ServerSchemaVersion";
// Parameter groups (RNVParameterGroupProto_Type).
constexpr int32_t kVectorMapsGroup = 8;
constexpr int32_t kTileTypeExpirationGroup = 28;
constexpr int32_t kPaintParametersGroup = 37;

// Gives nothing for a missing property, one that holds no plain value, or a value that is not an
// integer, so callers handle all three as "not stored". Signed and unsigned storage are both
// accepted.
std::optional<int64_t> IntegerProperty(const std::optional<KVTCachePropertyValue>& value) {
  if (!value) return std::nullopt;
  const auto* v = std::get_if<platform::foundation::Value>(&*value);
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->getIf<int64_t>()) return *i;
  if (const auto* u = v->getIf<uint64_t>()) return static_cast<int64_t>(*u);
  return std::nullopt;
}

std::optional<std::string> StringProperty(const std::optional<KVTCachePropertyValue>& value) {
  if (!value) return std::nullopt;
  const auto* v = std::get_if<platform::foundation::Value>(&*value);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = v->getIf<std::string>()) return *s;
  return std::nullopt;
}

// Picks the first template whose tile type equals the type's paint tile type. A paint tile type of
// 0 means there is none to look for, and null also covers missing parameters or no template
// response.
ZRCRef<KVTx_LQVPaintRequestTemplate>
ExtractPaintRequestTemplate(const KVTTileType& type, KVTCoreClientParameters* parameters) {
  if (type.paintTileType() == 0 || parameters == nullptr) return nullptr;
  const auto paint = parameters->paintParameters();
  if (paint == nullptr || !paint->hasTemplateResponse()) return nullptr;
  const ZRCObjectArray* templates = paint->templateResponse()->paintRequestTemplateArray();
  for (uint64_t i = 0; templates != nullptr && i < templates->count(); ++i) {
    auto* candidate = dynamic_cast<KVTx_LQVPaintRequestTemplate*>(templates->objectAtIndex(i));
    if (candidate != nullptr &&
        static_cast<uint32_t>(candidate->tileType()) == type.paintTileType()) {
      // Takes a reference of its own, so the result does not depend on the parameters object
      // staying alive.
      return ZRCRef<KVTx_LQVPaintRequestTemplate>::retain(candidate);
    }
  }
  return nullptr;
}

}  // namespace kvt_dash_tile_service

namespace kds = kvt_dash_tile_service;

// ----- start-up

void KVTDASHTileService::startupTileDataCaches() {
  // Has to come before the caches report in: in direct-to-paint mode the end of start-up looks at
  // templatePaintRequest_ to decide whether the request queue may run.
  updateTemplatePaintRequest();
  std::weak_ptr<KVTDASHTileService> weak = self();
  // The waits are nested, so start-up completes only after both the tile data cache and the
  // offline cache have started. The callbacks hold the service weakly; if it is gone by then,
  // start-up simply stops.
  tileDataCache_->runWhenStarted([weak] {
    auto strong = weak.lock();
    if (strong == nullptr) return;
    std::shared_ptr<KVTOfflineTileDataCache> offline;
    {
      // Only the pointer is copied under the lock, so the offline cache's callback is not
      // registered or run with offlineMutex_ held.
      MutexLock lock(strong->offlineMutex_);
      offline = strong->offlineTileDataCache_;
    }
    offline->runWhenStarted([weak] {
      auto again = weak.lock();
      if (again == nullptr) return;
      std::string locale;
      if (again->connection_ != nullptr) {
        if (auto description = again->connection_->clientDescription()) {
          locale = description->firstLanguage();
        }
      }
      // The connection answers its client state's legal country.
      again->internalCompleteTileDataCacheStartupWithLocale(locale, again->legalCountry());
    });
  });
}

// Order matters here: the stored version and epoch are loaded, then the three checks that may drop
// cached tiles run, and only then can the request queue start.
void KVTDASHTileService::internalCompleteTileDataCacheStartupWithLocale(
    const std::string& locale, const std::optional<std::string>& legalCountry) {
  {
    MutexLock lock(mutex_);
    // Set before the schema check below, which returns at once while this flag is false.
    hasCacheInitFinished_ = true;
    if (auto version =
            kds::IntegerProperty(tileDataCache_->propertyForKey(kds::kTileDataVersionKey))) {
      // Keeps the low 32 bits of the stored number: 777 stays 777, while 4294967295 becomes -1.
      dataVersion_ = static_cast<int32_t>(static_cast<uint32_t>(*version));
    }
    if (auto epoch =
            kds::IntegerProperty(tileDataCache_->propertyForKey(kds::kPaintMajorEpochKey))) {
      majorEpoch_ = static_cast<int32_t>(static_cast<uint32_t>(*epoch));
    }
  }
  updateLocale(locale);
  updateLegalCountry(legalCountry);
  verifyDiskCacheServerSchemaVersion();
  completeTileDataCacheStartup();
  {
    MutexLock lock(mutex_);
    // startRequestQueue does nothing until this is set. In direct-to-paint mode without a template
    // the queue stays suspended here, and clientParametersNotification starts it once a template
    // has arrived.
    initializationComplete_ = true;
    if (!inDirectToPaintMode() || templatePaintRequest_ != nullptr) startRequestQueue();
  }
  if (KVTx_ZJCSIsTesting()) {
    std::weak_ptr<KVTDASHTileService> weak = self();
    platform::dispatch::Queue::main()->async([weak] {
      if (auto strong = weak.lock()) {
        platform::foundation::NotificationCenter::defaultCenter()->postNotification(
            kKVTTileServiceCacheWasInitialized, strong);
      }
    });
  }
}

// Both callers in this file hold mutex_, which guards the two flags. Early calls are ignored, and
// startQueueStarted_ keeps the queue from being resumed twice.
void KVTDASHTileService::startRequestQueue() {
  if (!initializationComplete_ || startQueueStarted_) return;
  startQueueStarted_ = true;
  startQueue_->resume();
}

ZRCRef<KVTx_LQVPaintRequestTemplate> KVTDASHTileService::extractPaintRequestTemplate() {
  return kds::ExtractPaintRequestTemplate(*tileType_, clientParameters_.get());
}

void KVTDASHTileService::updateTemplatePaintRequest() {
  auto paintTemplate = extractPaintRequestTemplate();
  MutexLock lock(mutex_);
  // A missing template, or a batch size that is unset, zero or negative, leaves the default. Under
  // tests the result is 1 whatever the template says, so every request travels in its own batch.
  uint64_t batchSize = kDefaultMaxRequestsPerBatch;
  if (paintTemplate != nullptr && paintTemplate->hasRequestBatchSize() &&
      paintTemplate->requestBatchSize() > 0) {
    batchSize = static_cast<uint64_t>(paintTemplate->requestBatchSize());
  }
  maxRequestsPerBatch_ = KVTx_ZJCSIsTesting() ? 1 : batchSize;
  // Without a new paint request the earlier one is kept, whereas the batch size and the dark
  // launch flag are recomputed on every call.
  if (paintTemplate != nullptr && paintTemplate->hasPaintRequest()) {
    templatePaintRequest_ = ZRCRef<KVTx_LQVPaintRequest>::retain(paintTemplate->paintRequest());
  }
  isDarkLaunch_ = paintTemplate != nullptr && paintTemplate->hasLaunchAndDisableParameters() &&
                  paintTemplate->launchAndDisableParameters()->isDarkLaunch();
}

void KVTDASHTileService::updateLocale(const std::string& locale) {
  const auto stored = kds::StringProperty(tileDataCache_->propertyForKey(kds::kLocaleKey));
  // With nothing stored, the locale is only recorded and cached tiles are kept. Only a stored
  // locale that differs deletes the tile data cache; observers are told from the completion
  // handler.
  if (stored && *stored == locale) return;
  if (stored) {
    std::weak_ptr<KVTDASHTileService> weak = self();
    tileDataCache_->deleteTileDataCacheWithCompletionHandler([weak] {
      if (auto strong = weak.lock()) {
        strong->postCachesInvalidated();
        strong->count("DiskCacheResetIRNVChangedLocale", strong->tileType_->paintTileType());
      }
    });
  }
  tileDataCache_->setProperty(KVTCachePropertyValue(platform::foundation::Value(locale)),
                              kds::kLocaleKey);
}

void KVTDASHTileService::updateLegalCountry(const std::optional<std::string>& legalCountry) {
  const auto stored = kds::StringProperty(tileDataCache_->propertyForKey(kds::kLegalCountryKey));
  // Two absent countries count as equal. Going from "DE" to "FR", or from "DE" to none, empties
  // the memory caches and the tile data cache; going from none to "DE" only stores the country.
  if (stored == legalCountry) return;
  if (stored) {
    deleteTileMemCaches();
    std::weak_ptr<KVTDASHTileService> weak = self();
    tileDataCache_->deleteTileDataCacheWithCompletionHandler([weak] {
      if (auto strong = weak.lock()) {
        strong->postCachesInvalidated();
        strong->count("DiskCacheResetIRNVChangedLegalCountry", strong->tileType_->paintTileType());
      }
    });
  }
  // An absent country is passed on as an absent property, so the next comparison sees the same
  // state.
  tileDataCache_->setProperty(legalCountry ? std::optional<KVTCachePropertyValue>(
                                                 platform::foundation::Value(*legalCountry))
                                           : std::nullopt,
                              kds::kLegalCountryKey);
}

void KVTDASHTileService::verifyDiskCacheServerSchemaVersion() {
  // A parameter change can arrive before the caches have started. Returning is enough then,
  // because start-up runs this check itself.
  if (!hasCacheInitFinished() || clientParameters_ == nullptr) return;
  const auto params = clientParameters_->vectorMapsParams();
  const int32_t version = params == nullptr ? 0 : params->diskCacheServerSchemaVersion();
  // Version 0 stands for no version given, so neither the caches nor the stored number change.
  if (version == 0) return;
  const auto stored =
      kds::IntegerProperty(tileDataCache_->propertyForKey(kds::kServerSchemaVersionKey));
  if (stored && *stored == version) return;
  // A stored 4 against a new 5 deletes the caches and records 5; with nothing or 0 stored, 5 is
  // recorded and the tiles stay.
  if (stored && *stored != 0) deleteTileCaches();
  tileDataCache_->setProperty(KVTCachePropertyValue(platform::foundation::Value(version)),
                              kds::kServerSchemaVersionKey);
}

bool KVTDASHTileService::shouldUpdatePaintRequestForClientParametersUpdated(
    const platform::foundation::Notification& notification) {
  return KVTClientParametersGroupTypeUpdated(notification, kds::kPaintParametersGroup);
}

void KVTDASHTileService::clientParametersNotification(
    const platform::foundation::Notification& notification) {
  if (KVTClientParametersGroupTypeUpdated(notification, kds::kVectorMapsGroup)) {
    std::weak_ptr<KVTDASHTileService> weak = self();
    // Queued on completionQueue_ as part of dispatchGroup_, so the check may still be pending when
    // this method returns.
    dispatchGroup_->async(completionQueue_, [weak] {
      if (auto strong = weak.lock()) strong->verifyDiskCacheServerSchemaVersion();
    });
  }
  if (KVTClientParametersGroupTypeUpdated(notification, kds::kTileTypeExpirationGroup)) {
    if (auto table = expirations()) {
      tileDataCache_->setExpirationPeriodMS(table->expirationPeriodMSForTileType(*tileType_));
    }
  }
  const bool direct = inDirectToPaintMode();
  if (direct && shouldUpdatePaintRequestForClientParametersUpdated(notification)) {
    updateTemplatePaintRequest();
    if (templatePaintRequest() == nullptr) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Paint templates missing or corrupted for tile type %@",
                             tileType_->name());
    }
  }
  // Unlike start-up, an unknown country is skipped here, so it does not count as a change and
  // empties nothing.
  if (auto country = legalCountry()) updateLegalCountry(country);
  {
    MutexLock lock(mutex_);
    // Picks up a start that was held back for want of a template, and also covers a switch away
    // from direct-to-paint mode. Before start-up has finished, the call has no effect.
    if (!startQueueStarted_ && (!direct || templatePaintRequest_ != nullptr)) startRequestQueue();
  }
  clientParametersUpdated(notification);
}
