#pragma once

// KVTDASHBatchedTileRequestImpl: a batch of tile requests as one protobuffer request of a DASH
// body. It holds the batch's one list: made with the first request, it takes the others the tile
// service adds while the batch is open; when the connection writes the body it closes the batch
// at the tile service (stopAddingToRequest), builds the map-tile request from the batch as it is
// then and notes the start time. A failure before that also closes the batch. The handler hands the
// reply or error, the batch and the elapsed milliseconds to the tile service, on its work
// queue; a tile service that is gone gets nothing.
//
// Threads: as its base; the batch list and start time are guarded by the request's own lock.

#include "corelib/base/thread_annotations.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTDASHBatchedTileRequestImpl final : public KVTDASHProtobufferRequestImpl,
                                            public KVTDASHBatchedTileRequest {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null when the tile service is already gone.
  static std::shared_ptr<KVTDASHBatchedTileRequestImpl>
  initWithTileRequests(std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                       std::shared_ptr<KVTTimingClock> timingClock,
                       std::weak_ptr<KVTPaintTileServing> delegate);
  KVTDASHBatchedTileRequestImpl(Private, std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                                std::shared_ptr<KVTTimingClock> timingClock,
                                const std::shared_ptr<KVTPaintTileServing>& delegate);
  ~KVTDASHBatchedTileRequestImpl() override;

  std::shared_ptr<KVTDASHConnectionRequest> connectionRequest() override;
  void addTileRequest(std::shared_ptr<KVTTileRequest> tileRequest) override;
  std::vector<std::shared_ptr<KVTTileRequest>> tileRequests() const override;
  int64_t requestStartTime() const override;

  void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput& output,
                                 const std::shared_ptr<KVTDASHConnection>& connection) override;
  void asyncRequestFailed(const platform::foundation::Error& error,
                          const std::shared_ptr<KVTDASHConnection>& connection) override;

 private:
  KVTDASHBatchedTileRequestImpl(std::shared_ptr<std::weak_ptr<KVTDASHBatchedTileRequestImpl>> cell,
                                std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                                std::shared_ptr<KVTTimingClock> timingClock,
                                const std::shared_ptr<KVTPaintTileServing>& delegate);
  void bindSelf();

  // Where the handler finds this request (it is made before the request exists).
  const std::shared_ptr<std::weak_ptr<KVTDASHBatchedTileRequestImpl>> selfCell_;
  const std::weak_ptr<KVTPaintTileServing> delegate_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  mutable platform::foundation::Mutex batchMutex_;
  std::vector<std::shared_ptr<KVTTileRequest>> tileRequests_ GUARDED_BY(batchMutex_);
  int64_t requestStartTime_ GUARDED_BY(batchMutex_) = 0;
};
