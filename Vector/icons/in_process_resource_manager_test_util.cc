/*
 * Queues resource requests and settles them in one batch when a test asks. The request methods
 * only count and append to the pending list; Complete() takes that list, builds results from the
 * served images through Download(), caches them and passes them to the callers' queues. An image
 * must therefore be served before the Complete() that is to deliver it, not before the request.
 * One mutex guards the maps and the list, and it is released before callbacks are dispatched.
 */
#include "Vector/icons/in_process_resource_manager_test_util.h"

#include "platform/dispatch/queue.h"
#include "platform/uikit/image.h"
#include "tiles/KVTServerResource.h"

std::shared_ptr<KVTServerResource>
KVTInProcessResourceManager::ImageResource(const std::string& url,
                                           std::shared_ptr<platform::uikit::Image> image) {
  return KVTServerResource::initWithURLString(url, std::move(image), std::nullopt,
                                              KVTServerResource::kImage, 0, -1);
}

void KVTInProcessResourceManager::Cache(const std::shared_ptr<KVTServerResource>& resource,
                                        bool stale) {
  std::lock_guard lock(mutex_);
  cache_[resource->URLString()] = resource;
  stale_[resource->URLString()] = stale;
}

void KVTInProcessResourceManager::Serve(const std::string& url,
                                        std::shared_ptr<platform::uikit::Image> image) {
  std::lock_guard lock(mutex_);
  served_[url] = std::move(image);
}

// Either outcome replaces the cache entry and clears its stale mark, so a failed download
// displaces a resource cached earlier, and later lookups return the error resource rather than
// null.
std::shared_ptr<KVTServerResource> KVTInProcessResourceManager::Download(const std::string& url) {
  const auto it = served_.find(url);
  auto resource = it != served_.end()
                      ? ImageResource(url, it->second)
                      : KVTServerResource::errorResourceWithURLString(url, std::nullopt, 0);
  cache_[url] = resource;
  stale_[url] = false;
  return resource;
}

int KVTInProcessResourceManager::Complete() {
  std::vector<Request> requests;
  std::vector<std::shared_ptr<KVTServerResource>> results;
  {
    std::lock_guard lock(mutex_);
    // Emptying pending_ here means that a request made by a callback waits for the next
    // Complete().
    requests.swap(pending_);
    for (Request& request : requests) {
      if (request.layers.empty()) {
        results.push_back(Download(request.key));
        continue;
      }
      std::map<std::string, std::shared_ptr<platform::uikit::Image>> images;
      // One bad layer fails the whole icon, but the loop goes on so that the remaining layers are
      // still downloaded and cached.
      bool complete = true;
      for (const std::string& layer : request.layers) {
        auto resource = Download(layer);
        if (!resource->isValid() || resource->image() == nullptr) complete = false;
        images[layer] = resource->image();
      }
      // The block runs with mutex_ held, and that mutex is not recursive, so it must not call back
      // into this object. A missing block or a null image from it ends in an error resource.
      std::shared_ptr<platform::uikit::Image> composed =
          complete && request.compose ? request.compose(images) : nullptr;
      auto resource =
          composed != nullptr
              ? ImageResource(request.key, std::move(composed))
              : KVTServerResource::errorResourceWithURLString(request.key, std::nullopt, 0);
      cache_[request.key] = resource;
      stale_[request.key] = false;
      results.push_back(std::move(resource));
    }
  }
  // The loop above pushes one result per request in the same order, so an index pairs them.
  for (size_t i = 0; i < requests.size(); ++i) {
    auto callback = std::move(requests[i].callback);
    auto resource = results[i];
    if (!callback) continue;
    requests[i].queue->async([callback, resource] { callback(resource); });
  }
  return static_cast<int>(requests.size());
}

int KVTInProcessResourceManager::RequestCount(const std::string& url) const {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(url);
  return it == requests_.end() ? 0 : it->second;
}

int KVTInProcessResourceManager::LayeredRequestCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = layered_requests_.find(key);
  return it == layered_requests_.end() ? 0 : it->second;
}

void KVTInProcessResourceManager::requestResourceWithURLString(
    const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  std::lock_guard lock(mutex_);
  ++requests_[url];
  pending_.push_back({url, {}, nullptr, std::move(callbackQueue), std::move(callback)});
}

void KVTInProcessResourceManager::requestLayeredResourceWithKey(
    const std::string& key, const std::vector<std::string>& layerURLStrings,
    CompositeIconBlock compositeIconBlock, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
    ResourceCallback callback) {
  std::lock_guard lock(mutex_);
  ++layered_requests_[key];
  // A layer listed twice counts twice; the key itself counts only in layered_requests_.
  for (const std::string& layer : layerURLStrings) ++requests_[layer];
  pending_.push_back({key, layerURLStrings, std::move(compositeIconBlock), std::move(callbackQueue),
                      std::move(callback)});
}

std::shared_ptr<KVTServerResource>
KVTInProcessResourceManager::resourceFromMemCacheForKey(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = cache_.find(key);
  return it == cache_.end() ? nullptr : it->second;
}

// Staleness goes by URL, not by the object passed in; an unknown URL is not stale.
bool KVTInProcessResourceManager::isResourceStale(const KVTServerResource& resource) const {
  std::lock_guard lock(mutex_);
  const auto it = stale_.find(resource.URLString());
  return it != stale_.end() && it->second;
}
