/*
 * Finds a resource by key, trying the quickest source first, and shares one disk or network fetch
 * among the callers that wait for it. lookUp tries memory, the offline loader and the URL itself;
 * what it can't settle joins or opens an entry in an in-flight table, and that entry stays until
 * loadFromDisk or finishNetworkRequest removes it and answers its callers. The tables have no
 * lock, so code that touches them must run on sendQueue_. KVTLayeredIconCompositor sits on top: it
 * asks the manager for each layer and hands back one composed resource. The free functions at the
 * end serve callers that want an image synchronously.
 */
#include "tiles/KVTServerResourceManager.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/application.h"
#include "platform/uikit/image.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/network.h"
#include "sdk/resources/KVTLRUCache.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTObjectDataCache.h"
#include "tiles/KVTServerResource.h"

#include <algorithm>
#include <utility>

namespace kvt_server_resource_manager {

using platform::foundation::QualityOfService;

constexpr uint16_t kResourceRequestID = 39;
constexpr int32_t kResourceObjectType = 3;
// The referer tells the server why a request was sent: an old copy exists, no copy was found, or
// the caller asked to bypass the caches.
constexpr char kRefererRefresh[] = "serverResManRefresh";
constexpr char kRefererInitial[] = "serverResManInitial";
constexpr char kRefererSkipCache[] = "serverResManSkipCache";

// substr clamps its length, so a text shorter than the prefix compares unequal instead of reading
// past its end: "img" against "image/" gives false.
bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The resource type a 200 reply's content type gives; 1 (failed) for anything unknown.
int32_t TypeForContentType(std::string_view contentType) {
  // SVG must be tested before the general image prefix: "image/svg+xml" matches both and would
  // otherwise become kImage. "image/png" falls through to the next line.
  if (HasPrefix(contentType, "image/svg")) return KVTServerResource::kSVG;
  if (HasPrefix(contentType, "image/")) return KVTServerResource::kImage;
  // From here on the match is on the whole string, not on a prefix as for images.
  if (contentType == "application/binary" || contentType == "application/octet-stream" ||
      contentType == "application/vnd.orbano.octet-stream-compressible") {
    return KVTServerResource::kBinary;
  }
  if (contentType == "text/html") return KVTServerResource::kHTML;
  return KVTServerResource::kFailed;
}

}  // namespace kvt_server_resource_manager

using kvt_server_resource_manager::QualityOfService;

std::shared_ptr<KVTServerResourceManager> KVTServerResourceManager::initWithConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity) {
  // Negative values must stop here too: the constructor casts the capacity to uint64_t, where -1
  // would become an enormous entry count.
  if (capacity <= 0) return nullptr;
  // The Private tag lets make_shared reach the public constructor while only this class and its
  // subclasses can name the tag, so outside code has to come through this factory and its capacity
  // check.
  return std::make_shared<KVTServerResourceManager>(
      Private{}, std::move(connection), std::move(offlineResourceLoader),
      std::move(cacheStorageDescriptor), capacity, diskCapacity);
}

// The queues are built in the initializer list because the disk cache, created in the body, is
// handed sendQueue_. objectCache_ stays null without a descriptor or when the store can't be made,
// and later code tests for that before each use.
KVTServerResourceManager::KVTServerResourceManager(
    Private, std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity)
    : connection_(std::move(connection)), timingClock_(InjectKVTTimingClock()),
      sendQueue_(platform::dispatch::Queue::createSerial("ServerResourceManagerWork",
                                                         QualityOfService::kUtility)),
      receiveQueue_(platform::dispatch::Queue::createConcurrent("ServerResourceManagerConcurrent",
                                                                QualityOfService::kUtility)),
      offlineResourceLoader_(std::move(offlineResourceLoader)),
      lruCache_(KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>::
                    initWithMaxEntries(static_cast<uint64_t>(capacity), "ResourceMemCache")) {
  if (cacheStorageDescriptor != nullptr) {
    objectCache_ = KVTObjectDataCache::initWithCacheStorageDescriptor(
        std::move(cacheStorageDescriptor), kvt_server_resource_manager::kResourceObjectType,
        sendQueue_, "ResourceDiskCache");
    if (objectCache_ != nullptr) objectCache_->setMaxCount(static_cast<uint64_t>(diskCapacity));
  }
  // The cache outlives no manager: the observer is removed in the destructor, and it reaches
  // the cache itself, not the manager, which is still being built here.
  memoryWarningObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
      [this](const platform::foundation::Notification&) {
        // The notification may arrive while another thread is in a lookup, so this path takes the
        // same lock as the other users of lruCache_.
        platform::foundation::MutexLock lock(cacheMutex_);
        if (lruCache_ != nullptr) lruCache_->removeAllUnreservedObjects();
      });
}

