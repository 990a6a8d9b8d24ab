/*
 * Builds the user-agent string, merges extra request headers from the registered sources and
 * answers two feature flags with constants. The header collector fixes its list of sources at
 * creation but asks each source again on every call, so changing header values are picked up.
 */
#include "network/dash/KVTNetworkSupportServices.h"

#include "network/KVTBlockExperimentFlag.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "sdk/ServiceRegistry/bindings.srl.h"

constinit const platform::foundation::ObjectClass KVTNetworkFetcherHeadersImpl::kClass{
    "KVTNetworkFetcherHeadersImpl", &KVTNetworkFetcherHeaders::kClass};
constinit const platform::foundation::ObjectClass KVTNetworkFlagsImpl::kClass{
    "KVTNetworkFlagsImpl", &KVTNetworkFlags::kClass};

std::string
KVTUserAgentWithBundleAndSDKIdentifier(std::shared_ptr<platform::foundation::Bundle> bundle,
                                       std::string_view SDKIdentifier) {
  std::string agent = HBXFetcherApplicationIdentifier(std::move(bundle));
  // The separator is added only along with an identifier; an empty one would otherwise leave two
  // spaces in a row.
  if (!SDKIdentifier.empty()) {
    agent += ' ';
    agent += SDKIdentifier;
  }
  agent += ' ';
  agent += HBXFetcherSystemVersionString();
  agent += " (gzip)";
  return agent;
}

std::shared_ptr<KVTNetworkFetcherHeadersImpl> KVTNetworkFetcherHeadersImpl::init() {
  return std::make_shared<KVTNetworkFetcherHeadersImpl>(InjectKVTNetworkFetcherHeaderSources());
}

KVTNetworkFetcherHeadersImpl::KVTNetworkFetcherHeadersImpl(
    std::vector<std::shared_ptr<KVTNetworkFetcherHeaderSource>> sources)
    : networkFetcherHeaderSources_(std::move(sources)) {}

std::map<std::string, std::string> KVTNetworkFetcherHeadersImpl::headers() const {
  std::map<std::string, std::string> all;
  for (const auto& source : networkFetcherHeaderSources_) {
    if (source == nullptr) continue;
    std::optional<std::map<std::string, std::string>> headers = source->headers();
    if (!headers.has_value()) continue;
    // Assignment, unlike insertion, replaces an existing entry: if two sources give the same name,
    // the later value wins. Moving the values is fine because the map is this call's own local
    // copy.
    for (auto& [name, value] : *headers) all[name] = std::move(value);
  }
  return all;
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNetworkFlagsImpl::enableHybridDirectionsServiceUsingKVTRPCClientFlag() const {
  // The block is evaluated by the flag object and yields 0, which stands for off.
  return KVTBlockExperimentFlag::initWithBlock([] { return 0; });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNetworkFlagsImpl::enableNetworkPathMonitorProvidedInformationFlag() const {
  return KVTBlockExperimentFlag::initWithBlock([] { return 0; });
}
