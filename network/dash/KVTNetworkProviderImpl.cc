/*
 * Supplies the concrete network classes behind the provider interface, so that callers depend on
 * the interface header and not on these classes. Once the install function has registered the
 * provider, each call goes straight to the creator of the matching class, with shared pointers and
 * strings mostly moved along. The provider keeps nothing between calls: ownership of what it makes
 * passes to the caller. A few methods do more than forward, by converting a number, wrapping a
 * logger or choosing between two classes.
 */
#include "network/dash/KVTNetworkProviderImpl.h"

#include "network/dash/KVTCellNetworkType.h"
#include "network/dash/KVTConnectionServices.h"
#include "network/dash/KVTDASHClientDescriptionImpl.h"
#include "network/dash/KVTDASHClientStateImpl.h"
#include "network/dash/KVTDASHConnectionImpl.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/KVTNetworkMonitorImpl.h"
#include "network/dash/KVTNetworkSupportServices.h"
#include "network/dash/KVTServerResetControllerImpl.h"
#include "network/dash/KVTServerVersionMetadataTrackerImpl.h"
#include "network/dash/paint/KVTDASHBatchedTileRequestImpl.h"
#include "network/dash/paint/KVTPaintServiceImpl.h"
#include "network/dash/rpc/KVTHybridFetcherImpl.h"
#include "platform_messages/message.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"

namespace kvt_network_provider {

void ReportMissing(const char* what) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "network",
                         "The network provider cannot make %s yet.", what);
}

