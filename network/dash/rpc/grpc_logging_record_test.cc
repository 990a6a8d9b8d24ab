// The telemetry one RPC leaves: latency, tries and outcome, under the RPC network dimensions.

#include "network/dash/rpc/KVTGRPCLoggingRecord.h"
#include "platform/foundation/urlsession/url_error.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <optional>
#include <vector>

namespace kvt_grpc_logging_record_test {

using Entry = RecordingAnalyticsLogger::Entry;
using platform::foundation::Error;

// The clock is virtual and moves only by the advance(40) between sending and answering, so the
// latency entry must be exactly 40. The outcome takes two entries: without an error both are 0,
// while the time-out gives 1 in the first and the error's own code, -1001, in the second.
TEST_CASE("an RPC's record logs latency, tries and outcome once the answer arrives") {
  struct Case {
    const char* name;
    int32_t requestID;
    bool sent;
    std::optional<Error> error;
    std::vector<Entry> logged;
  };
  const Case cases[] = {
      {"an answer",
       75,
       true,
       std::nullopt,
       {{"RequestPerformanceEndToEndLatencyClientParameters", 40, 1, 1, true},
        {"RequestPerformanceNumTriesClientParameters", 0, 1, 0, true},
        {"RequestPerformanceStatusClientParameters", 0, 1, 0, true},
        {"RequestPerformanceGRPCStatusClientParameters", 0, 1, 0, true}}},
      {"a time-out",
       75,
       true,
       Error(platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorTimedOut),
       {{"RequestPerformanceEndToEndLatencyClientParameters", 40, 1, 1, true},
        {"RequestPerformanceNumTriesClientParameters", 0, 1, 0, true},
        {"RequestPerformanceStatusClientParameters", 1, 1, 0, true},
        {"RequestPerformanceGRPCStatusClientParameters", -1001, 1, 0, true}}},
      {"never sent: no latency",
       75,
       false,
       std::nullopt,
       {{"RequestPerformanceNumTriesClientParameters", 0, 1, 0, true},
        {"RequestPerformanceStatusClientParameters", 0, 1, 0, true},
        {"RequestPerformanceGRPCStatusClientParameters", 0, 1, 0, true}}},
      {"a request kind without a name logs nothing", 9999, true, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    SRLScopedTestRegistry registry;
    auto logger = std::make_shared<RecordingAnalyticsLogger>();
    // The record is handed only a clock and an id, so its entries can reach this logger only
    // through the registry. Both are new for each case, which lets the whole entry list be
    // compared.
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    auto clock = std::make_shared<KVTTestTimingClock>();
    const auto record = KVTGRPCLoggingRecord::initWithTimingClock(clock, c.requestID);
    // Without this call the record has no start to measure from, so it leaves the latency entry
    // out but still logs the other three.
    if (c.sent) record->onRequestSent(nullptr);
    clock->advance(40);
    record->onResponseReceived(nullptr, {}, c.error);
    CHECK(logger->entries() == c.logged);
    // The response time is the clock's reading at the answer, not the 40 that passed. It is kept
    // even for the kind that logs nothing.
    CHECK(record->RPCResponseTime() == clock->currentTimeMillis());
  }
}

}  // namespace kvt_grpc_logging_record_test