KVTServerResourceManager::~KVTServerResourceManager() {
  // The observer's block holds a raw pointer to this manager. It has to go in the destructor body,
  // before the members it uses, cacheMutex_ and lruCache_, are destroyed.
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(memoryWarningObserver_);
}

// Works only once a shared_ptr owns the object, so it must not be called from the constructor.
std::shared_ptr<KVTServerResourceManager> KVTServerResourceManager::strongSelf() {
  return std::static_pointer_cast<KVTServerResourceManager>(shared_from_this());
}

// Queued blocks and reply handlers capture this weak form, so pending work doesn't keep the
// manager alive; each block locks it again before touching any member.
std::weak_ptr<KVTServerResourceManager> KVTServerResourceManager::weakSelf() {
  return strongSelf();
}

bool KVTServerResourceManager::hasStarted() const {
  platform::foundation::MutexLock lock(loaderMutex_);
  return hasStarted_;
}

// The flag is set before the store has finished starting, and it only records the call: requests
// are not held back until then. With no disk store the handler is still called asynchronously, on
// the work queue, so callers see no immediate callback in that case.
void KVTServerResourceManager::startWithCompletionHandler(std::function<void()> handler) {
  {
    platform::foundation::MutexLock lock(loaderMutex_);
    hasStarted_ = true;
  }
  if (objectCache_ == nullptr) {
    if (handler) sendQueue_->async(std::move(handler));
    return;
  }
  objectCache_->startWithCompletionHandler(
      [handler = std::move(handler)](const std::optional<std::vector<std::string>>&) {
        if (handler) handler();
      });
}

void KVTServerResourceManager::requestResourceWithURLString(
    const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  requestResourceWithURLString(url, false, std::move(callbackQueue), std::move(callback));
}

void KVTServerResourceManager::requestResourceWithURLString(
    const std::string& url, bool isLayer, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  // Off the main thread the first lookup steps run on the caller's own thread, so the offline
  // loader can be called from several threads at once.
  if (!platform::foundation::Thread::isMainThread()) {
    lookUp(url, isLayer, std::move(callbackQueue), std::move(callback));
    return;
  }
  // The offline loader and the cache lock must not hold up the main thread.
  sendQueue_->async([weak = weakSelf(), url, isLayer, callbackQueue = std::move(callbackQueue),
                     callback = std::move(callback)]() mutable {
    if (auto self = weak.lock()) {
      self->lookUp(url, isLayer, std::move(callbackQueue), std::move(callback));
    }
  });
}

// Returns a copy of the pointer so that the loader is called without the lock held, and a loader
// replaced in the meantime lives until that call ends.
std::shared_ptr<KVTServerResourceOfflineLoader> KVTServerResourceManager::currentLoader() const {
  platform::foundation::MutexLock lock(loaderMutex_);
  return offlineResourceLoader_;
}

void KVTServerResourceManager::cacheInMemory(const std::string& key,
                                             std::shared_ptr<KVTServerResource> resource) {
  platform::foundation::MutexLock lock(cacheMutex_);
  lruCache_->setObject(std::move(resource), key);
}

