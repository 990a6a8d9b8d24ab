/*
 * Wraps caller-supplied function objects in the request interface that a connection drives. The
 * factories all end in one constructor, which fixes the serialiser and the reader for life, so
 * those two are read without a lock; only the failure handler can change, under mutex_. The read
 * and failure overrides run their handler first and then log the outcome.
 */
#include "network/dash/KVTDASHBlocksRequest.h"

#include "network/dash/KVTDASHRequestTelemetry.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "platform/foundation/data.h"

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTDASHBlocksRequest::kClass{
    "KVTDASHBlocksRequest", &KVTDASHConnectionRequest::kClass};

std::shared_ptr<KVTDASHBlocksRequest>
KVTDASHBlocksRequest::initWithRequestID(int32_t requestID, SerializeHandler serialize,
                                        ReadHandler read) {
  return std::make_shared<KVTDASHBlocksRequest>(Private{}, requestID, std::move(serialize),
                                                std::move(read));
}

std::shared_ptr<KVTDASHBlocksRequest> KVTDASHBlocksRequest::requestWithID(
    int32_t requestID, std::shared_ptr<platform::foundation::Data> requestData, ReadHandler read) {
  // Stays an empty std::function when there are no bytes to send, which asyncSerializeRequestData
  // takes as nothing to write.
  SerializeHandler serialize;
  if (requestData != nullptr && requestData->length() > 0) {
    // The shared pointer is captured by value, so the bytes live as long as the request, however
    // late it is serialised.
    serialize = [requestData](kvtcore::utils::JavaDataOutput& output) {
      output.WriteData(*requestData);
    };
  }
  return initWithRequestID(requestID, std::move(serialize), std::move(read));
}

std::shared_ptr<KVTDASHBlocksRequest>
KVTDASHBlocksRequest::requestWithID(int32_t requestID, SerializeHandler serialize) {
  return initWithRequestID(requestID, std::move(serialize), nullptr);
}

std::shared_ptr<KVTDASHBlocksRequest>
KVTDASHBlocksRequest::requestWithID(int32_t requestID, SerializeHandler serialize,
                                    ReadHandler read) {
  return initWithRequestID(requestID, std::move(serialize), std::move(read));
}

KVTDASHBlocksRequest::KVTDASHBlocksRequest(Private, int32_t requestID, SerializeHandler serialize,
                                           ReadHandler read)
    : KVTDASHConnectionRequest(requestID, nullptr),
      asyncSerializeRequestDataHandler_(std::move(serialize)),
      asyncReadResponseHandler_(std::move(read)) {}

KVTDASHBlocksRequest::FailedHandler KVTDASHBlocksRequest::asyncRequestFailedHandler() const {
  // Hands out a copy, so the caller runs the handler with mutex_ released and the handler itself
  // may call the setter without deadlock.
  MutexLock lock(mutex_);
  return asyncRequestFailedHandler_;
}

void KVTDASHBlocksRequest::setAsyncRequestFailedHandler(FailedHandler handler) {
  MutexLock lock(mutex_);
  asyncRequestFailedHandler_ = std::move(handler);
}

void KVTDASHBlocksRequest::asyncSerializeRequestData(kvtcore::utils::JavaDataOutput& output,
                                                     const std::shared_ptr<KVTDASHConnection>&) {
  if (asyncSerializeRequestDataHandler_ != nullptr) asyncSerializeRequestDataHandler_(output);
}

bool KVTDASHBlocksRequest::asyncReadResponse(kvtcore::utils::JavaDataInput& input,
                                             const std::shared_ptr<KVTDASHConnection>& connection) {
  logResponsePayloadForInput(input);
  // With no reader the input is left untouched and true reports the stream as still usable. The
  // reader has to run before the logging below, since BytesConsumed() is asked for what it used.
  const bool result =
      asyncReadResponseHandler_ != nullptr ? asyncReadResponseHandler_(input) : true;
  logEndToEndLatency();
  logEndToEndNumTries(1, connection, std::nullopt);
  logReceivedBytes(input.provider()->BytesConsumed(), connection);
  return result;
}

void KVTDASHBlocksRequest::asyncRequestFailed(
    const platform::foundation::Error& error,
    const std::shared_ptr<KVTDASHConnection>& connection) {
  if (const FailedHandler handler = asyncRequestFailedHandler()) handler(error);
  logEndToEndLatency();
  logEndToEndNumTries(1, connection, error);
  // There is no input to measure on this path, so the count is a fixed 0.
  logReceivedBytes(0, connection);
  logRequestStatus(error, connection);
}
