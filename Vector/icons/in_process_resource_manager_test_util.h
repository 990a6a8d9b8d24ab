#pragma once

// Server resources for the tests of drawing code, held in memory: resources a test puts in its
// memory cache answer lookups, images a test serves answer downloads, and nothing moves until
// the test says so. Requests are recorded; Complete() answers every request made so far
// (composing layered icons with the caller's block, as the real manager does) and dispatches
// each callback on the queue its caller named.
//
// Thread safety: every member may be called from any thread.

#include "sdk/interfaces/tiles.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTInProcessResourceManager final : public KVTServerResourceSource {
 public:
  // A fresh, valid image resource of the URL.
  static std::shared_ptr<KVTServerResource>
  ImageResource(const std::string& url, std::shared_ptr<platform::uikit::Image> image);

  // Puts the resource in the memory cache (stale ones answer lookups as stale).
  void Cache(const std::shared_ptr<KVTServerResource>& resource, bool stale = false);
  // What a download of the URL gets; URLs never served fail.
  void Serve(const std::string& url, std::shared_ptr<platform::uikit::Image> image);
  // Answers every request made so far; returns how many there were.
  int Complete();
  // Downloads asked for, per URL (layered requests count each of their layers).
  int RequestCount(const std::string& url) const;
  int LayeredRequestCount(const std::string& key) const;

  std::shared_ptr<KVTServerResource> resourceFromMemCacheForKey(const std::string& key) override;
  bool isResourceStale(const KVTServerResource& resource) const override;
  void requestLayeredResourceWithKey(const std::string& key,
                                     const std::vector<std::string>& layerURLStrings,
                                     CompositeIconBlock compositeIconBlock,
                                     std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                     ResourceCallback callback) override;
  void requestResourceWithURLString(const std::string& url,
                                    std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                    ResourceCallback callback) override;

 private:
  struct Request {
    std::string key;
    std::vector<std::string> layers;  // empty for a plain download
    CompositeIconBlock compose;
    std::shared_ptr<platform::dispatch::Queue> queue;
    ResourceCallback callback;
  };

  // Called with mutex_ held.
  std::shared_ptr<KVTServerResource> Download(const std::string& url);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<KVTServerResource>> cache_;
  std::map<std::string, bool> stale_;
  std::map<std::string, std::shared_ptr<platform::uikit::Image>> served_;
  std::map<std::string, int> requests_;
  std::map<std::string, int> layered_requests_;
  std::vector<Request> pending_;
};