// Settles what it can on the current thread and sends the rest to the work queue. After the first
// part, `resource` is either fresh and answered at once, stale and kept as the base of a refresh,
// or null and looked for on disk.
void KVTServerResourceManager::lookUp(const std::string& url, bool isLayer,
                                      std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                      ResourceCallback callback) {
  std::shared_ptr<KVTServerResource> resource = resourceFromMemCacheForKey(url);
  // A stale memory entry skips this block: it goes straight to a network refresh and is not
  // replaced by the offline loader's copy.
  if (resource == nullptr) {
    if (auto loader = currentLoader()) {
      if (auto image = loader->imageForStringURL(url, isLayer)) {
        resource = KVTServerResource::offlineResourceWithURLString(url, std::move(image));
      }
    }
    // An offline image wins over a data URL, unless a subclass turns on direct-to-paint; then the
    // data URL replaces the offline image if it parses.
    if (resource == nullptr || isUsingDirectToPaint()) {
      if (auto dataResource = KVTServerResource::resourceWithImageDataURLString(url)) {
        resource = std::move(dataResource);
      }
    }
    if (resource != nullptr) cacheInMemory(url, resource);
  }
  if (resource != nullptr && !isResourceStale(*resource)) {
    // A single caller is answered here, so a temporary request object is enough and no table entry
    // is made.
    KVTServerResourceRequest(std::move(callbackQueue), std::move(callback))
        .invokeCallbackWithResource(resource);
    return;
  }
  auto request = KVTServerResourceRequest::initWithCallbackQueue(std::move(callbackQueue),
                                                                 std::move(callback));
  sendQueue_->async([weak = weakSelf(), url, request = std::move(request),
                     stale = std::move(resource)]() mutable {
    auto self = weak.lock();
    if (self == nullptr) return;
    // Finding and inserting happen in one block on a serial queue, so two callers can't both miss.
    // If A, B and C ask for the same missing URL, A opens the entry and B and C are added to it;
    // one fetch answers all three.
    auto found = self->inFlightRequests_.find(url);
    if (found != self->inFlightRequests_.end()) {
      found->second->addDuplicate(std::move(request));
      return;
    }
    // The entry must be in the table before the fetch starts: when nothing can be sent, the
    // network step finishes synchronously and looks for it there.
    self->inFlightRequests_.emplace(url, std::move(request));
    // A stale copy in hand makes the disk read pointless, so the refresh goes directly to the
    // network.
    if (stale != nullptr) {
      self->requestResourceFromNetworkWithURLString(url, url, std::move(stale),
                                                    kvt_server_resource_manager::kRefererRefresh,
                                                    false);
    } else {
      self->loadFromDisk(url);
    }
  });
}

// Expects the URL's entry to be in inFlightRequests_ already; a fresh disk copy answers and
// removes it, otherwise the entry stays for the network step to finish.
void KVTServerResourceManager::loadFromDisk(const std::string& url) {
  if (objectCache_ == nullptr) {
    // Without a store there is nothing to read: the network is the next source.
    requestResourceFromNetworkWithURLString(url, url, nullptr,
                                            kvt_server_resource_manager::kRefererInitial, false);
    return;
  }
  objectCache_->loadObjectDataWithName(
      url, [weak = weakSelf(), url](std::optional<std::string> data, int32_t,
                                    std::optional<KVTObjectDataCache::Date>) {
        auto self = weak.lock();
        if (self == nullptr) return;
        std::shared_ptr<KVTServerResource> resource;
        // An archive that can't be decoded gives null and is then treated like a missing one, so
        // it is fetched anew without a hash.
        if (data.has_value()) resource = KVTServerResource::resourceWithArchivedData(*data);
        if (resource == nullptr || self->isResourceStale(*resource)) {
          // The referer has to be chosen before the call below, which moves `resource` away and
          // leaves it null.
          const char* referer = resource != nullptr
                                    ? kvt_server_resource_manager::kRefererRefresh
                                    : kvt_server_resource_manager::kRefererInitial;
          self->requestResourceFromNetworkWithURLString(url, url, std::move(resource), referer,
                                                        false);
          return;
        }
        self->cacheInMemory(url, resource);
        auto found = self->inFlightRequests_.find(url);
        if (found == self->inFlightRequests_.end()) return;
        // The request is moved out and its entry erased before the callbacks are invoked, so a
        // later request for this URL starts a new lookup instead of joining a finished one.
        auto request = std::move(found->second);
        self->inFlightRequests_.erase(found);
        request->invokeCallbacksWithResource(resource);
      });
}

