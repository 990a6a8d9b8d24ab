/*
 * Batches made through the log's maker hold their tile requests until the tile service sends them.
 * The DASH route and the paint route both end in TestBatch::sent, which records the route and then
 * runs the test's callback. That callback may call answer, which closes the batch at its service,
 * builds a reply from the requests held and queues its handling on the service's work queue. A
 * counter shared by the log and its batches rises before an answer is queued and falls once it is
 * handled, so a test can wait for zero.
 */
#include "tiles/dash_tile_service_test_support.h"

#include "platform/dispatch/queue.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "tiles/KVTTileType.h"

namespace kvt_dash_tile_service_test_support {

using platform::foundation::MutexLock;

ZRCRef<KVTx_RNVParameterGroupProto> PaintTemplateGroup(const KVTTileType& type,
                                                       std::optional<int32_t> batchSize) {
  auto paintTemplate = KVTx_LQVPaintRequestTemplate::create();
  paintTemplate->setTileType(static_cast<LQVPaintRequestTemplateTileType>(type.paintTileType()));
  paintTemplate->setPaintRequest(KVTx_LQVPaintRequest::create());
  // Without a batch size the field stays unset, which differs from setting it to zero.
  if (batchSize) paintTemplate->setRequestBatchSize(*batchSize);
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(static_cast<RNVParameterGroupProto_Type>(37));
  group->paintParameters()->templateResponse()->paintRequestTemplateArray()->addObject(
      std::move(paintTemplate));
  // Paint parameters without epoch resources are not taken.
  group->paintParameters()->epochResources()->setCurrentPaintEpoch(1);
  return group;
}

// What the stand-in connection is handed; it is never written into a body.
class SentBatch final : public KVTDASHConnectionRequest {
 public:
  SentBatch() : KVTDASHConnectionRequest(kKVTMapTilesDASHRequestID, nullptr) {}
  void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput&,
                                 const std::shared_ptr<KVTDASHConnection>&) override {}
  bool asyncReadResponse(kvtcore::utils::JavaDataInput&,
                         const std::shared_ptr<KVTDASHConnection>&) override {
    return false;
  }
};

std::shared_ptr<KVTDASHConnectionRequest> TestBatch::connectionRequest() {
  // Asking for the connection request counts as the send, so the test's callback has already run,
  // and may have queued an answer, before the caller gets the object.
  sent("dash");
  return std::make_shared<SentBatch>();
}

void TestBatch::addTileRequest(std::shared_ptr<KVTTileRequest> tileRequest) {
  MutexLock lock(mutex_);
  requests_.push_back(std::move(tileRequest));
}

std::vector<KVTTileRequestPtr> TestBatch::tileRequests() const {
  MutexLock lock(mutex_);
  return requests_;
}

void TestBatch::sent(const char* where) {
  {
    // The lock ends with this block, before the callback runs, because the callback may call
    // answer or summary and both take mutex_ themselves.
    MutexLock lock(mutex_);
    where_ = where;
  }
  if (onSend_) onSend_(shared_from_this(), where);
}

void TestBatch::answer(const ReplyMaker& reply) {
  auto service = service_.lock();
  // A batch whose service is gone makes no reply and leaves the counter alone.
  if (service == nullptr) return;
  // Closing comes before the requests are copied, so that a request the service would still add is
  // not left out of the answer.
  service->stopAddingToRequest(this);
  const std::vector<KVTTileRequestPtr> requests = tileRequests();
  auto [response, error] = reply(requests);
  // Raised before queuing, so answering() cannot read zero while this answer still waits.
  ++*answering_;
  // The block holds its own reference to the counter and does not need the batch to stay alive.
  auto answering = answering_;
  service->workQueue()->async([service, response, error, requests, answering] {
    service->handleServerResponse(response, error, requests, 5);
    --*answering;
  });
}

std::string TestBatch::summary() const {
  MutexLock lock(mutex_);
  return where_ + " " + std::to_string(requests_.size());
}

void TestPaintService::sendRequest(const std::shared_ptr<KVTDASHBatchedTileRequest>& request,
                                   int32_t, const std::shared_ptr<KVTPaintTileServing>&) {
  // The cast is unchecked: only batches from BatchLog's maker may be sent through this paint
  // service.
  static_cast<TestBatch&>(*request).sent("paint");
}

KVTDASHBatchedTileRequestMaker BatchLog::maker() {
  // The maker captures the log by plain pointer, so the log must outlive every service that holds
  // the maker.
  return [this](std::vector<KVTTileRequestPtr> requests, std::shared_ptr<KVTTimingClock>,
                std::weak_ptr<KVTPaintTileServing> service) {
    auto batch =
        std::make_shared<TestBatch>(std::move(requests), std::move(service), onSend_, answering_);
    MutexLock lock(mutex_);
    batches_.push_back(batch);
    return batch;
  };
}

std::string BatchLog::summary() const {
  MutexLock lock(mutex_);
  std::string out;
  // Each batch's lock is taken while the log's is held. Two batches might read "dash 3, open 1".
  for (const auto& batch : batches_) out += (out.empty() ? "" : ", ") + batch->summary();
  return out;
}

}  // namespace kvt_dash_tile_service_test_support
