/*
 * Turns relative resource URLs into full ones just before the generic manager sends them. The
 * override of the network step reads the icon base URL from the client parameters, lets
 * completedResourceURL join it with the network URL, and hands everything else to the base class
 * unchanged. The factories refuse a capacity that is not positive, so a constructed manager has at
 * least 1.
 */
#include "tiles/KVTCoreServerResourceManagerImpl.h"

#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <cctype>

namespace kvt_core_server_resource_manager {

// Only `text` is lowered, so `prefix` must already be in lower case: "HTTP:" matches the prefix
// "http:", but a prefix "HTTP:" would match nothing.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // The cast matters for bytes above 127: std::tolower is undefined for negative values other
    // than EOF, which a signed char would give.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace kvt_core_server_resource_manager

std::shared_ptr<KVTCoreServerResourceManagerImpl> KVTCoreServerResourceManagerImpl::initWithConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTSessionFetcherService> fetcherService, bool isPaintParametersFromPaint,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity) {
  // Negative capacities give null too; diskCapacity is passed on unchecked.
  if (capacity <= 0) return nullptr;
  return std::make_shared<KVTCoreServerResourceManagerImpl>(
      Private{}, std::move(connection), std::move(offlineResourceLoader),
      std::move(clientParameters), std::move(fetcherService), isPaintParametersFromPaint,
      std::move(cacheStorageDescriptor), capacity, diskCapacity);
}

// Same manager without a fetcher service: fetcherService() is null and
// isPaintParametersFromPaint() is false.
std::shared_ptr<KVTCoreServerResourceManagerImpl> KVTCoreServerResourceManagerImpl::initWithConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity) {
  return initWithConnection(std::move(connection), std::move(offlineResourceLoader),
                            std::move(clientParameters), nullptr, false,
                            std::move(cacheStorageDescriptor), capacity, diskCapacity);
}

// Client parameters of another class than KVTCoreClientParameters become null in the cast, and
// requests then run as if there were no icon base URL.
KVTCoreServerResourceManagerImpl::KVTCoreServerResourceManagerImpl(
    Private key, std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTSessionFetcherService> fetcherService, bool isPaintParametersFromPaint,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity)
    : KVTServerResourceManager(key, std::move(connection), std::move(offlineResourceLoader),
                               std::move(cacheStorageDescriptor), capacity, diskCapacity),
      clientParameters_(std::dynamic_pointer_cast<KVTCoreClientParameters>(clientParameters)),
      fetcherService_(std::move(fetcherService)),
      isPaintParametersFromPaint_(isPaintParametersFromPaint) {}

std::string KVTCoreServerResourceManagerImpl::completedResourceURL(const std::string& url,
                                                                   std::string_view iconBaseURL) {
  using kvt_core_server_resource_manager::StartsWithIgnoringCase;
  // Tested before the base, so a full URL is neither changed nor reported when the base is
  // missing. "https:" needs its own test because its fifth character already differs from "http:".
  if (StartsWithIgnoringCase(url, "http:") || StartsWithIgnoringCase(url, "https:")) return url;
  if (iconBaseURL.empty()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "iconBaseURL",
                           "loading url without a base icon url being set in server params");
    return url;
  }
  return std::string(iconBaseURL) + url;
}

void KVTCoreServerResourceManagerImpl::requestResourceFromNetworkWithURLString(
    const std::string& networkURL, const std::string& originalURLString,
    std::shared_ptr<KVTServerResource> existingResource, const std::string& referer,
    bool skippedCaches) {
  // Read anew for each request, so a base that arrives later applies from the next request on. It
  // is copied into a string that outlives `params`, which ends with the if statement.
  std::string base;
  if (clientParameters_ != nullptr) {
    if (auto params = clientParameters_->vectorMapsParams()) base = std::string(params->iconBaseURL());
  }
  // Only the network URL is completed; originalURLString stays as the caller gave it, because
  // resources are cached and answered under it.
  KVTServerResourceManager::requestResourceFromNetworkWithURLString(
      completedResourceURL(networkURL, base), originalURLString, std::move(existingResource),
      referer, skippedCaches);
}
