#pragma once

// The kit's server resource manager: the generic manager (KVTServerResourceManager.h) whose
// network step first completes relative URLs. A URL that starts neither with "http:" nor with
// "https:" (in any letter case) is put after the client parameters' icon base URL, by plain
// concatenation; without a base it is reported and sent as it is. Resources are still cached
// and answered under the URL the caller asked for.
//
// Threads: as the generic manager; the client parameters are read on the work queue.

#include "tiles/KVTServerResourceManager.h"

class KVTCoreClientParameters;

class KVTCoreServerResourceManagerImpl final : public KVTServerResourceManager {
 public:
  // Null for a capacity of 0.
  static std::shared_ptr<KVTCoreServerResourceManagerImpl>
  initWithConnection(std::shared_ptr<KVTDASHConnection> connection,
                     std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                     std::shared_ptr<KVTClientParameters> clientParameters,
                     std::shared_ptr<KVTSessionFetcherService> fetcherService,
                     bool isPaintParametersFromPaint,
                     std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                     int64_t capacity, int64_t diskCapacity);
  static std::shared_ptr<KVTCoreServerResourceManagerImpl>
  initWithConnection(std::shared_ptr<KVTDASHConnection> connection,
                     std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                     std::shared_ptr<KVTClientParameters> clientParameters,
                     std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                     int64_t capacity, int64_t diskCapacity);

  KVTCoreServerResourceManagerImpl(
      Private, std::shared_ptr<KVTDASHConnection> connection,
      std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
      std::shared_ptr<KVTClientParameters> clientParameters,
      std::shared_ptr<KVTSessionFetcherService> fetcherService, bool isPaintParametersFromPaint,
      std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
      int64_t diskCapacity);

  void requestResourceFromNetworkWithURLString(const std::string& networkURL,
                                               const std::string& originalURLString,
                                               std::shared_ptr<KVTServerResource> existingResource,
                                               const std::string& referer,
                                               bool skippedCaches) override;

  // The URL the network step sends for `url`, given the icon base URL.
  static std::string completedResourceURL(const std::string& url, std::string_view iconBaseURL);

  const std::shared_ptr<KVTSessionFetcherService>& fetcherService() const {
    return fetcherService_;
  }
  bool isPaintParametersFromPaint() const { return isPaintParametersFromPaint_; }

 private:
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const std::shared_ptr<KVTSessionFetcherService> fetcherService_;
  const bool isPaintParametersFromPaint_;
};
