#pragma once

// KVTStyleTableService: ready style tables for the tiles that use the global styles.
//
// The client parameters' paint parameters name the current style epoch: its number, one
// style-table URL per map style, the table format, the common style data URL and the label
// ranks. The service decides which epoch is active, preloads the tables of the preload map
// styles whenever an epoch loads, and turns (map style, epoch) into a `KVTStyleTable`, fetching
// table bytes and common style data over HTTP behind a disk cache (`KVTStyleTableDiskCache`) and
// an LRU of finished tables.
//
// Epochs: loading epoch E makes it active at once when nothing is preloaded; otherwise the first
// preloaded table makes it active only when no epoch was active, else the last one does, and
// "com.orbano.Maps.KVTStyleTableServiceActiveEpochUpdate" is posted (object: the service). The
// active epoch is kept on disk, so a restarted kit starts from it. While another epoch loads,
// `stableActiveEpoch` is 0 and no tile counts as stale.
//
// Fetching: requests are coalesced by URL (one disk lookup and at most one network chain per URL
// at a time). A table is fetched at most three times in a row, without delay; failures answer
// none and leave the epoch pending. Malformed table or common style bytes are deleted from disk.
//
// Threads: public calls from any thread. State is under the service's lock; handlers and
// completions run outside it. Table handlers run asynchronously on the caller's queue; the work
// runs on the concurrent "com.orbano.Maps.StyleTableQueue"; the last step of waiting for another
// epoch's resources goes through the main queue.

#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTEpochResourcesModifier;
class KVTLazyMultiZoomStyleTable;
class KVTSTSCommonStyleDataRequest;
class KVTSTSDataRequest;
class KVTSTSEpochResourcesRequest;
class KVTSTSTableRequest;
class KVTSTSUI3Logger;
class KVTSessionFetcherService;
class KVTStyleTable;
class KVTStyleTableDiskCache;
class KVTStyleTransformTable;
class KVTTile;
class KVTTileType;
class KVTx_LQVCAnnotationAttributeData;
class KVTx_LQVEpochResources;
class KVTx_LQVPaintParameterResponse;
template <typename Key, typename Value>
class KVTLRUCache;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

inline constexpr char kKVTStyleTableServiceActiveEpochUpdate[] =
    "com.orbano.Maps.KVTStyleTableServiceActiveEpochUpdate";

// A local source of epoch resources and table bytes, asked before the network.
class KVTStyleTableServiceResourceLoader {
 public:
  virtual ~KVTStyleTableServiceResourceLoader() = default;
  virtual ZRCRef<KVTx_LQVEpochResources> epochResourcesForEpoch(int32_t epoch) = 0;
  virtual std::optional<std::string> styleTableForURLString(const std::string& url) = 0;
};

