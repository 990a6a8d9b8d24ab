/*
 * Carries a batch of tile requests to the paint server as one RPC and brings the converted answer
 * back to the tile service. sendRequest builds two protos from the batch: requestTile sends the
 * paint one, and the completion converts the answer with the map-tile one. The base URL and its
 * RPC service are replaced together under one monitor, and a request copies the pair so that its
 * callback can tell whether the server changed meanwhile. A dispatch group holds the completion
 * back until the answer is stored in the request object.
 */
#include "network/dash/paint/KVTPaintServiceImpl.h"

#include "network/dash/paint/paint_response_conversion.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/errors/class_errors.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileRequestBuilder.h"

#include <atomic>

using platform::foundation::Error;
using platform::foundation::MutexLock;
using platform::foundation::URL;

// constinit makes the compiler reject an initializer that would run at start-up, so other static
// constructors can use these in any order.
constinit const platform::foundation::ObjectClass KVTPaintServiceRequest::kClass{
    "KVTPaintServiceRequest", &Object::kClass};
constinit const platform::foundation::ObjectClass KVTPaintServiceResponse::kClass{
    "KVTPaintServiceResponse", &Object::kClass};
constinit const platform::foundation::ObjectClass KVTPaintServiceImpl::kClass{
    "KVTPaintServiceImpl", &KVTPaintService::kClass};

namespace kvt_paint_service {

// Errors carry the class name the tile services know, whatever class implements it.
Error PaintServiceError(int64_t code, platform::foundation::Dictionary userInfo = {}) {
  return KVTMakeClassError(KVTPaintService::kClass, code, std::move(userInfo));
}

// Without a clock both readings of a request are 0, so its elapsed time is 0 as well.
int64_t Now(const std::shared_ptr<KVTTimingClock>& clock) {
  return clock != nullptr ? clock->currentTimeMillis() : 0;
}

}  // namespace kvt_paint_service

// ----- KVTPaintServiceRequest

KVTPaintServiceRequest::KVTPaintServiceRequest()
    : response_(std::make_shared<KVTPaintRPCServiceResponse>(
          nullptr, kvt_paint_service::PaintServiceError(3))) {}

KVTPaintServiceRequest::~KVTPaintServiceRequest() = default;

std::optional<Error> KVTPaintServiceRequest::requestError() const {
  MutexLock lock(monitor_);
  return requestError_;
}

void KVTPaintServiceRequest::setRequestError(std::optional<Error> error) {
  MutexLock lock(monitor_);
  requestError_ = std::move(error);
}

std::shared_ptr<KVTCancellablePaintRPC> KVTPaintServiceRequest::request() const {
  MutexLock lock(monitor_);
  return request_;
}

void KVTPaintServiceRequest::setRequest(std::shared_ptr<KVTCancellablePaintRPC> request) {
  MutexLock lock(monitor_);
  request_ = std::move(request);
}

// Returns its own reference, so the answer stays alive for the caller even if setResponse replaces
// it right after.
std::shared_ptr<KVTPaintRPCServiceResponse> KVTPaintServiceRequest::response() const {
  MutexLock lock(monitor_);
  return response_;
}

void KVTPaintServiceRequest::setResponse(std::shared_ptr<KVTPaintRPCServiceResponse> response) {
  MutexLock lock(monitor_);
  response_ = std::move(response);
}

// ----- KVTPaintServiceImpl

std::shared_ptr<KVTPaintServiceImpl> KVTPaintServiceImpl::initWithFetcherService(
    std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  // make_shared needs a public constructor; the Private tag steers callers to this factory, which
  // also registers the observer. The constructor cannot do that itself, as no weak pointer to the
  // object exists yet.
  auto service = std::make_shared<KVTPaintServiceImpl>(
      Private{}, std::move(fetcherService), std::move(timingClock), std::move(clientParameters));
  // A strong pointer in the observer block would keep the service alive, and the destructor that
  // removes the observer would not run.
  std::weak_ptr<KVTPaintServiceImpl> weak = service;
  service->observer_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated, nullptr,
      [weak](const platform::foundation::Notification& notification) {
        if (const auto self = weak.lock()) self->clientParametersNotification(notification);
      });
  return service;
}

