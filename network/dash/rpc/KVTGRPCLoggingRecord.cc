/*
 * Stamps a request and its answer with the timing clock and turns the pair into logged counters
 * and signposts. onRequestSent has to run before onResponseReceived for a latency to appear, since
 * the latter stores the outcome and then triggers all the counters. Values are written or copied
 * under mutex_ and logged after its release, so the logging calls run without the lock.
 */
#include "network/dash/rpc/KVTGRPCLoggingRecord.h"

#include "network/dash/KVTNetworkSupportServices.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/request_performance.h"
#include "sdk/time/KVTClock.h"

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTGRPCLoggingRecord::kClass{
    "KVTGRPCLoggingRecord", &Object::kClass};

namespace kvt_grpc_logging_record {

// The RPC layer's transport number of the tracing hooks.
constexpr int32_t kRPCTransport = 0;

// Looked up anew for each counter; callers test the result for null before logging.
std::shared_ptr<KVTAnalyticsLogging> Logger() {
  return InjectKVTAnalyticsLogging(KVTMapSessionIDMake());
}

}  // namespace kvt_grpc_logging_record

// Builds a new message on each call, so counters don't share one mutable object.
ZRCRef<KVTx_RnvRavelogCountersDimensions> GRPCWebNetworkLoggingDimensions() {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setNetworkTransportType(
      RnvRavelogCountersDimensions_NetworkRequestTransportType_GrpcWeb);
  return dimensions;
}

std::shared_ptr<KVTGRPCLoggingRecord>
KVTGRPCLoggingRecord::initWithTimingClock(std::shared_ptr<KVTTimingClock> timingClock,
                                          int32_t DASHRequestID) {
  return std::make_shared<KVTGRPCLoggingRecord>(Private{}, std::move(timingClock), DASHRequestID);
}

KVTGRPCLoggingRecord::KVTGRPCLoggingRecord(Private, std::shared_ptr<KVTTimingClock> timingClock,
                                           int32_t DASHRequestID)
    : timingClock_(std::move(timingClock)), requestID_(DASHRequestID) {}

// The time is copied out so that the signpost reports exactly the stored value after the lock is
// gone. Without a clock it is 0, which logEndToEndLatency treats as unknown.
void KVTGRPCLoggingRecord::onRequestSent(const ZRCRef<KVTx_ZRCMessage>&) {
  int64_t sent = 0;
  {
    MutexLock lock(mutex_);
    RPCSentTime_ = timingClock_ != nullptr ? timingClock_->currentTimeMillis() : 0;
    sent = RPCSentTime_;
  }
  KVTEndPreRpcSignpost(requestID_, sent, kvt_grpc_logging_record::kRPCTransport);
}

void KVTGRPCLoggingRecord::onResponseReceived(
    const ZRCRef<KVTx_ZRCMessage>&, const KVTRPCHeaderDictionary&,
    const std::optional<platform::foundation::Error>& error) {
  {
    // This block must close before the logging below, because those methods lock mutex_
    // themselves.
    MutexLock lock(mutex_);
    RPCResponseTime_ = timingClock_ != nullptr ? timingClock_->currentTimeMillis() : 0;
    resultStatus_ = KVTRequestPerformanceStatusKeyFromError(error.has_value() ? &*error : nullptr);
    // A negative code wraps to a large unsigned value here and is restored by the signed cast in
    // logRequestStatus: -1009 goes into the counter as -1009. No error is stored as 0.
    GRPCResultStatus_ = error.has_value() ? static_cast<uint64_t>(error->code()) : 0;
  }
  logEndToEndLatency();
  logEndToEndNumTries();
  logRequestStatus();
}

std::optional<std::string>
KVTGRPCLoggingRecord::counterNameForCounterType(std::string_view type) const {
  return KVTRequestPerformanceCounterName(type, requestID_);
}

// The measured value selects the bucket and the increment stays 1: three answers with error code
// 14 raise bucket 14 of GRPCStatus by three.
void KVTGRPCLoggingRecord::logCounter(std::string_view type, int64_t bucket) {
  const std::optional<std::string> name = counterNameForCounterType(type);
  if (!name.has_value()) return;
  if (const auto logger = kvt_grpc_logging_record::Logger()) {
    logger->logCounterIncrement(*name, bucket, 1, GRPCWebNetworkLoggingDimensions().get());
  }
}

void KVTGRPCLoggingRecord::logEndToEndLatency() {
  int64_t sent = 0;
  int64_t received = 0;
  {
    // Both times are read under one lock so that they form a pair; two getter calls could straddle
    // a new onRequestSent.
    MutexLock lock(mutex_);
    sent = RPCSentTime_;
    received = RPCResponseTime_;
  }
  // With 1000 sent and 1250 received, 250 is logged. A missing clock or an answer without a
  // recorded send leaves a 0 and ends here, before the signpost too.
  if (sent == 0 || received == 0) return;
  const std::optional<std::string> name = counterNameForCounterType("EndToEndLatency");
  if (!name.has_value()) return;
  if (const auto logger = kvt_grpc_logging_record::Logger()) {
    logger->logElapsedTime(received - sent, *name, 1, GRPCWebNetworkLoggingDimensions().get());
  }
  // Placed outside the logger check, so the signpost is emitted even when no logger is available.
  KVTBeginPostRpcSignpost(requestID_, received, kvt_grpc_logging_record::kRPCTransport);
}

void KVTGRPCLoggingRecord::logEndToEndNumTries() {
  logCounter("NumTries", RPCTryCount());
}

void KVTGRPCLoggingRecord::logRequestStatus() {
  logCounter("Status", resultStatus());
  // The error code as the bucket: codes are small non-negative numbers in practice; the
  // counter store keys buckets as signed values.
  logCounter("GRPCStatus", static_cast<int64_t>(GRPCResultStatus()));
}

int32_t KVTGRPCLoggingRecord::RPCTryCount() const {
  MutexLock lock(mutex_);
  return RPCTryCount_;
}

int64_t KVTGRPCLoggingRecord::RPCSentTime() const {
  MutexLock lock(mutex_);
  return RPCSentTime_;
}

int64_t KVTGRPCLoggingRecord::RPCResponseTime() const {
  MutexLock lock(mutex_);
  return RPCResponseTime_;
}

int64_t KVTGRPCLoggingRecord::resultStatus() const {
  MutexLock lock(mutex_);
  return resultStatus_;
}

uint64_t KVTGRPCLoggingRecord::GRPCResultStatus() const {
  MutexLock lock(mutex_);
  return GRPCResultStatus_;
}