// Must be called on the work queue, with the waiting request already in the table that
// `skippedCaches` selects. The reply is turned into a resource on the concurrent queue, then
// passed back to the work queue, where the table may be changed.
void KVTServerResourceManager::requestResourceFromNetworkWithURLString(
    const std::string& networkURL, const std::string& originalURLString,
    std::shared_ptr<KVTServerResource> existingResource, const std::string& referer,
    bool skippedCaches) {
  auto message = KVTx_RNVResourceRequestProto::create();
  message->setReferer(referer);
  message->setURL(networkURL);
  // Only a valid resource sends its hash; an earlier failure has no content the server could
  // confirm as unchanged.
  if (existingResource != nullptr && existingResource->isValid()) {
    message->setHash_p(static_cast<uint64_t>(existingResource->serverHash()));
  }
  auto request = KVTDASHProtobufferRequest::requestWithID(
      kvt_server_resource_manager::kResourceRequestID, std::move(message),
      &KVTx_RNVResourceResponseProto::kZRCClass, nullptr, receiveQueue_,
      [weak = weakSelf(), originalURLString, existingResource, skippedCaches](
          ZRCRef<KVTx_ZRCMessage> reply, const std::optional<platform::foundation::Error>& error) {
        auto self = weak.lock();
        if (self == nullptr) return;
        // The clock is read when the reply is handled, not when the request is sent, and this
        // value becomes the resource's request time. Without a clock the time is 0.
        const int64_t now = self->timingClock_ != nullptr ? self->timingClock_->currentTimeMillis()
                                                          : 0;
        std::shared_ptr<KVTServerResource> result =
            error.has_value()
                ? KVTServerResource::errorResourceWithURLString(originalURLString, error, now)
                : resourceFromReply(reply.get(), originalURLString, existingResource, now);
        self->sendQueue_->async([weak, originalURLString, skippedCaches, result] {
          if (auto self = weak.lock()) {
            self->finishNetworkRequest(originalURLString, skippedCaches, result);
          }
        });
      });
  if (request == nullptr || connection_ == nullptr) {
    // Nothing can leave: the waiting callers hear a failure rather than nothing at all.
    const int64_t now = timingClock_ != nullptr ? timingClock_->currentTimeMillis() : 0;
    // Called directly and not queued, because this method is already on the work queue; the entry
    // is gone when it returns.
    finishNetworkRequest(originalURLString, skippedCaches,
                         KVTServerResource::errorResourceWithURLString(originalURLString,
                                                                       std::nullopt, now));
    return;
  }
  sendRNVResourceRequest(std::move(request));
}

// Reached only after connection_ has been checked for null, which is why there is no test here. An
// override can divert the built request elsewhere.
void KVTServerResourceManager::sendRNVResourceRequest(
    std::shared_ptr<KVTDASHProtobufferRequest> request) {
  connection_->sendRequest(std::move(request));
}

std::shared_ptr<KVTServerResource> KVTServerResourceManager::resourceFromReply(
    const KVTx_ZRCMessage* reply, const std::string& originalURLString,
    const std::shared_ptr<KVTServerResource>& existingResource, int64_t requestTime) {
  // Failures carry the time as well, so they have an age of their own like other resources.
  auto failed = [&] {
    return KVTServerResource::initWithURLString(originalURLString, nullptr, std::nullopt,
                                                KVTServerResource::kFailed, 0, requestTime);
  };
  // The cast gives null both for a null reply and for a message of another type, so one test
  // covers both.
  const auto* response = dynamic_cast<const KVTx_RNVResourceResponseProto*>(reply);
  if (response == nullptr || response->responseArray_Count() == 0) return failed();
  const auto* entry =
      response->responseArray()->objectAtIndexAs<KVTx_RNVResourceResponseProto_Response>(0);
  if (entry == nullptr || !entry->hasResponseCode()) return failed();
  const int32_t code = entry->responseCode();
  // 304 has no body, so the answer is the existing resource with a new time. Without an existing
  // resource there is nothing to renew, and the request fails.
  if (code == 304) {
    return existingResource != nullptr ? existingResource->refreshedResourceWithTime(requestTime)
                                       : failed();
  }
  if (code != 200 || !entry->hasContentType()) return failed();
  const int32_t type = kvt_server_resource_manager::TypeForContentType(entry->contentType());
  if (type == KVTServerResource::kFailed) return failed();
  // The unsigned hash is stored signed and cast back when a refresh is sent; the bits survive the
  // round trip, so a hash with all bits set is -1 here and goes out unchanged.
  return KVTServerResource::initWithURLString(originalURLString, nullptr,
                                              std::string(entry->body()), type,
                                              static_cast<int64_t>(entry->hash_p()), requestTime);
}