KVTPaintServiceImpl::KVTPaintServiceImpl(
    Private, std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)
    : fetcherService_(std::move(fetcherService)), clientParameters_(std::move(clientParameters)),
      timingClock_(std::move(timingClock)) {
  // Gives the service an RPC service at once if the parameters already hold a URL, rather than at
  // the first notification.
  updateBaseURL(true);
}

KVTPaintServiceImpl::~KVTPaintServiceImpl() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer_);
}

// Each early return leaves the current pair as it is: after a server is set, a missing or
// unparsable URL does not take it away.
void KVTPaintServiceImpl::updateBaseURL(bool atCreation) {
  if (clientParameters_ == nullptr) return;
  const std::optional<std::string> text = clientParameters_->paintServerBaseURL();
  if (!text.has_value()) return;
  // The URL comes from the server: one that does not parse counts as none.
  std::optional<URL> url = URL::create(*text);
  if (!url.has_value()) return;
  MutexLock lock(monitor_);
  // An update with an equal URL keeps the RPC service, and requests under way are not counted as
  // cancelled.
  if (!atCreation && baseURL_ == url) return;
  // Copied here first because the next line moves the URL away.
  baseURL_ = url;
  paintRPCService_ = KVTPaintRPCService::initWithFetcherService(fetcherService_, std::move(url));
}

void KVTPaintServiceImpl::clientParametersNotification(const platform::foundation::Notification&) {
  updateBaseURL(false);
}

std::optional<URL> KVTPaintServiceImpl::baseURL() const {
  MutexLock lock(monitor_);
  return baseURL_;
}

std::shared_ptr<KVTPaintRPCService> KVTPaintServiceImpl::paintRPCService() const {
  MutexLock lock(monitor_);
  return paintRPCService_;
}

// Sends one RPC. The group is entered, the RPC callback stores the answer and leaves, and the
// notify block then runs the completion on the main queue. After a null return the completion is
// not called, so the caller has to report that failure itself.
std::shared_ptr<KVTPaintServiceRequest>
KVTPaintServiceImpl::requestTile(ZRCRef<KVTx_LQVPaintRequest> request,
                                 const KVTPaintRPCService::Headers& extraRequestHeaders,
                                 Completion completionHandler) {
  std::shared_ptr<KVTPaintRPCService> rpcService;
  std::optional<URL> sentBaseURL;
  {
    // One lock for both: two separate reads could pair an old RPC service with a new URL, and the
    // callback would then take the old server's answer for a current one.
    MutexLock lock(monitor_);
    rpcService = paintRPCService_;
    sentBaseURL = baseURL_;
  }
  if (!completionHandler || request == nullptr || rpcService == nullptr) return nullptr;

  auto serviceRequest = std::make_shared<KVTPaintServiceRequest>();
  auto group = platform::dispatch::Group::create();
  // Shared because the RPC callback writes it and the notify block reads it, both possibly after
  // this function has returned.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // Must precede the send. Otherwise the callback could leave a group not yet entered, and notify
  // on an empty group would run the completion with the initial error 3.
  group->enter();
  const auto paintParameters =
      clientParameters_ != nullptr ? clientParameters_->paintParameters() : nullptr;
  // Read for each request, so a changed key applies from the next request on without a new RPC
  // service.
  const uint32_t signingKey = paintParameters != nullptr ? paintParameters->requestSigningKey() : 0;
  // Keeps the service alive until the callback has compared the base URLs.
  auto self = std::static_pointer_cast<KVTPaintServiceImpl>(shared_from_this());
  std::shared_ptr<KVTCancellablePaintRPC> rpc =
      rpcService->sendRequest(ZRCRef<KVTx_ZRCMessage>(request), 0, signingKey, extraRequestHeaders,
                              [self, serviceRequest, sentBaseURL, cancelled,
                               group](std::shared_ptr<KVTPaintRPCServiceResponse> response) {
                                // An answer from a server the kit has since left behind is not
                                // used.
                                if (self->baseURL() != sentBaseURL) cancelled->store(true);
                                // Stored before the group is left, since leaving lets the notify
                                // block read it. A cancelled answer is stored too, but the
                                // completion gets null in its place.
                                serviceRequest->setResponse(std::move(response));
                                group->leave();
                              });
  serviceRequest->setRequest(std::move(rpc));
  group->notify(platform::dispatch::Queue::main(),
                [serviceRequest, cancelled, completionHandler = std::move(completionHandler)] {
                  const bool wasCancelled = cancelled->load();
                  completionHandler(std::make_shared<KVTPaintServiceResponse>(
                      wasCancelled, wasCancelled ? nullptr : serviceRequest->response()));
                });
  // The caller may drop this: the callback and the notify block hold their own references.
  return serviceRequest;
}

