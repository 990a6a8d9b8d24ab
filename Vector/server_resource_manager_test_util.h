/*
 * Counts and parks plain resource requests, and no resource arrives until the test calls Deliver.
 * The memory cache is a separate path: a request does not look in it and a delivery does not fill
 * it, so a test that wants a cache hit has to call Cache itself. Arrivals supplies callbacks for
 * such requests and lets the test thread block until enough of them have run. Each class guards
 * its containers with its own mutex, since callbacks run on the queues they named while the test
 * goes on.
 */
#pragma once

// An in-process server resource manager for the icon and stroke cache tests: a memory cache the
// test fills, and downloads that wait until the test delivers their resource. Deliveries run each
// waiting callback on the queue it named, as the real manager does.

#include "platform/dispatch/queue.h"
#include "platform/uikit/image.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kvt_vector_test_util {

class InProcessResourceManager final : public KVTCoreServerResourceManager {
 public:
  // A valid image resource that never goes stale.
  static std::shared_ptr<KVTServerResource>
  ImageResource(const std::string& url,
                std::shared_ptr<const platform::coregraphics::Image> image) {
    return KVTServerResource::initWithURLString(
        url, platform::uikit::Image::imageWithCGImage(std::move(image)), std::nullopt,
        KVTServerResource::kImage, 0, -1);
  }

  // Replaces an earlier entry for the URL and answers no waiting request. A null resource reads
  // back like a missing one.
  void Cache(const std::string& url, std::shared_ptr<KVTServerResource> resource) {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_[url] = std::move(resource);
  }
  // Answers every waiting request for the URL; false when none waited.
  bool Deliver(const std::string& url, const std::shared_ptr<KVTServerResource>& resource) {
    // The waiting list is moved out under the lock and posted after its release, so posting never
    // holds the mutex that a callback needs if it requests again. Such a new request starts a
    // fresh list and waits for the next Deliver.
    std::vector<std::pair<std::shared_ptr<platform::dispatch::Queue>, ResourceCallback>> waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = waiting_.find(url);
      if (it == waiting_.end()) return false;
      waiting = std::move(it->second);
      waiting_.erase(it);
    }
    for (auto& [queue, callback] : waiting) {
      queue->async([callback = std::move(callback), resource] { callback(resource); });
    }
    return true;
  }
  int Requests(const std::string& url) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lookup adds a zero for a URL that was never requested. Deliveries do not lower the
    // count: two requests answered by one Deliver still read 2.
    return requests_[url];
  }

  void startWithCompletionHandler(std::function<void()> handler) override {
    if (handler) handler();
  }
  void requestResourceWithURLString(const std::string& url,
                                    std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                    ResourceCallback callback) override {
    // The count and the waiting entry change under one lock, so a test that sees the count rise
    // can deliver at once. The queue must not be null, because Deliver posts through it.
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_[url];
    waiting_[url].emplace_back(std::move(callbackQueue), std::move(callback));
  }
  // Layered requests are dropped: they are not counted and their callback never runs.
  void requestLayeredResourceWithKey(const std::string&, const std::vector<std::string>&,
                                     CompositeIconBlock, std::shared_ptr<platform::dispatch::Queue>,
                                     ResourceCallback) override {}
  void requestResourceSkippingCachesWithURLString(
      const std::string& url, std::shared_ptr<platform::dispatch::Queue> callbackQueue,
      ResourceCallback callback) override {
    requestResourceWithURLString(url, std::move(callbackQueue), std::move(callback));
  }
  std::shared_ptr<KVTServerResource> resourceFromMemCacheForKey(const std::string& key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = cache_.find(key);
    return it != cache_.end() ? it->second : nullptr;
  }
  bool isResourceStale(const KVTServerResource&) const override { return false; }
  void clearMemCache() override {
    std::lock_guard<std::mutex> lock(mutex_);
    cache_.clear();
  }
  void clearCachesWithCompletionHandler(std::function<void()> handler) override {
    // The lock is released again before the handler runs, so the handler may call the manager.
    clearMemCache();
    if (handler) handler();
  }
  void setOfflineResourceLoader(std::shared_ptr<KVTServerResourceOfflineLoader>) override {}
  std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader() const override {
    return nullptr;
  }
  void flushPendingOperationsWithHandler(std::function<void()> handler) override {
    if (handler) handler();
  }
  bool isUsingDirectToPaint() const override { return false; }
  std::shared_ptr<KVTObjectDataCache> objectCache() const override { return nullptr; }
  const std::shared_ptr<platform::dispatch::Queue>& sendQueue() const override { return queue_; }
  const std::shared_ptr<platform::dispatch::Queue>& receiveQueue() const override { return queue_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KVTServerResource>> cache_;
  std::map<std::string, int> requests_;
  std::map<std::string,
           std::vector<std::pair<std::shared_ptr<platform::dispatch::Queue>, ResourceCallback>>>
      waiting_;
  const std::shared_ptr<platform::dispatch::Queue> queue_ =
      platform::dispatch::Queue::createSerial("InProcessResourceManager");
};

// Waits (bounded, for a loaded machine) until `count` resources arrived.
class Arrivals {
 public:
  KVTCoreServerResourceManager::ResourceCallback Callback() {
    // The callback keeps a bare pointer to this object, which must outlive each delivery made
    // through it.
    return [this](std::shared_ptr<KVTServerResource> resource) {
      std::lock_guard<std::mutex> lock(mutex_);
      resources_.push_back(std::move(resource));
      changed_.notify_all();
    };
  }
  // Counts arrivals since construction, not since the last wait: after WaitFor(1), the next
  // arrival is awaited with WaitFor(2). False means the time ran out.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return resources_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<KVTServerResource>> resources_;
};

}  // namespace kvt_vector_test_util
