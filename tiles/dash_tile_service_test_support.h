#pragma once

// Test stand-ins of what carries a DASH tile service's batches: a batch request that keeps its
// tile requests and reports where the service sent it (the DASH connection or the paint
// service), and a paint service that takes batches. A test decides, when a batch leaves, whether
// and how it is answered.

#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"
#include "tiles/KVTDASHTileService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KVTx_RNVParameterGroupProto;

namespace kvt_dash_tile_service_test_support {

// A paint-parameters group (37) whose one paint template is the type's, with a paint request
// and, when given, a batch size.
ZRCRef<KVTx_RNVParameterGroupProto> PaintTemplateGroup(const KVTTileType& type,
                                                       std::optional<int32_t> batchSize);

class TestBatch;

// (the batch, "dash" or "paint") when the service sends a batch; may answer it.
using OnSend = std::function<void(const std::shared_ptr<TestBatch>& batch, const char* where)>;
// A reply or an error for the tile requests of a batch.
using ReplyMaker =
    std::function<std::pair<ZRCRef<KVTx_ZRCMessage>, std::optional<platform::foundation::Error>>(
        const std::vector<KVTTileRequestPtr>& tileRequests)>;

class TestBatch final : public KVTDASHBatchedTileRequest,
                        public std::enable_shared_from_this<TestBatch> {
 public:
  TestBatch(std::vector<KVTTileRequestPtr> requests, std::weak_ptr<KVTPaintTileServing> service,
            OnSend onSend, std::shared_ptr<std::atomic<int>> answering)
      : requests_(std::move(requests)), service_(std::move(service)), onSend_(std::move(onSend)),
        answering_(std::move(answering)) {}

  // Reports the send to the DASH connection.
  std::shared_ptr<KVTDASHConnectionRequest> connectionRequest() override;
  void addTileRequest(std::shared_ptr<KVTTileRequest> tileRequest) override;
  std::vector<KVTTileRequestPtr> tileRequests() const override;
  int64_t requestStartTime() const override { return 0; }

  void sent(const char* where);
  std::shared_ptr<KVTPaintTileServing> service() const { return service_.lock(); }
  // Closes the batch at its service, then hands the reply to the service on its work queue, as
  // a transport does.
  void answer(const ReplyMaker& reply);
  // "dash 3": where the batch went (none yet: "open") and how many requests it holds.
  std::string summary() const;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::vector<KVTTileRequestPtr> requests_ GUARDED_BY(mutex_);
  std::string where_ GUARDED_BY(mutex_) = "open";
  const std::weak_ptr<KVTPaintTileServing> service_;
  const OnSend onSend_;
  const std::shared_ptr<std::atomic<int>> answering_;
};

class TestPaintService final : public KVTPaintService {
 public:
  void sendRequest(const std::shared_ptr<KVTDASHBatchedTileRequest>& request, int32_t tileType,
                   const std::shared_ptr<KVTPaintTileServing>& tileService) override;
};

// The batches a service made, in the order they were made.
class BatchLog {
 public:
  explicit BatchLog(OnSend onSend = nullptr) : onSend_(std::move(onSend)) {}
  KVTDASHBatchedTileRequestMaker maker();
  // The batches' summaries joined by ", ".
  std::string summary() const;
  // Answers handed to a work queue and not yet handled.
  int answering() const { return answering_->load(); }

 private:
  const OnSend onSend_;
  const std::shared_ptr<std::atomic<int>> answering_ = std::make_shared<std::atomic<int>>(0);
  mutable platform::foundation::Mutex mutex_;
  std::vector<std::shared_ptr<TestBatch>> batches_ GUARDED_BY(mutex_);
};

}  // namespace kvt_dash_tile_service_test_support
