/*
 * Connects the kit's services to a network implementation they never name. One provider is kept in
 * a process-wide slot behind a mutex. The class methods and free functions fetch it, pass their
 * arguments on and return what it makes, or report the miss and return null (a number: 0). So a
 * provider has to be installed before the first of these calls. Alongside that are the class
 * records of the network types and the lock-guarded fields of a connection request, which the
 * connection and the request's maker may touch from different threads.
 */
#include "sdk/interfaces/network.h"

#include "corelib/synchronization/mutex.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "schemas/photo_places/status.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/provider_slot.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

constexpr std::string_view kKVTDASHConnectionProtocols[] = {"KVTDASHConnection"};
constexpr std::string_view kUserAgentProtocols[] = {"KVTUserAgent"};
constexpr std::string_view kFetcherHeadersProtocols[] = {"KVTNetworkFetcherHeaders"};
constexpr std::string_view kNetworkFlagsProtocols[] = {"KVTNetworkFlags"};
constexpr std::string_view kContextFetcherProtocols[] = {"KVTDASHConnectionContextFetcher"};
constexpr std::string_view kMonitorProtocols[] = {"KVTNetworkMonitoring"};
// Two names, because the tracker's class derives from two interfaces, one to update the metadata
// and one to inspect it. A new interface on that class needs its name here as well.
constexpr std::string_view kTrackerProtocols[] = {"KVTServerVersionMetadataTracking",
                                                  "KVTServerVersionMetadataInspecting"};

// Built on first use, so a provider can be installed from another file's static initializer,
// whatever order the files are initialized in.
KVTx_corex::Mutex& NetworkProviderMutex() {
  static KVTx_corex::Mutex mutex;
  return mutex;
}
// Hands out a bare reference without locking, so the caller must hold NetworkProviderMutex() for
// as long as it uses the result. The pointer is allocated once and not deleted, so the slot
// outlives the static destructors that run at exit.
std::shared_ptr<KVTNetworkProvider>& NetworkProviderSlot() {
  static auto* slot = new std::shared_ptr<KVTNetworkProvider>();
  return *slot;
}

// The installed provider, or null after reporting what was asked of it.
std::shared_ptr<KVTNetworkProvider> NetworkProviderFor(const char* what) {
  // The lock is already released when this returns. The provider's methods therefore run unlocked
  // and may themselves ask for the installed provider, while this strong reference keeps the
  // provider alive if another thread replaces it meanwhile.
  std::shared_ptr<KVTNetworkProvider> provider = KVTInstalledNetworkProvider();
  if (provider == nullptr) {
    // The file and line are those of this helper whichever function called it, so only `what`
    // tells one missed call from another. Give each new caller its own wording.
    KVTReportMissingProvider("network", what, __FILE__, __LINE__);
  }
  return provider;
}

}  // namespace

// constinit makes the build fail if a record would need code at startup, so other static
// initializers can use these records at once. The second argument is the parent record and has to
// follow the C++ base class.
constinit const ObjectClass KVTDASHClientDescription::kClass{"KVTDASHClientDescription",
                                                             &Object::kClass};
constinit const ObjectClass KVTDASHClientState::kClass{"KVTDASHClientState", &Object::kClass};
constinit const ObjectClass KVTDASHConnectionRequest::kClass{"KVTDASHConnectionRequest",
                                                             &Object::kClass};
// Its parent is the connection request's record, not Object's, so the chain runs protobuffer
// request, connection request, Object, as the C++ classes do.
constinit const ObjectClass KVTDASHProtobufferRequest::kClass{"KVTDASHProtobufferRequest",
                                                              &KVTDASHConnectionRequest::kClass};

// Both values are const members set only here, which is why their getters need no lock.
KVTDASHConnectionRequest::KVTDASHConnectionRequest(int32_t requestID,
                                                   std::shared_ptr<Object> transportContext)
    : requestID_(requestID), transportContext_(std::move(transportContext)) {}

KVTDASHConnectionRequest::~KVTDASHConnectionRequest() = default;

// Each getter and setter takes the lock for its own field alone. Two calls in a row are two
// separate steps, and another thread may write between them.
double KVTDASHConnectionRequest::httpTimeout() const {
  platform::foundation::MutexLock lock(mutex_);
  return httpTimeout_;
}

void KVTDASHConnectionRequest::setHttpTimeout(double seconds) {
  platform::foundation::MutexLock lock(mutex_);
  httpTimeout_ = seconds;
}

// The copy is made under the lock, so the caller's authorizer stays alive even if setAuthorizer
// replaces it right afterwards.
std::shared_ptr<HBXFetcherAuthorizationProtocol> KVTDASHConnectionRequest::authorizer() const {
  platform::foundation::MutexLock lock(mutex_);
  return authorizer_;
}