// The last step of each network request: take the waiting request out of its table, store the
// result, then answer. A result for which no request is waiting is dropped and not cached.
void KVTServerResourceManager::finishNetworkRequest(const std::string& originalURLString,
                                                    bool skippedCaches,
                                                    std::shared_ptr<KVTServerResource> result) {
  // The flag must be the one the request was started with; the same URL may be in both tables at
  // once, with different callers.
  auto& table = skippedCaches ? inFlightNetworkOnlyRequests_ : inFlightRequests_;
  std::shared_ptr<KVTServerResourceRequest> request;
  if (auto found = table.find(originalURLString); found != table.end()) {
    request = std::move(found->second);
    table.erase(found);
  }
  if (request != nullptr && result != nullptr) {
    cacheInMemory(originalURLString, result);
    // A failure stays out of the disk store, so it can't outlast the memory cache. A resource
    // renewed by a 304 is valid and is written again with its new time.
    if (result->isValid() && objectCache_ != nullptr) {
      if (auto archived = result->archivedData()) {
        objectCache_->storeObjectDataWithName(originalURLString, 0, std::move(*archived), nullptr);
      }
    }
  }
  // Callbacks come after the caching, so a caller that asks for the same URL again from its
  // callback finds the result in memory.
  if (request != nullptr) request->invokeCallbacksWithResource(result);
}

// Uses its own table because a request in the ordinary one may be answered from disk, which this
// caller doesn't want. Callers that skip the caches still share one fetch with each other, and its
// result is cached for everyone.
void KVTServerResourceManager::requestResourceSkippingCachesWithURLString(
    const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  auto request = KVTServerResourceRequest::initWithCallbackQueue(std::move(callbackQueue),
                                                                 std::move(callback));
  sendQueue_->async([weak = weakSelf(), url, request = std::move(request)]() mutable {
    auto self = weak.lock();
    if (self == nullptr) return;
    auto found = self->inFlightNetworkOnlyRequests_.find(url);
    if (found != self->inFlightNetworkOnlyRequests_.end()) {
      found->second->addDuplicate(std::move(request));
      return;
    }
    self->inFlightNetworkOnlyRequests_.emplace(url, std::move(request));
    // No existing resource is passed, so no hash is sent and the server is asked for the full
    // content.
    self->requestResourceFromNetworkWithURLString(
        url, url, nullptr, kvt_server_resource_manager::kRefererSkipCache, true);
  });
}

// Composed icons share the memory cache with plain resources, under the caller's key, but are not
// written to disk. Two calls for the same uncached key each run their own compositor.
void KVTServerResourceManager::requestLayeredResourceWithKey(
    const std::string& key, const std::vector<std::string>& layerURLStrings,
    CompositeIconBlock compositeIconBlock, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  if (auto cached = resourceFromMemCacheForKey(key); cached != nullptr && !isResourceStale(*cached)) {
    KVTServerResourceRequest(std::move(callbackQueue), std::move(callback))
        .invokeCallbackWithResource(cached);
    return;
  }
  auto compositor = KVTLayeredIconCompositor::initWithResourceKey(
      key, layerURLStrings, receiveQueue_, std::move(compositeIconBlock), std::move(callbackQueue),
      [weak = weakSelf(), key, callback = std::move(callback)](
          std::shared_ptr<KVTServerResource> resource) {
        // Failed icons are cached too, so the layers aren't requested again until the entry is
        // stale or removed. The caller is answered even if the manager is gone by now.
        if (auto self = weak.lock(); self != nullptr && resource != nullptr) {
          self->cacheInMemory(key, resource);
        }
        if (callback) callback(std::move(resource));
      });
  // The compositor is a local here; the layer callbacks hold shared pointers to it and keep it
  // alive until the last one has been released.
  compositor->requestResourcesWithResourceManager(*this);
}

std::shared_ptr<KVTServerResource>
KVTServerResourceManager::resourceFromMemCacheForKey(const std::string& key) {
  platform::foundation::MutexLock lock(cacheMutex_);
  // The cache holds plain Objects, so the cast gives null for an absent key and for an object of
  // another class alike.
  return std::dynamic_pointer_cast<KVTServerResource>(lruCache_->objectForKey(key));
}

