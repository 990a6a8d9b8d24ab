#include "network/dash/KVTConnectionServices.h"

#include "network/dash/KVTNetworkSupportServices.h"
#include "platform/dispatch/queue.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/resources/KVTVersion.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constinit const ObjectClass KVTDASHConnectionContext::kClass{"KVTDASHConnectionContext",
                                                             &Object::kClass};
constinit const ObjectClass KVTSDKDASHConnectionContextFetcherImpl::kClass{
    "KVTSDKDASHConnectionContextFetcherImpl", &KVTSDKDASHConnectionContextFetcher::kClass};
constinit const ObjectClass KVTAttestraDASHConnectionContextFetcherImpl::kClass{
    "KVTAttestraDASHConnectionContextFetcherImpl",
    &KVTAttestraDASHConnectionContextFetcher::kClass};
constinit const ObjectClass KVTVersionedDASHUserAgentImpl::kClass{
    "KVTVersionedDASHUserAgentImpl", &KVTVersionedDASHUserAgent::kClass};
constinit const ObjectClass KVTConnectionSessionFetcherServiceImpl::kClass{
    "KVTConnectionSessionFetcherServiceImpl", &KVTConnectionSessionFetcherService::kClass};

void KVTSDKDASHConnectionContextFetcherImpl::retrieveContext(
    const std::function<void(std::shared_ptr<KVTDASHConnectionContext>)>& block) {
  if (block) block(std::make_shared<KVTDASHConnectionContext>());
}

void KVTAttestraDASHConnectionContextFetcherImpl::retrieveContext(
    const std::function<void(std::shared_ptr<KVTDASHConnectionContext>)>& block) {
  if (block) block(std::make_shared<KVTDASHConnectionContext>());
}

std::string KVTVersionedDASHSDKIdentifier(std::string_view shortVersion) {
  return "KVT-SDK/" + KVTVersion::versionWithString(shortVersion)->stringValue();
}

std::shared_ptr<KVTVersionedDASHUserAgentImpl> KVTVersionedDASHUserAgentImpl::initWithMainNSBundle(
    std::shared_ptr<platform::foundation::Bundle> bundle) {
  return initWithMainNSBundle(std::move(bundle), KVTMapsShortVersion());
}

std::shared_ptr<KVTVersionedDASHUserAgentImpl> KVTVersionedDASHUserAgentImpl::initWithMainNSBundle(
    std::shared_ptr<platform::foundation::Bundle> bundle, std::string_view shortVersion) {
  return std::make_shared<KVTVersionedDASHUserAgentImpl>(KVTUserAgentWithBundleAndSDKIdentifier(
      std::move(bundle), KVTVersionedDASHSDKIdentifier(shortVersion)));
}

std::shared_ptr<KVTConnectionSessionFetcherServiceImpl>
KVTConnectionSessionFetcherServiceImpl::initWithUserAgent(
    const std::shared_ptr<KVTUserAgent>& userAgent) {
  auto service = std::make_shared<KVTConnectionSessionFetcherServiceImpl>();
  if (userAgent != nullptr) service->setUserAgent(userAgent->userAgent());
  service->setSessionDelegateQueue(
      platform::dispatch::Queue::createSerial(kKVTDashConnectionFetcherDelegateQueueLabel));
  return service;
}