void KVTDASHConnectionRequest::setAuthorizer(
    std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) {
  platform::foundation::MutexLock lock(mutex_);
  authorizer_ = std::move(authorizer);
}

bool KVTDASHConnectionRequest::allowsCellularAccess() const {
  platform::foundation::MutexLock lock(mutex_);
  return allowsCellularAccess_;
}

void KVTDASHConnectionRequest::setAllowsCellularAccess(bool allows) {
  platform::foundation::MutexLock lock(mutex_);
  allowsCellularAccess_ = allows;
}

int64_t KVTDASHConnectionRequest::startTime() const {
  platform::foundation::MutexLock lock(mutex_);
  return startTime_;
}

void KVTDASHConnectionRequest::setStartTime(int64_t milliseconds) {
  platform::foundation::MutexLock lock(mutex_);
  startTime_ = milliseconds;
}

uint64_t KVTDASHConnectionRequest::sentBytes() const {
  platform::foundation::MutexLock lock(mutex_);
  return sentBytes_;
}

// Replaces the count and does not add to it, so the caller passes the request's whole total.
void KVTDASHConnectionRequest::setSentBytes(uint64_t bytes) {
  platform::foundation::MutexLock lock(mutex_);
  sentBytes_ = bytes;
}

ZRCRef<KVTx_UTILStatusProto> KVTDASHConnectionRequest::responseStatus() const {
  platform::foundation::MutexLock lock(mutex_);
  return responseStatus_;
}