// Without a clock nothing counts as stale, and cached entries are used for as long as they stay in
// the cache.
bool KVTServerResourceManager::isResourceStale(const KVTServerResource& resource) const {
  return timingClock_ != nullptr && resource.isStaleWithClock(*timingClock_);
}

// Requests in flight are not cancelled, so their results may enter the cache again after this
// returns.
void KVTServerResourceManager::clearMemCache() {
  platform::foundation::MutexLock lock(cacheMutex_);
  lruCache_->removeAllObjects();
}

void KVTServerResourceManager::clearCachesWithCompletionHandler(std::function<void()> handler) {
  clearMemCache();
  if (objectCache_ == nullptr) {
    if (handler) sendQueue_->async(std::move(handler));
    return;
  }
  objectCache_->deleteObjectDataCacheWithCompletionHandler(std::move(handler));
}

// Keeps one earlier loader. With A active, setting B makes B active and saves A; null then brings
// A back and empties the saved slot, so a second null changes nothing. Setting C while B is active
// saves B in place of A.
void KVTServerResourceManager::setOfflineResourceLoader(
    std::shared_ptr<KVTServerResourceOfflineLoader> loader) {
  platform::foundation::MutexLock lock(loaderMutex_);
  if (loader != nullptr) {
    overriddenOfflineResourceLoader_ = std::exchange(offlineResourceLoader_, std::move(loader));
  } else if (overriddenOfflineResourceLoader_ != nullptr) {
    offlineResourceLoader_ = std::exchange(overriddenOfflineResourceLoader_, nullptr);
  }
}

std::shared_ptr<KVTServerResourceOfflineLoader>
KVTServerResourceManager::offlineResourceLoader() const {
  return currentLoader();
}

// The queue is serial, so the handler runs after the blocks queued before it. It does not wait for
// network replies still on their way.
void KVTServerResourceManager::flushPendingOperationsWithHandler(std::function<void()> handler) {
  if (handler) sendQueue_->async(std::move(handler));
}

// ----- Layered icons

std::shared_ptr<KVTLayeredIconCompositor> KVTLayeredIconCompositor::initWithResourceKey(
    std::string resourceKey, const std::vector<std::string>& layerURLStrings,
    std::shared_ptr<platform::dispatch::Queue> compositionQueue,
    CompositeIconBlock compositeIconBlock, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  auto compositor = std::make_shared<KVTLayeredIconCompositor>();
  compositor->resourceKey_ = std::move(resourceKey);
  // The set drops repeated URLs: layers a, b, a need two answers, not three. The counts in
  // handleResource rely on this.
  compositor->layerURLStrings_.insert(layerURLStrings.begin(), layerURLStrings.end());
  compositor->compositionQueue_ = std::move(compositionQueue);
  compositor->callbackQueue_ = std::move(callbackQueue);
  // No other thread can have this object yet; the lock matches the GUARDED_BY marks on the two
  // fields set below it.
  platform::foundation::MutexLock lock(compositor->mutex_);
  compositor->compositeIconBlock_ = std::move(compositeIconBlock);
  compositor->callback_ = std::move(callback);
  return compositor;
}

void KVTLayeredIconCompositor::requestResourcesWithResourceManager(
    KVTServerResourceManager& manager) {
  if (layerURLStrings_.empty()) {
    // No layer will ever answer: the icon fails now instead of never.
    platform::foundation::MutexLock lock(mutex_);
    notifyCompositedResourceListeners();
    return;
  }
  // The set is read without the lock because it doesn't change after creation. Each layer is asked
  // for with isLayer true, and its answer arrives on the composition queue.
  for (const std::string& url : layerURLStrings_) {
    manager.requestResourceWithURLString(
        url, true, compositionQueue_,
        [self = shared_from_this(), url](std::shared_ptr<KVTServerResource> resource) {
          self->handleResource(url, resource);
        });
  }
}

