#pragma once

// KVTServerResourceManager: server resources (icons, images, style data) by URL string.
//
// A lookup answers from the memory cache ("ResourceMemCache", `capacity` entries), the offline
// loader, the URL itself when it is a "data:image/" URL, the disk cache ("ResourceDiskCache",
// object type 3 of the given store, `diskCapacity` entries) or the map-data connection (request
// 39). A fresh resource is answered at once; a stale or missing one starts one network request
// per URL, which every caller waiting for that URL shares; a stale one is sent with its server
// hash so that the server may answer 304 (unchanged). Failures are cached in memory only.
//
// Layered icons: one resource per key, composed by the caller's block from the layers' images;
// any failing layer (or a layer that is not an image, or a block that gives nothing) fails the
// whole icon, and the caller hears exactly once.
//
// Threads: any. Lookups started on the main thread move to the serial work queue
// ("ServerResourceManagerWork"), which alone touches the in-flight tables and runs the disk
// cache's completions; replies are handled and icons composed on the concurrent receive queue
// ("ServerResourceManagerConcurrent"). The memory cache has its own lock. Callbacks always run
// asynchronously on the queue the caller named, never under a lock of the manager.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "sdk/interfaces/tiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTDASHProtobufferRequest;
class KVTServerResourceRequest;
class KVTTimingClock;
class KVTx_ZRCMessage;
template <typename Key, typename Value>
class KVTLRUCache;

class KVTServerResourceManager : public KVTCoreServerResourceManager {
 protected:
  struct Private {};

 public:
  // Null for a capacity of 0.
  static std::shared_ptr<KVTServerResourceManager>
  initWithConnection(std::shared_ptr<KVTDASHConnection> connection,
                     std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                     std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                     int64_t capacity, int64_t diskCapacity);
  KVTServerResourceManager(Private, std::shared_ptr<KVTDASHConnection> connection,
                           std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                           std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                           int64_t capacity, int64_t diskCapacity);
  ~KVTServerResourceManager() override;

  void startWithCompletionHandler(std::function<void()> handler) override;
  void requestResourceWithURLString(const std::string& url,
                                    std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                    ResourceCallback callback) override;
  void requestLayeredResourceWithKey(const std::string& key,
                                     const std::vector<std::string>& layerURLStrings,
                                     CompositeIconBlock compositeIconBlock,
                                     std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                     ResourceCallback callback) override;
  void requestResourceSkippingCachesWithURLString(
      const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
      ResourceCallback callback) override;
  std::shared_ptr<KVTServerResource> resourceFromMemCacheForKey(const std::string& key) override;
  bool isResourceStale(const KVTServerResource& resource) const override;
  void clearMemCache() override;
  void clearCachesWithCompletionHandler(std::function<void()> handler) override;
  void setOfflineResourceLoader(std::shared_ptr<KVTServerResourceOfflineLoader> loader) override;
  std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader() const override;
  void flushPendingOperationsWithHandler(std::function<void()> handler) override;
  bool isUsingDirectToPaint() const override { return false; }
  std::shared_ptr<KVTObjectDataCache> objectCache() const override { return objectCache_; }
  const std::shared_ptr<platform::dispatch::Queue>& sendQueue() const override {
    return sendQueue_;
  }
  const std::shared_ptr<platform::dispatch::Queue>& receiveQueue() const override {
    return receiveQueue_;
  }
  bool hasStarted() const;

  // The lookup behind every request; `isLayer` is passed to the offline loader.
  void requestResourceWithURLString(const std::string& url, bool isLayer,
                                    std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                    ResourceCallback callback);

  // The network step: `networkURL` goes to the server, the result is kept and answered under
  // `originalURLString`. Subclasses may rewrite the URL and call this version.
  virtual void requestResourceFromNetworkWithURLString(
      const std::string& networkURL, const std::string& originalURLString,
      std::shared_ptr<KVTServerResource> existingResource, const std::string& referer,
      bool skippedCaches);
  virtual void sendRNVResourceRequest(std::shared_ptr<KVTDASHProtobufferRequest> request);

  // What a reply means for a request (the first entry only): the resource, under
  // `originalURLString`, stamped with `requestTime`.
  static std::shared_ptr<KVTServerResource>
  resourceFromReply(const KVTx_ZRCMessage* reply, const std::string& originalURLString,
                    const std::shared_ptr<KVTServerResource>& existingResource,
                    int64_t requestTime);