// Without a tile service there is nobody to report to, so nothing happens. A null batch goes on as
// an empty list and the builder decides what comes of it. The tile type is not used.
void KVTPaintServiceImpl::sendRequest(const std::shared_ptr<KVTDASHBatchedTileRequest>& request,
                                      int32_t,
                                      const std::shared_ptr<KVTPaintTileServing>& tileService) {
  if (tileService == nullptr) return;
  std::vector<std::shared_ptr<KVTTileRequest>> tileRequests;
  if (request != nullptr) {
    // Comes before the copy, so that no tile joins the batch after its list was taken.
    tileService->stopAddingToRequest(request.get());
    tileRequests = request->tileRequests();
  }
  for (const auto& tileRequest : tileRequests) {
    if (tileRequest != nullptr) tileRequest->setMode(3);
  }
  const int32_t fetchType = tileService->fetchTypeForTileRequests(tileRequests);
  const std::shared_ptr<KVTTileRequestBuilder> builder = tileService->requestBuilder();
  ZRCRef<KVTx_RNVMapTileRequestProto> mapTileRequest;
  ZRCRef<KVTx_LQVPaintRequest> paintRequest;
  // Without a builder both protos stay null and the batch ends below with error 1.
  if (builder != nullptr) {
    // Both protos come from the same tiles and fetch type, because the answer to the second is
    // read with the help of the first.
    mapTileRequest = builder->requestProtoBufForTileService(*tileService, tileRequests, fetchType);
    paintRequest =
        builder->paintRequestProtoBufForTileService(*tileService, tileRequests, fetchType);
  }
  const int64_t start = kvt_paint_service::Now(timingClock_);
  if (paintRequest == nullptr) {
    tileService->handleServerResponse(
        nullptr, kvt_paint_service::PaintServiceError(1, {{"Error", "Request is empty"}}),
        tileRequests, 0);
    return;
  }
  const std::shared_ptr<KVTTimingClock> clock = timingClock_;
  std::shared_ptr<KVTPaintServiceRequest> serviceRequest =
      requestTile(paintRequest, {},
                  [tileService, tileRequests, mapTileRequest, clock,
                   start](std::shared_ptr<KVTPaintServiceResponse> answer) {
                    ZRCRef<KVTx_ZRCMessage> response;
                    std::optional<Error> error;
                    // A cancelled answer has no RPC response to convert. Any other, a failed RPC
                    // included, goes to the conversion with the error left unset.
                    if (answer->cancelled()) {
                      error = kvt_paint_service::PaintServiceError(4);
                    } else {
                      response =
                          KVTMapTileResponseFromPaintResponse(mapTileRequest, answer->response());
                    }
                    // Taken before the hop to the work queue, so waiting there is not counted:
                    // start 1000 and now 1250 give 250.
                    const int64_t elapsed = kvt_paint_service::Now(clock) - start;
                    std::shared_ptr<platform::dispatch::Queue> queue = tileService->workQueue();
                    if (queue == nullptr) queue = platform::dispatch::Queue::main();
                    queue->async([tileService, tileRequests, response = std::move(response),
                                  error = std::move(error), elapsed] {
                      tileService->handleServerResponse(response, error, tileRequests, elapsed);
                    });
                  });
  // The completion will not run in this case, so this is the batch's one report.
  if (serviceRequest == nullptr) {
    tileService->handleServerResponse(
        nullptr,
        kvt_paint_service::PaintServiceError(2, {{"Error", "Failed to create batch request"}}),
        tileRequests, kvt_paint_service::Now(timingClock_) - start);
  }
}