void KVTLayeredIconCompositor::handleResource(const std::string& layerURLString,
                                              const std::shared_ptr<KVTServerResource>& resource) {
  platform::foundation::MutexLock lock(mutex_);
  // Later answers may still come in after this. They find the block and the callback cleared, so
  // they neither compose nor notify again.
  if (resource == nullptr || resource->type() != KVTServerResource::kImage) {
    notifyCompositedResourceListeners();
    return;
  }
  const int64_t time = resource->requestTime();
  // The icon gets the time of its oldest layer, and -1 means none is known yet. Layers with times
  // 500, 300 and 400 leave 500, then 300, then 300.
  if (time >= 0 && (earliestRequestTime_ < 0 || time < earliestRequestTime_)) {
    earliestRequestTime_ = time;
  }
  layerResources_[layerURLString] = resource;
  if (layerResources_.size() == layerURLStrings_.size() && compositeIconBlock_) {
    std::map<std::string, std::shared_ptr<platform::uikit::Image>> images;
    for (const auto& [url, layer] : layerResources_) {
      if (auto image = layer->image()) images.emplace(url, std::move(image));
    }
    // A layer that yields no image leaves this map short, so the block isn't run and the null
    // result reports a failed icon.
    if (images.size() == layerURLStrings_.size()) resultImage_ = compositeIconBlock_(images);
  } else if (layerResources_.size() < layerURLStrings_.size()) {
    return;
  }
  notifyCompositedResourceListeners();
}

void KVTLayeredIconCompositor::notifyCompositedResourceListeners() {
  compositeIconBlock_ = nullptr;
  // Taking the callback out under the lock makes the notification happen at most once, however
  // many layers fail.
  ResourceCallback callback = std::exchange(callback_, nullptr);
  if (!callback) return;
  auto resource =
      resultImage_ != nullptr
          ? KVTServerResource::initWithURLString(resourceKey_, resultImage_, std::nullopt,
                                                 KVTServerResource::kImage, 0, earliestRequestTime_)
          : KVTServerResource::initWithURLString(resourceKey_, nullptr, std::nullopt,
                                                 KVTServerResource::kFailed, 0,
                                                 earliestRequestTime_);
  KVTServerResourceRequest(callbackQueue_, std::move(callback))
      .invokeCallbackWithResource(resource);
}

// ----- Image functions

std::shared_ptr<platform::uikit::Image>
KVTCachedImageForResourceKey(const std::string& key, KVTServerResourceSource* manager,
                             bool* needsFetch) {
  std::shared_ptr<KVTServerResource> resource =
      manager != nullptr ? manager->resourceFromMemCacheForKey(key) : nullptr;
  if (resource == nullptr) resource = KVTServerResource::resourceWithImageDataURLString(key);
  // A resource taken from the key itself also goes through the stale check when there is a
  // manager; without one, any resource found counts as fresh.
  const bool stale = resource == nullptr || (manager != nullptr && manager->isResourceStale(*resource));
  if (needsFetch != nullptr) *needsFetch = stale;
  // A fresh failure gives a null image with `needsFetch` false, so a key that has just failed
  // isn't fetched over and over.
  if (resource == nullptr || stale || !resource->isValid()) return nullptr;
  return resource->image();
}

std::shared_ptr<platform::uikit::Image>
KVTFetchImageForResourceKey(const std::string& key, KVTServerResourceSource* manager, bool* pending,
                            KVTServerResourceSource::ResourceCallback callback) {
  if (pending != nullptr) *pending = false;
  if (manager == nullptr) return nullptr;
  bool needsFetch = false;
  auto image = KVTCachedImageForResourceKey(key, manager, &needsFetch);
  // The callback is used only when a fetch starts. Here the return value is the whole answer, and
  // it may be null for a fresh failure, with `pending` still false.
  if (!needsFetch) return image;
  if (pending != nullptr) *pending = true;
  manager->requestResourceWithURLString(
      key, platform::dispatch::Queue::global(QualityOfService::kUtility), std::move(callback));
  return nullptr;
}

const std::set<int32_t>& KVTLatencySearchStartEvents() {
  // Built once on first use, with initialization that is thread-safe in C++, and never deleted, so
  // the reference stays valid even during program exit.
  static const auto* const events = new std::set<int32_t>{1, 2, 3, 6};
  return *events;
}

bool KVTIsLatencyStartEventForSearch(int32_t event) {
  return KVTLatencySearchStartEvents().count(event) != 0;
}
