/*
 * Collects tile requests into one batch, turns the batch into a single message when the connection
 * asks for the body, and passes the outcome back to the tile service. The tile service is held
 * weakly throughout, so each step that needs it locks it first and copes with its absence. The
 * handler goes to the base class during construction, before a shared pointer to the request
 * exists, so both share a cell that the factory fills as its last step. The batch list and start
 * time are read and written under one lock, which is released before calls to the tile service or
 * the base class.
 */
#include "network/dash/paint/KVTDASHBatchedTileRequestImpl.h"

#include "platform_messages/message.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTTileRequestBuilder.h"

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTDASHBatchedTileRequestImpl::kClass{
    "KVTDASHBatchedTileRequest", &KVTDASHProtobufferRequestImpl::kClass};

namespace kvt_dash_batched_tile_request {

// The handler is made before the request exists; it finds the request through this cell,
// filled right after construction, and never keeps it alive.
using SelfCell = std::shared_ptr<std::weak_ptr<KVTDASHBatchedTileRequestImpl>>;

// The lambda owns the cell and the clock, but holds the request and the tile service only weakly,
// so a stored handler creates no ownership cycle with either.
KVTDASHProtobufferRequest::Handler MakeHandler(const SelfCell& cell,
                                               std::weak_ptr<KVTPaintTileServing> delegate,
                                               std::shared_ptr<KVTTimingClock> clock) {
  return [cell, delegate = std::move(delegate),
          clock = std::move(clock)](ZRCRef<KVTx_ZRCMessage> reply,
                                    const std::optional<platform::foundation::Error>& error) {
    // The locked pointer lasts to the end of the handler, so the tile service cannot be destroyed
    // in the middle of the call below.
    const std::shared_ptr<KVTPaintTileServing> tileService = delegate.lock();
    if (tileService == nullptr) return;
    // If the request has already gone, the reply or error is still delivered, with an empty batch
    // and 0 elapsed.
    const std::shared_ptr<KVTDASHBatchedTileRequestImpl> self = cell->lock();
    int64_t elapsed = 0;
    std::vector<std::shared_ptr<KVTTileRequest>> tileRequests;
    if (self != nullptr) {
      tileRequests = self->tileRequests();
      // A start of 1000 and a clock now at 1250 give 250 ms.
      const int64_t start = self->requestStartTime();
      // A batch that failed before its body was written has no start: nothing elapsed.
      if (start != 0 && clock != nullptr) elapsed = clock->currentTimeMillis() - start;
    }
    tileService->handleServerResponse(std::move(reply), error, tileRequests, elapsed);
  };
}

}  // namespace kvt_dash_batched_tile_request

std::shared_ptr<KVTDASHBatchedTileRequestImpl> KVTDASHBatchedTileRequestImpl::initWithTileRequests(
    std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
    std::shared_ptr<KVTTimingClock> timingClock, std::weak_ptr<KVTPaintTileServing> delegate) {
  // Holding the service here keeps it alive through the constructor, which calls it several times
  // without a null check.
  const std::shared_ptr<KVTPaintTileServing> tileService = delegate.lock();
  if (tileService == nullptr) return nullptr;
  auto request = std::make_shared<KVTDASHBatchedTileRequestImpl>(
      Private{}, std::move(tileRequests), std::move(timingClock), tileService);
  // This must come after make_shared: shared_from_this works only once a shared pointer owns the
  // object. Without this step the handler would find an empty cell and report no tile requests.
  request->bindSelf();
  return request;
}

// Makes the cell and passes it to the private constructor, because the base initialiser and
// selfCell_ both need the same one.
KVTDASHBatchedTileRequestImpl::KVTDASHBatchedTileRequestImpl(
    Private, std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
    std::shared_ptr<KVTTimingClock> timingClock,
    const std::shared_ptr<KVTPaintTileServing>& delegate)
    : KVTDASHBatchedTileRequestImpl(
          std::make_shared<std::weak_ptr<KVTDASHBatchedTileRequestImpl>>(), std::move(tileRequests),
          std::move(timingClock), delegate) {}

