/*
 * Turns what happened to a DASH request into analytics: latency goes out as an elapsed time, while
 * tries, bytes and failure status go out as counter increments. Each log method derives its metric
 * name from the request id and logs nothing when there is no name or no logger. Nothing is kept
 * between calls, since logger and clock are fetched anew.
 */
#include "network/dash/KVTDASHRequestTelemetry.h"

#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/request_performance.h"
#include "sdk/time/KVTClock.h"

namespace kvt_dash_request_telemetry {

constexpr int32_t kClientPropertiesRequestID = 62;

std::shared_ptr<KVTAnalyticsLogging> Logger() {
  return InjectKVTAnalyticsLogging(KVTMapSessionIDMake());
}

// The measured value is the bucket and the increment is always 1: a request that needed 3 tries
// adds one to bucket 3 of "NumTries", not 3 to a total.
void LogCounter(const KVTDASHConnectionRequest& request, const char* metric, int64_t bucket) {
  const std::optional<std::string> name =
      KVTRequestPerformanceCounterName(metric, request.requestID());
  if (!name.has_value()) return;
  const auto logger = Logger();
  if (logger == nullptr) return;
  logger->logCounterIncrement(*name, bucket, 1, KVTDASHNetworkLoggingDimensions().get());
}

}  // namespace kvt_dash_request_telemetry

ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTDASHNetworkLoggingDimensions() {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setNetworkTransportType(
      RnvRavelogCountersDimensions_NetworkRequestTransportType_Dash);
  return dimensions;
}

void KVTDASHConnectionRequest::logEndToEndLatency(int64_t timeFromPastRetriesMs) const {
  const int64_t start = startTime();
  // Zero stands for a start that was never set. Going on would log the whole clock reading as
  // latency, so the call ends here, with an error report unless the id is the exempt one.
  if (start == 0) {
    if (requestID() != kvt_dash_request_telemetry::kClientPropertiesRequestID) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Request %d is missing a startTime.", requestID());
    }
    return;
  }
  const std::optional<std::string> name =
      KVTRequestPerformanceCounterName("EndToEndLatency", requestID());
  if (!name.has_value()) return;
  const auto clock = InjectKVTTimingClock();
  const auto logger = kvt_dash_request_telemetry::Logger();
  if (clock == nullptr || logger == nullptr) return;
  // Time spent in earlier attempts is added: a start of 1000, a clock at 1400 and 250 ms from past
  // retries give 650.
  const int64_t elapsed = clock->currentTimeMillis() - start + timeFromPastRetriesMs;
  logger->logElapsedTime(elapsed, *name, 1, KVTDASHNetworkLoggingDimensions().get());
}

void KVTDASHConnectionRequest::logEndToEndNumTries(
    uint64_t count, const std::shared_ptr<KVTDASHConnection>&,
    const std::optional<platform::foundation::Error>& error) const {
  const auto bucket = static_cast<int64_t>(count);
  const KVTDASHConnectionRequest& request = *this;
  kvt_dash_request_telemetry::LogCounter(request, "NumTries", bucket);
  // The total above is logged for every outcome; this adds at most one outcome counter with the
  // same bucket. Keys without a case count in the total only.
  switch (KVTRequestPerformanceStatusKeyFromError(error.has_value() ? &*error : nullptr)) {
  case 0:
    kvt_dash_request_telemetry::LogCounter(request, "NumTriesSuccess", bucket);
    break;
  case 1:
    kvt_dash_request_telemetry::LogCounter(request, "NumTriesTimeout", bucket);
    break;
  case 3:
    kvt_dash_request_telemetry::LogCounter(request, "NumTriesCanceled", bucket);
    break;
  case 10:
    kvt_dash_request_telemetry::LogCounter(request, "NumTriesNoConnectivity", bucket);
    break;
  default:
    break;
  }
}

void KVTDASHConnectionRequest::logReceivedBytes(uint64_t count,
                                                const std::shared_ptr<KVTDASHConnection>&) const {
  kvt_dash_request_telemetry::LogCounter(*this, "ReceivedBytes", static_cast<int64_t>(count));
}

void KVTDASHConnectionRequest::logRequestStatus(
    const std::optional<platform::foundation::Error>& error,
    const std::shared_ptr<KVTDASHConnection>&) const {
  // A request without an error logs no status, so this counter covers failures only.
  if (!error.has_value()) return;
  kvt_dash_request_telemetry::LogCounter(*this, "Status",
                                         KVTRequestPerformanceStatusKeyFromError(&*error));
}
