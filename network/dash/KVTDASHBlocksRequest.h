#pragma once

// KVTDASHBlocksRequest: a DASH request made of blocks, for the connection's own small
// exchanges (the user-cookie request). The serialiser writes the payload, the reader reads the
// reply part, the failure handler hears about a body that failed. Each logs the request's
// latency, one try, the bytes received and, on failure, the status.
//
// Threads: the handlers run on the connection's body and reply threads; they are fixed at
// creation except the failure handler, which may be replaced from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <functional>
#include <memory>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

class KVTDASHBlocksRequest final : public KVTDASHConnectionRequest {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using SerializeHandler = std::function<void(kvtcore::utils::JavaDataOutput& output)>;
  // False when the stream can no longer be used.
  using ReadHandler = std::function<bool(kvtcore::utils::JavaDataInput& input)>;
  using FailedHandler = std::function<void(const platform::foundation::Error& error)>;

  static std::shared_ptr<KVTDASHBlocksRequest>
  initWithRequestID(int32_t requestID, SerializeHandler serialize, ReadHandler read);
  // Writes `requestData` unchanged; none or empty: no payload.
  static std::shared_ptr<KVTDASHBlocksRequest>
  requestWithID(int32_t requestID, std::shared_ptr<platform::foundation::Data> requestData,
                ReadHandler read);
  static std::shared_ptr<KVTDASHBlocksRequest> requestWithID(int32_t requestID,
                                                             SerializeHandler serialize);
  static std::shared_ptr<KVTDASHBlocksRequest>
  requestWithID(int32_t requestID, SerializeHandler serialize, ReadHandler read);
  KVTDASHBlocksRequest(Private, int32_t requestID, SerializeHandler serialize, ReadHandler read);

  FailedHandler asyncRequestFailedHandler() const;
  void setAsyncRequestFailedHandler(FailedHandler handler);

  void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput& output,
                                 const std::shared_ptr<KVTDASHConnection>& connection) override;
  bool asyncReadResponse(kvtcore::utils::JavaDataInput& input,
                         const std::shared_ptr<KVTDASHConnection>& connection) override;
  void asyncRequestFailed(const platform::foundation::Error& error,
                          const std::shared_ptr<KVTDASHConnection>& connection) override;

  // Where a debugging build would dump the reply part about to be read; this kit keeps reply
  // bytes out of its logs, so it does nothing.
  void logResponsePayloadForInput(const kvtcore::utils::JavaDataInput& /*input*/) const {}

 private:
  const SerializeHandler asyncSerializeRequestDataHandler_;
  const ReadHandler asyncReadResponseHandler_;
  mutable platform::foundation::Mutex mutex_;
  FailedHandler asyncRequestFailedHandler_ GUARDED_BY(mutex_);
};