// The base is initialised before the members, so MakeHandler copies the cell and the clock first
// and the moves into selfCell_ and timingClock_ follow. Moving them in the base's arguments would
// leave those members null.
KVTDASHBatchedTileRequestImpl::KVTDASHBatchedTileRequestImpl(
    std::shared_ptr<std::weak_ptr<KVTDASHBatchedTileRequestImpl>> cell,
    std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
    std::shared_ptr<KVTTimingClock> timingClock,
    const std::shared_ptr<KVTPaintTileServing>& delegate)
    : KVTDASHProtobufferRequestImpl(
          KVTDASHProtobufferRequestImpl::Private{}, delegate->DASHRequestID(), nullptr,
          delegate->dashRequestResponseProtoClass(), nullptr, delegate->workQueue(),
          kvt_dash_batched_tile_request::MakeHandler(cell, delegate, timingClock)),
      selfCell_(std::move(cell)), delegate_(delegate), timingClock_(std::move(timingClock)),
      tileRequests_(std::move(tileRequests)) {
  // Read once, when the batch is created; this class does not follow a later change of the
  // service's setting.
  setAllowsCellularAccess(delegate->allowsCellularAccess());
}

KVTDASHBatchedTileRequestImpl::~KVTDASHBatchedTileRequestImpl() = default;

void KVTDASHBatchedTileRequestImpl::bindSelf() {
  *selfCell_ = std::static_pointer_cast<KVTDASHBatchedTileRequestImpl>(shared_from_this());
}

std::shared_ptr<KVTDASHConnectionRequest> KVTDASHBatchedTileRequestImpl::connectionRequest() {
  return std::static_pointer_cast<KVTDASHConnectionRequest>(shared_from_this());
}

// Does not check whether the batch is closed, so the tile service must stop adding after
// stopAddingToRequest. A request added later would be in the list given to the handler but not in
// the message already built.
void KVTDASHBatchedTileRequestImpl::addTileRequest(std::shared_ptr<KVTTileRequest> tileRequest) {
  MutexLock lock(batchMutex_);
  tileRequests_.push_back(std::move(tileRequest));
}

// Returns a copy made under the lock, so callers can walk it while other threads add to the batch.
std::vector<std::shared_ptr<KVTTileRequest>> KVTDASHBatchedTileRequestImpl::tileRequests() const {
  MutexLock lock(batchMutex_);
  return tileRequests_;
}

int64_t KVTDASHBatchedTileRequestImpl::requestStartTime() const {
  MutexLock lock(batchMutex_);
  return requestStartTime_;
}

// Builds the message only if none is set: a further call would send the same message but note a
// new start time.
void KVTDASHBatchedTileRequestImpl::asyncSerializeRequestData(
    kvtcore::utils::JavaDataOutput& output, const std::shared_ptr<KVTDASHConnection>& connection) {
  if (protobuffer() == nullptr) {
    if (const std::shared_ptr<KVTPaintTileServing> tileService = delegate_.lock()) {
      // Closing first: what the message holds is the batch as it leaves.
      tileService->stopAddingToRequest(this);
      // One snapshot serves both the fetch type and the builder, so the two cannot disagree about
      // what is in the batch.
      const std::vector<std::shared_ptr<KVTTileRequest>> requests = tileRequests();
      const int32_t fetchType = tileService->fetchTypeForTileRequests(requests);
      if (const std::shared_ptr<KVTTileRequestBuilder> builder = tileService->requestBuilder()) {
        setProtobuffer(builder->requestProtoBufForTileService(*tileService, requests, fetchType));
      }
    }
  }
  {
    // The inner scope frees the lock before the base class serialises. The time is noted before
    // that work, so elapsed time includes it; without a clock it stays 0, which the handler reads
    // as no start.
    MutexLock lock(batchMutex_);
    requestStartTime_ = timingClock_ != nullptr ? timingClock_->currentTimeMillis() : 0;
  }
  KVTDASHProtobufferRequestImpl::asyncSerializeRequestData(output, connection);
}

void KVTDASHBatchedTileRequestImpl::asyncRequestFailed(
    const platform::foundation::Error& error,
    const std::shared_ptr<KVTDASHConnection>& connection) {
  if (const std::shared_ptr<KVTPaintTileServing> tileService = delegate_.lock()) {
    // Closes the batch before the base class deals with the failure, so the service has been told
    // to stop adding by then.
    tileService->stopAddingToRequest(this);
  }
  KVTDASHProtobufferRequestImpl::asyncRequestFailed(error, connection);
}