 private:
  std::shared_ptr<KVTServerResourceManager> strongSelf();
  std::weak_ptr<KVTServerResourceManager> weakSelf();
  void lookUp(const std::string& url, bool isLayer,
              std::shared_ptr<platform::dispatch::Queue> callbackQueue, ResourceCallback callback);
  // Work queue only.
  void loadFromDisk(const std::string& url);
  void finishNetworkRequest(const std::string& originalURLString, bool skippedCaches,
                            std::shared_ptr<KVTServerResource> result);
  void cacheInMemory(const std::string& key, std::shared_ptr<KVTServerResource> resource);

  std::shared_ptr<KVTServerResourceOfflineLoader> currentLoader() const;

  const std::shared_ptr<KVTDASHConnection> connection_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<platform::dispatch::Queue> sendQueue_;
  const std::shared_ptr<platform::dispatch::Queue> receiveQueue_;
  std::shared_ptr<KVTObjectDataCache> objectCache_;
  platform::foundation::NotificationCenter::Token memoryWarningObserver_;

  mutable platform::foundation::Mutex loaderMutex_;
  std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader_ GUARDED_BY(loaderMutex_);
  std::shared_ptr<KVTServerResourceOfflineLoader>
      overriddenOfflineResourceLoader_ GUARDED_BY(loaderMutex_);
  bool hasStarted_ GUARDED_BY(loaderMutex_) = false;

  mutable platform::foundation::Mutex cacheMutex_;
  const std::shared_ptr<KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>>
      lruCache_ PT_GUARDED_BY(cacheMutex_);

  // Work queue only.
  std::map<std::string, std::shared_ptr<KVTServerResourceRequest>> inFlightRequests_;
  std::map<std::string, std::shared_ptr<KVTServerResourceRequest>> inFlightNetworkOnlyRequests_;
};

// Waits for the resources of every layer of one icon and composes them once; the first failing
// layer ends the composition. Its state is guarded by its own lock.
class KVTLayeredIconCompositor final : public std::enable_shared_from_this<KVTLayeredIconCompositor> {
 public:
  using ResourceCallback = KVTCoreServerResourceManager::ResourceCallback;
  using CompositeIconBlock = KVTCoreServerResourceManager::CompositeIconBlock;

  static std::shared_ptr<KVTLayeredIconCompositor>
  initWithResourceKey(std::string resourceKey, const std::vector<std::string>& layerURLStrings,
                      std::shared_ptr<platform::dispatch::Queue> compositionQueue,
                      CompositeIconBlock compositeIconBlock,
                      std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                      ResourceCallback callback);

  void requestResourcesWithResourceManager(KVTServerResourceManager& manager);
  void handleResource(const std::string& layerURLString,
                      const std::shared_ptr<KVTServerResource>& resource);

 private:
  void notifyCompositedResourceListeners() EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  platform::foundation::Mutex mutex_;
  std::string resourceKey_;
  std::set<std::string> layerURLStrings_;
  std::shared_ptr<platform::dispatch::Queue> compositionQueue_;
  std::shared_ptr<platform::dispatch::Queue> callbackQueue_;
  CompositeIconBlock compositeIconBlock_ GUARDED_BY(mutex_);
  ResourceCallback callback_ GUARDED_BY(mutex_);
  std::map<std::string, std::shared_ptr<KVTServerResource>> layerResources_ GUARDED_BY(mutex_);
  std::shared_ptr<platform::uikit::Image> resultImage_ GUARDED_BY(mutex_);
  int64_t earliestRequestTime_ GUARDED_BY(mutex_) = -1;
};

// The cached image of a key for icon code: from the memory cache, or the key as a data URL.
// `needsFetch` is set when there is none or it is stale; the image is given only for a valid,
// fresh resource.
std::shared_ptr<platform::uikit::Image>
KVTCachedImageForResourceKey(const std::string& key, KVTServerResourceSource* manager,
                             bool* needsFetch);
// As above, starting a fetch (callback on the global utility queue) when one is needed; then
// `pending` is set and the answer is null. Null without a manager.
std::shared_ptr<platform::uikit::Image>
KVTFetchImageForResourceKey(const std::string& key, KVTServerResourceSource* manager, bool* pending,
                            KVTServerResourceSource::ResourceCallback callback);

// The latency-logging events that start a search: 1, 2, 3 and 6.
const std::set<int32_t>& KVTLatencySearchStartEvents();
bool KVTIsLatencyStartEventForSearch(int32_t event);