void KVTDASHConnectionRequest::setResponseStatus(ZRCRef<KVTx_UTILStatusProto> status) {
  platform::foundation::MutexLock lock(mutex_);
  responseStatus_ = std::move(status);
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTDASHConnectionRequest::fetcher() const {
  platform::foundation::MutexLock lock(mutex_);
  // Null when no fetcher was set or when the last owner has let it go. The request does not keep
  // its fetcher alive; the caller does, for as long as it holds the returned pointer.
  return fetcher_.lock();
}

void KVTDASHConnectionRequest::setFetcher(std::weak_ptr<KVTx_HBXSessionFetcher> fetcher) {
  platform::foundation::MutexLock lock(mutex_);
  fetcher_ = std::move(fetcher);
}

void KVTDASHConnectionRequest::addLocationDescriptorOverride(
    ZRCRef<KVTx_LOCULocationDescriptor> descriptor) {
  // A null descriptor has no producer to file it under and leaves the earlier overrides as they
  // are. There is no call to remove one.
  if (descriptor == nullptr) return;
  // Read before the descriptor is moved into the map, since it must not be used after that.
  const int32_t producer = static_cast<int32_t>(descriptor->producer());
  platform::foundation::MutexLock lock(mutex_);
  // The last one wins: two descriptors that both answer producer 5 leave one entry, key 5, holding
  // the second.
  locationDescriptorOverridesByProducer_[producer] = std::move(descriptor);
}

std::optional<std::map<int32_t, ZRCRef<KVTx_LOCULocationDescriptor>>>
KVTDASHConnectionRequest::locationDescriptorOverridesByProducer() const {
  platform::foundation::MutexLock lock(mutex_);
  // An empty map is not returned, so has_value() alone tells whether the request carries
  // overrides.
  if (locationDescriptorOverridesByProducer_.empty()) return std::nullopt;
  // The map is copied under the lock, so overrides added later do not show in the caller's copy
  // and iterating it needs no lock.
  return locationDescriptorOverridesByProducer_;
}
constinit const ObjectClass KVTSessionFetcherService::kClass{
    "KVTSessionFetcherService", &KVTx_HBXSessionFetcherService::kClass};
constinit const ObjectClass KVTServerResetController::kClass{"KVTServerResetController",
                                                             &Object::kClass};
constinit const ObjectClass KVTHybridFetcher::kClass{"KVTHybridFetcher", &Object::kClass};
constinit const ObjectClass KVTPaintService::kClass{"KVTPaintService", &Object::kClass};
constinit const ObjectClass KVTDASHConnection::kClass{"KVTDASHConnection", &Object::kClass,
                                                      kKVTDASHConnectionProtocols};
constinit const ObjectClass KVTVersionedDASHUserAgent::kClass{"KVTVersionedDASHUserAgent",
                                                              &Object::kClass, kUserAgentProtocols};
constinit const ObjectClass KVTNetworkFetcherHeaders::kClass{
    "KVTNetworkFetcherHeaders", &Object::kClass, kFetcherHeadersProtocols};
constinit const ObjectClass KVTNetworkFlags::kClass{"KVTNetworkFlags", &Object::kClass,
                                                    kNetworkFlagsProtocols};
// This record and the next name the same protocol, so either context fetcher can be bound for it.
constinit const ObjectClass KVTSDKDASHConnectionContextFetcher::kClass{
    "KVTSDKDASHConnectionContextFetcher", &Object::kClass, kContextFetcherProtocols};
constinit const ObjectClass KVTAttestraDASHConnectionContextFetcher::kClass{
    "KVTAttestraDASHConnectionContextFetcher", &Object::kClass, kContextFetcherProtocols};
// Two steps below the transport's own service: its parent is KVTSessionFetcherService, whose
// parent is KVTx_HBXSessionFetcherService.
constinit const ObjectClass KVTConnectionSessionFetcherService::kClass{
    "KVTConnectionSessionFetcherService", &KVTSessionFetcherService::kClass};
constinit const ObjectClass KVTNetworkMonitor::kClass{"KVTNetworkMonitor", &Object::kClass,
                                                      kMonitorProtocols};
constinit const ObjectClass KVTServerVersionMetadataTracker::kClass{
    "KVTServerVersionMetadataTracker", &Object::kClass, kTrackerProtocols};

std::shared_ptr<KVTNetworkProvider>
KVTSetNetworkProvider(std::shared_ptr<KVTNetworkProvider> provider) {
  KVTx_corex::MutexLock lock(&NetworkProviderMutex());
  // After the swap the parameter holds the previous provider, which goes back to the caller. Its
  // destructor therefore does not run under the lock. With A installed, setting B returns A, and
  // setting A again returns B and restores the first state. Null uninstalls.
  std::swap(NetworkProviderSlot(), provider);
  return provider;
}

std::shared_ptr<KVTNetworkProvider> KVTInstalledNetworkProvider() {
  KVTx_corex::MutexLock lock(&NetworkProviderMutex());
  // The copy is made before the lock is released. Unlike NetworkProviderFor, a missing provider is
  // not reported here, so this suits callers that only want to look.
  return NetworkProviderSlot();
}

std::shared_ptr<KVTDASHClientDescription> KVTDASHClientDescription::initWithLanguages(
    std::vector<std::string> languages, int32_t enabledRNVTokens, int32_t kvtReleaseLevel,
    std::string distributionChannel, std::string SDKVersion, std::string coreVersion,
    std::string clientVersion, int32_t kvtClientType, std::string APIKey) {
  auto provider = NetworkProviderFor("a client description");
  if (provider == nullptr) return nullptr;
  // Four of the strings and the integers sit side by side with equal types, so the compiler will
  // not notice two swapped arguments. Keep the order the same here, in the header and in the
  // provider.
  return provider->makeClientDescription(std::move(languages), enabledRNVTokens, kvtReleaseLevel,
                                         std::move(distributionChannel), std::move(SDKVersion),
                                         std::move(coreVersion), std::move(clientVersion),
                                         kvtClientType, std::move(APIKey));
}

std::shared_ptr<KVTDASHClientState> KVTDASHClientState::defaultState() {
  auto provider = NetworkProviderFor("the default client state");
  // Nothing is cached here. That the state is created once is the provider's duty, and after a
  // replacement the answer comes from the new provider.
  return provider == nullptr ? nullptr : provider->defaultClientState();
}

std::shared_ptr<KVTDASHProtobufferRequest> KVTDASHProtobufferRequest::requestWithID(
    uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer, const ZRCClass* responseProtoClass,
    std::shared_ptr<Object> transportContext,
    std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler) {
  auto provider = NetworkProviderFor("a protocol-buffer request");
  // The handler is dropped without being called on this path, so a caller that waits for it must
  // check the result for null.
  if (provider == nullptr) return nullptr;
  return provider->makeProtobufferRequest(requestID, std::move(protobuffer), responseProtoClass,
                                          std::move(transportContext), std::move(handlerQueue),
                                          std::move(handler));
}

std::shared_ptr<KVTDASHConnection> KVTDASHConnection::initWithCellularInfo(
    std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
    std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
    std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
    std::shared_ptr<KVTTimingClock> timingClock) {
  auto provider = NetworkProviderFor("a DASH connection");
  if (provider == nullptr) return nullptr;
  return provider->makeConnection(
      std::move(cellularInfo), std::move(clientDescriptionConfiguration),
      std::move(connectionServerConfiguration), std::move(networkRequestCUITagger),
      std::move(sessionFetcherService), std::move(timingClock));
}

int32_t KVTCellNetworkTypeForRadioType(std::string_view radioAccessTechnology) {
  auto provider = NetworkProviderFor("a cell network type");
  // 0 also stands for an unknown technology, so only the report shows that the provider was
  // missing.
  return provider == nullptr ? 0 : provider->cellNetworkTypeForRadioType(radioAccessTechnology);
}

std::shared_ptr<KVTHybridFetcher> KVTHybridFetcher::initWithDASHConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTDASHClientDescription> clientDescription,
    std::shared_ptr<KVTDASHClientState> clientState, std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::optional<std::string> GRPCAPIKey) {
  auto provider = NetworkProviderFor("a hybrid fetcher");
  if (provider == nullptr) return nullptr;
  return provider->makeHybridFetcher(std::move(connection), std::move(clientDescription),
                                     std::move(clientState), std::move(cellularInfo),
                                     std::move(GRPCAPIKey));
}