class KVTStyleTableService : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using TableHandler = std::function<void(std::shared_ptr<KVTStyleTable>)>;
  using DataHandler = std::function<void(std::optional<std::string> data, int32_t format)>;
  using CommonStyleDataHandler = std::function<void(
      std::optional<std::string> data, std::optional<platform::foundation::Error> error)>;
  using EpochResourcesHandler = std::function<void(ZRCRef<KVTx_LQVEpochResources>)>;

  static std::shared_ptr<KVTStyleTableService>
  initWithFetcherService(std::shared_ptr<KVTSessionFetcherService> fetcherService,
                         std::shared_ptr<KVTCoreClientParameters> clientParameters,
                         std::shared_ptr<KVTStyleTableDiskCache> styleTableDiskCache,
                         std::vector<int32_t> preloadMapStyles, int64_t mapStyleCacheSize,
                         std::shared_ptr<KVTEpochResourcesModifier> epochResourcesModifier,
                         std::shared_ptr<platform::foundation::Object> userEvent3Logger = nullptr);
  KVTStyleTableService(Private, std::shared_ptr<KVTSessionFetcherService> fetcherService,
                       std::shared_ptr<KVTCoreClientParameters> clientParameters,
                       std::shared_ptr<KVTStyleTableDiskCache> styleTableDiskCache,
                       std::vector<int32_t> preloadMapStyles, int64_t mapStyleCacheSize,
                       std::shared_ptr<KVTEpochResourcesModifier> epochResourcesModifier);
  ~KVTStyleTableService() override;

  // The table of the map style in the epoch (0: the current one), or none.
  void loadStyleTableForMapStyle(int32_t mapStyle, int32_t epoch,
                                 std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                 TableHandler handler);

  int32_t activeEpoch() const;
  bool hasActiveEpoch() const { return activeEpoch() != 0; }
  int32_t stableActiveEpoch() const;
  bool isTileEpochStale(const KVTTile& tile) const;
  bool isTileEpochStale(int32_t epoch, const KVTTileType& tileType) const;
  bool isTileEpochStaleInternal(int32_t epoch) const;

  ZRCRef<KVTx_LQVEpochResources> currentEpochResources() const;
  ZRCRef<KVTx_LQVEpochResources>
  epochResourcesFromPaintParameters(const KVTx_LQVPaintParameterResponse* paintParameters) const;
  bool modifierNeedsLoad() const;

  void beginMapStylePreload();
  bool reloadStyleResourcesIfNeeded();
  void clearCachesWithCompletionHandler(std::function<void()> completion);
  void clearAndResetWithCompletionHandler(std::function<void()> completion);
  void setResourceLoader(std::shared_ptr<KVTStyleTableServiceResourceLoader> loader);

  // Made when the service was given a user-event logger; none otherwise.
  const std::shared_ptr<KVTSTSUI3Logger>& logger() const { return logger_; }

  std::string styleTablesSummaryForFeedback() const;
  std::string description() const override;

  // Steps, public for the service's own callbacks and tests.
  void fetchStyleTableData(const std::string& url, int32_t format, DataHandler handler);
  void fetchCommonStyleDataWithHandler(const std::string& url, CommonStyleDataHandler handler);
  void loadEpochResource(int32_t epoch, EpochResourcesHandler handler);
  void loadStyleResourcesInternal();

 private:
  struct Fetch;

  std::shared_ptr<KVTStyleTableService> strongSelf();
  void setActiveEpoch(int32_t epoch) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void fetchStyleTableWithEpochResources(ZRCRef<KVTx_LQVEpochResources> resources,
                                         int32_t mapStyle,
                                         std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                         TableHandler handler);
  std::shared_ptr<const KVTLazyMultiZoomStyleTable>
  handleFetchedStyleTable(const std::string& url, std::optional<std::string> data, int32_t format);
  void handleFetchedCommonStyleData(const std::string& url, const std::optional<std::string>& data,
                                    const std::optional<platform::foundation::Error>& error,
                                    std::shared_ptr<const KVTStyleTransformTable>* transformTable,
                                    ZRCRef<KVTx_LQVCAnnotationAttributeData>* attributeData);
  // True when the table was in memory (the handler then has it); otherwise the request waits in
  // `inflightTableRequests_`, and `startFetch` says whether this call must fetch.
  bool checkStyleTableMemoryCacheForKey(const std::string& key,
                                        std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                        TableHandler handler, bool* startFetch);
  std::optional<std::string> checkResourceLoaderForStyleTableData(const std::string& url);
  ZRCRef<KVTx_LQVEpochResources> checkResourceLoaderForEpochResource(int32_t epoch);
  void requestStyleTable(const std::string& url, int32_t triesRemaining);
  void handleServerReply(const std::string& url, std::optional<std::string> data);
  void storeTableURLString(const std::string& url, const std::string& data);
  void completeKey(const std::string& url, std::shared_ptr<KVTStyleTable> table);
  void completeKey(const std::string& url, std::optional<std::string> data);
  void requestCommonStyleData(const std::string& url);
  void storeCommonStyleDataWithName(const std::string& url, const std::string& data);
  void completeCommonStyleDataKey(const std::string& url, std::optional<std::string> data,
                                  std::optional<platform::foundation::Error> error);
  bool updatePendingStyleTableURLsForLoadedURL(const std::string& url)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void loadedDataForURLString(const std::string& url);
  void waitForCurrentEpochResources(int32_t epoch, EpochResourcesHandler handler);
  void clientParametersNotification(const platform::foundation::Notification& notification);
  void cachesWillClear(const platform::foundation::Notification& notification);
  void didReceiveMemoryWarning(const platform::foundation::Notification& notification);
  void logAutomatedVEType(int32_t type) const;
  void postActiveEpochUpdate();

  const std::shared_ptr<KVTSessionFetcherService> fetcherService_;
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::vector<int32_t> preloadMapStyles_;
  const std::shared_ptr<KVTEpochResourcesModifier> epochResourcesModifier_;
  const std::shared_ptr<KVTStyleTableDiskCache> styleTableDiskCache_;
  const std::shared_ptr<platform::dispatch::Queue> workQueue_;
  std::vector<platform::foundation::NotificationCenter::Token> observers_;
  std::shared_ptr<KVTSTSUI3Logger> logger_;

  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<KVTStyleTableServiceResourceLoader> resourceLoader_ GUARDED_BY(mutex_);
  const std::shared_ptr<KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>>
      styleTableMemCache_ PT_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<KVTSTSEpochResourcesRequest>>
      inflightEpochResourceRequests_ GUARDED_BY(mutex_);
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSDataRequest>>>
      inflightDataRequests_ GUARDED_BY(mutex_);
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSCommonStyleDataRequest>>>
      inflightCommonStyleDataRequests_ GUARDED_BY(mutex_);
  std::map<std::string, std::vector<std::shared_ptr<KVTSTSTableRequest>>>
      inflightTableRequests_ GUARDED_BY(mutex_);
  int32_t loadingEpoch_ GUARDED_BY(mutex_) = 0;
  std::optional<std::set<std::string>> styleTableURLsPending_ GUARDED_BY(mutex_);
  int32_t activeEpoch_ GUARDED_BY(mutex_) = 0;
  bool emitStyleTablePreload_ GUARDED_BY(mutex_) = true;
  bool beginMapStylePreloadCalled_ GUARDED_BY(mutex_) = false;
};