// Has no fields, so it needs no lock of its own, and one instance can serve callers on several
// threads as far as the creators it calls allow.
class NetworkProvider final : public KVTNetworkProvider {
 public:
  std::shared_ptr<KVTDASHClientState> defaultClientState() override {
    return KVTDASHClientStateImpl::defaultStateImpl();
  }
  std::shared_ptr<KVTDASHClientDescription>
  makeClientDescription(std::vector<std::string> languages, int32_t enabledRNVTokens,
                        int32_t kvtReleaseLevel, std::string distributionChannel,
                        std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                        int32_t kvtClientType, std::string APIKey) override {
    // The cast keeps the bits of the token mask and changes only how they are read: -1 becomes
    // 4294967295. The languages are passed as an lvalue, unlike the strings, which are moved and
    // must not be read after this call.
    return KVTDASHClientDescriptionImpl::initWithLanguages(
        languages, static_cast<uint32_t>(enabledRNVTokens), kvtReleaseLevel,
        std::move(distributionChannel), std::move(SDKVersion), std::move(coreVersion),
        std::move(clientVersion), kvtClientType, std::move(APIKey));
  }
  std::shared_ptr<KVTDASHProtobufferRequest>
  makeProtobufferRequest(uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                         const ZRCClass* responseProtoClass,
                         std::shared_ptr<platform::foundation::Object> transportContext,
                         std::shared_ptr<platform::dispatch::Queue> handlerQueue,
                         KVTDASHProtobufferRequest::Handler handler) override {
    // The response class travels as a raw pointer, so this call takes no ownership of it, while
    // the message, context, queue and handler are handed over.
    return KVTDASHProtobufferRequestImpl::requestWithID(
        requestID, std::move(protobuffer), responseProtoClass, std::move(transportContext),
        std::move(handlerQueue), std::move(handler));
  }
  std::shared_ptr<KVTDASHConnection>
  makeConnection(std::shared_ptr<KVTCellularInfo> cellularInfo,
                 std::shared_ptr<KVTDASHClientDescriptionConfiguration> descriptionConfiguration,
                 std::shared_ptr<KVTDASHConnectionServerConfiguration> serverConfiguration,
                 std::shared_ptr<KVTNetworkRequestCUITagger> tagger,
                 std::shared_ptr<KVTSessionFetcherService> fetcherService,
                 std::shared_ptr<KVTTimingClock> timingClock) override {
    return KVTDASHConnectionImpl::initWithCellularInfo(
        std::move(cellularInfo), std::move(descriptionConfiguration),
        std::move(serverConfiguration), std::move(tagger), std::move(fetcherService),
        std::move(timingClock));
  }
  int32_t cellNetworkTypeForRadioType(std::string_view radioAccessTechnology) override {
    // The view is passed on without a copy, so the caller's text must stay alive until the call
    // returns.
    return KVTCellNetworkTypeForRadioAccessTechnology(radioAccessTechnology);
  }
  std::shared_ptr<KVTHybridFetcher>
  makeHybridFetcher(std::shared_ptr<KVTDASHConnection> connection,
                    std::shared_ptr<KVTDASHClientDescription> clientDescription,
                    std::shared_ptr<KVTDASHClientState> clientState,
                    std::shared_ptr<KVTCellularInfo> cellularInfo,
                    std::optional<std::string> GRPCAPIKey) override {
    // The key stays optional all the way, so a missing key and an empty one remain distinct for
    // the fetcher.
    return KVTHybridFetcherImpl::initWithDASHConnection(
        std::move(connection), std::move(clientDescription), std::move(clientState),
        std::move(cellularInfo), std::move(GRPCAPIKey));
  }
  std::shared_ptr<KVTServerResetController>
  makeServerResetController(std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTMapsRavelogClient> logger) override {
    // The controller logs through a narrower interface, so the client is wrapped in an adapter
    // first. A null client gives a null adapter, and the controller then skips its logging but
    // still evaluates reset signals.
    return KVTServerResetControllerImpl::initWithClientParameters(
        std::move(clientParameters), KVTServerResetLoggingForRavelogClient(std::move(logger)));
  }
  std::shared_ptr<KVTDASHBatchedTileRequest>
  makeDASHBatchedTileRequest(std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                             std::shared_ptr<KVTTimingClock> timingClock,
                             std::weak_ptr<KVTPaintTileServing> delegate) override {
    // The delegate is passed as a weak pointer, so making a request does not by itself extend the
    // delegate's life.
    return KVTDASHBatchedTileRequestImpl::initWithTileRequests(
        std::move(tileRequests), std::move(timingClock), std::move(delegate));
  }
  std::shared_ptr<KVTPaintService>
  makePaintService(std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                   std::shared_ptr<KVTTimingClock> timingClock,
                   std::shared_ptr<KVTCoreClientParameters> clientParameters) override {
    return KVTPaintServiceImpl::initWithFetcherService(
        std::move(fetcherService), std::move(timingClock), std::move(clientParameters));
  }
  std::shared_ptr<platform::foundation::Object>
  makeNetworkMonitor(const platform::foundation::Object* sessionID) override {
    // The result is returned as the base object type, so a caller that needs the monitor's own
    // methods has to cast it back. The session ID is a borrowed pointer and must be valid during
    // the call.
    return KVTNetworkMonitorImpl::initWithSessionID(sessionID);
  }
  std::shared_ptr<platform::foundation::Object>
  makeServerVersionMetadataTracker(const platform::foundation::Object* sessionID) override {
    return KVTServerVersionMetadataTrackerImpl::initWithSessionID(sessionID);
  }
  std::shared_ptr<platform::foundation::Object>
  makeDASHConnectionContextFetcher(int32_t which) override {
    // Only 0 selects the first class. Other values, such as 1, 2 or -1, fall through to the SDK
    // one, so there is no null result for an unexpected number.
    if (which == 0) return std::make_shared<KVTAttestraDASHConnectionContextFetcherImpl>();
    return std::make_shared<KVTSDKDASHConnectionContextFetcherImpl>();
  }
  std::shared_ptr<platform::foundation::Object>
  makeVersionedDASHUserAgent(std::shared_ptr<platform::foundation::Bundle> mainBundle) override {
    return KVTVersionedDASHUserAgentImpl::initWithMainNSBundle(std::move(mainBundle));
  }
  std::shared_ptr<platform::foundation::Object>
  makeConnectionSessionFetcherService(std::shared_ptr<KVTUserAgent> userAgent) override {
    return KVTConnectionSessionFetcherServiceImpl::initWithUserAgent(userAgent);
  }
  std::shared_ptr<platform::foundation::Object> makeNetworkFlags() override {
    // A new object for each call is cheap here, because the flags class has no fields and its
    // answers are constant.
    return std::make_shared<KVTNetworkFlagsImpl>();
  }
  std::shared_ptr<platform::foundation::Object> makeNetworkFetcherHeaders() override {
    // Takes the header sources from the registry during this call, so a collector made earlier
    // keeps the list it was given then.
    return KVTNetworkFetcherHeadersImpl::init();
  }
};

}  // namespace kvt_network_provider

void KVTInstallNetworkProvider() {
  // Each call builds a new provider. Objects made through the previous one are unaffected, since
  // they hold no link to it.
  KVTSetNetworkProvider(std::make_shared<kvt_network_provider::NetworkProvider>());
}