std::shared_ptr<KVTDASHBatchedTileRequest> KVTDASHBatchedTileRequest::initWithTileRequests(
    std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
    std::shared_ptr<KVTTimingClock> timingClock, std::weak_ptr<KVTPaintTileServing> delegate) {
  auto provider = NetworkProviderFor("a batched tile request");
  if (provider == nullptr) return nullptr;
  // The weak delegate is passed on without checking whether the tile service still exists.
  return provider->makeDASHBatchedTileRequest(std::move(tileRequests), std::move(timingClock),
                                              std::move(delegate));
}

std::shared_ptr<KVTPaintService> KVTPaintService::initWithFetcherService(
    std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  auto provider = NetworkProviderFor("a paint service");
  if (provider == nullptr) return nullptr;
  return provider->makePaintService(std::move(fetcherService), std::move(timingClock),
                                    std::move(clientParameters));
}

std::shared_ptr<KVTServerResetController> KVTServerResetController::initWithClientParameters(
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTMapsRavelogClient> logger) {
  auto provider = NetworkProviderFor("a server reset controller");
  if (provider == nullptr) return nullptr;
  // The controller holds the client parameters weakly, so passing them here does not keep them
  // alive; someone else must own them.
  return provider->makeServerResetController(std::move(clientParameters), std::move(logger));
}

// The result is typed as plain Object, as with the other makers for the registry below. The
// session id is a borrowed pointer that is handed straight on.
std::shared_ptr<Object> KVTMakeNetworkMonitor(const Object* sessionID) {
  auto provider = NetworkProviderFor("a network monitor");
  return provider == nullptr ? nullptr : provider->makeNetworkMonitor(sessionID);
}

std::shared_ptr<Object> KVTMakeServerVersionMetadataTracker(const Object* sessionID) {
  auto provider = NetworkProviderFor("a server version tracker");
  return provider == nullptr ? nullptr : provider->makeServerVersionMetadataTracker(sessionID);
}

std::shared_ptr<Object> KVTMakeDASHConnectionContextFetcher(int32_t which) {
  auto provider = NetworkProviderFor("a connection context fetcher");
  // The number is not checked here; the provider decides what to do with one other than 0 or 1.
  return provider == nullptr ? nullptr : provider->makeDASHConnectionContextFetcher(which);
}

// App attestation brings nothing in this kit, so the plain fetcher is bound.
int32_t KVTSelectDASHConnectionContextFetcher() {
  // Has to agree with the numbering KVTMakeDASHConnectionContextFetcher passes to the provider,
  // where 0 would pick the app-attestation fetcher.
  return 1;
}

std::shared_ptr<Object>
KVTMakeVersionedDASHUserAgent(std::shared_ptr<platform::foundation::Bundle> mainBundle) {
  auto provider = NetworkProviderFor("a user agent");
  return provider == nullptr ? nullptr
                             : provider->makeVersionedDASHUserAgent(std::move(mainBundle));
}

// Takes the user agent as an argument, so that has to be made first.
std::shared_ptr<Object>
KVTMakeConnectionSessionFetcherService(std::shared_ptr<KVTUserAgent> userAgent) {
  auto provider = NetworkProviderFor("the connection's fetcher service");
  return provider == nullptr ? nullptr
                             : provider->makeConnectionSessionFetcherService(std::move(userAgent));
}

// Each call asks the provider again, so sharing one instance across the process is up to the
// provider or the registry.
std::shared_ptr<Object> KVTMakeNetworkFlags() {
  auto provider = NetworkProviderFor("the network flags");
  return provider == nullptr ? nullptr : provider->makeNetworkFlags();
}

std::shared_ptr<Object> KVTMakeNetworkFetcherHeaders() {
  auto provider = NetworkProviderFor("the fetcher headers");
  return provider == nullptr ? nullptr : provider->makeNetworkFetcherHeaders();
}
