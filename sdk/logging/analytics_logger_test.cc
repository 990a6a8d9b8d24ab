#include "metrics/ravelog/ravelog_counters.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/coretelephony/network_info.h"
#include "platform/foundation/run_loop.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/experiments_and_configs.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "schemas/logging_flags/ravelog_logging_metadata.schema.platform.h"
#include "schemas/logging_flags/server_version.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTDASHClientConfiguration.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/logged_events_for_test.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

// One aggregated count: (counter name, bucket) -> count, per serialised dimensions.
using Counts = std::map<std::tuple<std::string, int64_t>, uint64_t>;

// One written counter event, decoded for comparison. The event itself is kept because the
// experiment identifiers are read from it and not from the counters message, while `anonymous` is
// copied from the log context, which is not kept.
struct CounterRecord {
  ZRCRef<KVTx_RnvRavelogCountersDimensions> dimensions;
  ZRCRef<KVTx_WZRPLogEvent> event;
  bool anonymous;
  Counts counts;
};

// The names a test may expect, for turning hashed names back.
const char* const kNames[] = {"ApplicationProcessStarted",
                              "ApplicationProcessCrashed",
                              "RecoveryAttempt",
                              "FrameTime",
                              "TilePrepTime",
                              "Hits"};

// Counters are written under a hash of their name, so the way back is to hash each expected name
// and compare. An unexpected counter becomes "?" and still takes a place in the counts, so an
// exact comparison fails instead of overlooking it. A test that uses a new counter must add its
// name to kNames.
std::string NameOf(uint64_t hashed) {
  for (const char* name : kNames) {
    if (KVTx_RVQRavelogCounters::HashedName(name) == hashed) return name;
  }
  return "?";
}

// Gives one record per event, in the order of the input. A payload that does not parse ends the
// test case at the REQUIRE, so callers never see a partly filled list.
std::vector<CounterRecord> CounterRecords(const std::vector<LoggedEvent>& events) {
  std::vector<CounterRecord> records;
  for (const auto& logged : events) {
    std::optional<platform::foundation::Error> error;
    auto counters = KVTx_RXKCCounters::parseFromData(logged.event->sourceExtension(), &error);
    REQUIRE(counters);
    auto dimensions =
        KVTx_RnvRavelogCountersDimensions::parseFromData(counters->dimensionsInstance(), &error);
    REQUIRE(dimensions);
    CounterRecord record{dimensions, logged.event, logged.context->isAnonymous(), {}};
    for (uint64_t i = 0; i < counters->counterArray_Count(); ++i) {
      const auto* counter = counters->counterArray()->objectAtIndexAs<KVTx_RXKCCounter>(i);
      for (uint64_t j = 0; j < counter->bucketArray_Count(); ++j) {
        const auto* bucket = counter->bucketArray()->objectAtIndexAs<KVTx_RXKCBucket>(j);
        // Adds instead of assigning, so a bucket that appears twice in one event is summed and not
        // overwritten.
        record.counts[{NameOf(counter->hashedName()), bucket->key()}] += bucket->count();
      }
    }
    records.push_back(std::move(record));
  }
  return records;
}

// The event's identifiers: its clear blob is a device record with them in its "always" list.
std::vector<int32_t> ExperimentIDsOf(const KVTx_WZRPLogEvent& event) {
  std::vector<int32_t> ids;
  // An event without the field and one with an empty "always" list both give an empty vector;
  // callers can't tell them apart.
  if (!event.hasExperimentIds()) return ids;
  std::optional<platform::foundation::Error> error;
  auto device =
      KVTx_EZWDeviceExperimentIds::parseFromData(event.experimentIds()->clearBlob(), &error);
  REQUIRE(device);
  for (size_t i = 0; i < device->alwaysArray_Count(); ++i) {
    ids.push_back(device->alwaysArray()->valueAtIndex(i));
  }
  return ids;
}

// The set-up shared by the fixture cases. doctest builds a new fixture for each case, so logs,
// bindings and parameters do not carry over between them.
struct LoggerFixture {
  LoggerFixture() {
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API, monitor);
    registry.bindInstance(&SRLGenerated_KVTServerVersionMetadataTracking_API, tracker);
    monitor->setNetworkType(3);
    auto initial = LOGRNVServerVersionMetadata::create();
    initial->seenServersArray()->addObject(LOGRNVNamedServerVersion::create());
    // Tag 41 marks the versions known at the start; the realtime case looks for it again in the
    // crash counter.
    initial->seenServersArray()->objectAtIndexAs<LOGRNVNamedServerVersion>(0)->setServerTag(41);
    tracker->setInitialMetadata(initial);
    setParameters({5, 6}, 12);
    // The logger gets a callback and not a fixed message, which lets a case swap the parameters
    // while the logger lives. The callback takes the mutex because it may run on a thread other
    // than the test's.
    logger = KVTRavelogLogger::initWithTimingClock(nullptr, [this] {
      std::lock_guard lock(parametersMutex);
      return parameters;
    });
    // The kit's version arrives through the main queue.
    platform::foundation::RunLoop::main()->runUntil(
        [this] { return logger->shortVersion().has_value(); },
        platform::foundation::DeadlineAfter(std::chrono::seconds(10)));
  }

  // Builds a complete new message and locks only for the swap. A message already handed to the
  // logger is therefore never altered, and nothing carries over from the previous one.
  void setParameters(std::vector<int32_t> experimentIDs, int32_t version) {
    auto message = KVTx_RNVLoggingParametersProto::create();
    for (int32_t id : experimentIDs) message->experimentIdArray()->addValue(id);
    message->ravelogLoggingMetadata()->setClientParametersVersion(version);
    std::lock_guard lock(parametersMutex);
    parameters = message;
  }

  // Waits for both writers and returns every event of the source so far, not just those since the
  // last call. It doesn't flush: counts still aggregated in memory do not show up until something
  // has written them.
  std::vector<CounterRecord> written(int32_t source) {
    logger->countersLogger()->waitForPendingWrites();
    logger->realtimeLogger()->waitForPendingWrites();
    return CounterRecords(logs.eventsOfSource(source));
  }

  // Declaration order matters from here on. Members are destroyed in reverse, so the logger goes
  // first, while the mutex and parameters its callback reads, the bindings and the log directory
  // still exist.
  LogDirectoryForTest logs;
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestNetworkMonitor> monitor = std::make_shared<KVTTestNetworkMonitor>();
  std::shared_ptr<KVTTestServerVersionMetadataTracker> tracker =
      std::make_shared<KVTTestServerVersionMetadataTracker>();
  std::mutex parametersMutex;
  ZRCRef<KVTx_RNVLoggingParametersProto> parameters;
  std::shared_ptr<KVTRavelogLogger> logger;
};

TEST_CASE_FIXTURE(LoggerFixture, "counters aggregate by name, number and bucket and are written "
                                 "with the kit's dimensions and the server's experiments") {
  // The amount is 5, yet 1 is expected below, since the process-start counter takes at most 1 per
  // call.
  logger->logCounterIncrement("ApplicationProcessStarted", 0, 5, nullptr);
  logger->logCounterIncrement("Hits", 3, 5, nullptr);
  // Same name and bucket as the line before, so the two become one entry: 5 + 2 = 7.
  logger->logCounterIncrement("Hits", 3, 2, nullptr);
  // The 120 ms become the bucket, with a count of 1; the frequency of 10 leaves no trace in the
  // result.
  logger->logElapsedTime(120, "TilePrepTime", 10, nullptr);
  // The short overload takes bucket, then counter, with amount 1; the long one takes bucket,
  // amount, dimensions, counter. Number 968 is "FrameTime", so the two calls give 1 + 2 = 3 in
  // bucket 7.
  logger->incrementBucket(7, 968);
  logger->incrementBucket(7, 2, nullptr, 968);
  logger->incrementBucket(1, 7206);  // no such counter: dropped
  logger->flushCountersToLog();

  const auto records = written(kKVTCountersLogSource);
  REQUIRE(records.size() == 1);
  const CounterRecord& record = records[0];
  // Compares the whole map, so an extra counter fails the check as surely as a missing one.
  CHECK(record.counts == Counts{{{"ApplicationProcessStarted", 0}, 1},
                                {{"Hits", 3}, 7},
                                {{"TilePrepTime", 120}, 1},
                                {{"FrameTime", 7}, 3}});
  CHECK_FALSE(record.anonymous);
  CHECK(ExperimentIDsOf(*record.event) == std::vector<int32_t>{5, 6});
  const auto& dimensions = *record.dimensions;
  CHECK(dimensions.networkType() == 3);
  CHECK_FALSE(dimensions.hasCellNetworkType());
  CHECK(dimensions.appInForeground());
  CHECK(dimensions.loggingMetadata()->clientParametersVersion() == 12);
  CHECK(dimensions.clientSurface() == RnvRavelogCountersDimensions_ClientSurface_MapsSdk);
  CHECK(dimensions.clientBuildType() == RnvRavelogCountersDimensions_ClientBuildType_Release);
  CHECK(dimensions.sdkVersion() == KVTMapsShortVersion());

  // Nothing is left to write.
  logger->flushCountersToLog();
  // `written` returns the earlier event too, so a size of 1 shows that the second flush added
  // none.
  CHECK(written(kKVTCountersLogSource).size() == 1);
}

TEST_CASE_FIXTURE(LoggerFixture, "given dimensions override the kit's field by field") {
  network.provider().setCellNetworkType("RadioAccessTechnologyLTE", 7);
  // NetworkInfo is shared by the whole process and not owned by the fixture. The provider set up
  // above maps this technology name to cell type 7.
  platform::coretelephony::NetworkInfo::shared().setCurrentRadioAccessTechnology(
      "RadioAccessTechnologyLTE");
  logger->setAppInBackground(true);
  auto given = KVTx_RnvRavelogCountersDimensions::create();
  given->setNetworkType(RNVNetworkType_Wifi);
  given->setSdkVersion("given");
  logger->logCounterIncrement("Hits", 1, 1, given.get());
  logger->flushCountersToLog();
  // Undone before the first REQUIRE, because a failing REQUIRE leaves the case at once and the
  // setting would leak into later cases.
  platform::coretelephony::NetworkInfo::shared().setCurrentRadioAccessTechnology(std::nullopt);

  const auto records = written(kKVTCountersLogSource);
  REQUIRE(records.size() == 1);
  const auto& dimensions = *records[0].dimensions;
  CHECK(dimensions.networkType() == RNVNetworkType_Wifi);
  CHECK(dimensions.sdkVersion() == "given");
  // The caller gave neither this field nor the two below, so the logger's own values must survive
  // the merge.
  CHECK(dimensions.cellNetworkType() == 7);
  CHECK_FALSE(dimensions.appInForeground());
  CHECK(dimensions.clientSurface() == RnvRavelogCountersDimensions_ClientSurface_MapsSdk);
}

TEST_CASE_FIXTURE(LoggerFixture, "counts made before going anonymous keep their identity; later "
                                 "ones are anonymous and carry no experiments") {
  logger->logCounterIncrement("Hits", 0, 1, nullptr);
  // Switching modes writes the gathered counts first, so this case needs no flush. Without that,
  // the 1 counted here and the 2 counted below would merge into a single record of 3.
  logger->startLoggingAnonymously();
  CHECK(logger->isLoggingAnonymously());
  logger->logCounterIncrement("Hits", 0, 2, nullptr);
  logger->stopLoggingAnonymously();
  CHECK_FALSE(logger->isLoggingAnonymously());

  const auto records = written(kKVTCountersLogSource);
  REQUIRE(records.size() == 2);
  for (const auto& record : records) {
    CAPTURE(record.anonymous);
    // The expected count follows from the record's mode, so the case doesn't depend on which event
    // is read first. The last check then rules out two records of the same mode.
    CHECK(record.counts == Counts{{{"Hits", 0}, record.anonymous ? 2u : 1u}});
    CHECK(ExperimentIDsOf(*record.event) ==
          (record.anonymous ? std::vector<int32_t>{} : std::vector<int32_t>{5, 6}));
  }
  CHECK(records[0].anonymous != records[1].anonymous);
}

TEST_CASE_FIXTURE(LoggerFixture, "realtime counters are written at once to their own log") {
  logger->logRealtimeEventCounter(4, 0, nullptr);  // not one of the logger's
  // The realtime names have the indexes 0 to 10, so 11 is the first number past the end. Number 4
  // above does have a name but is not among the counters that are logged.
  logger->logRealtimeEventCounter(11, 0, nullptr);
  logger->logRealtimeEventCounter(5, 9, nullptr);
  // Also fixes the order: the recovery event is written before the crash is logged, which is why
  // the checks below may rely on the indexes 0 and 1.
  CHECK(written(kKVTRealtimeCountersLogSource).size() == 1);
  logger->logRealtimeEventCounter(0, 0, nullptr);
  logger->realtimeLogger()->waitForPendingWrites();

  // Reads the raw events, since the QoS tier is in the log context and a CounterRecord doesn't
  // keep it.
  const auto events = logs.eventsOfSource(kKVTRealtimeCountersLogSource);
  REQUIRE(events.size() == 2);
  CHECK(events[0].context->qosTier() == kKVTRealtimeQosTier);
  const auto records = CounterRecords(events);
  CHECK(records[0].counts == Counts{{{"RecoveryAttempt", 9}, 1}});
  CHECK_FALSE(records[0].dimensions->hasServerVersionMetadata());
  CHECK(records[1].counts == Counts{{{"ApplicationProcessCrashed", 0}, 1}});
  // A crash is reported with the server versions the crashed run started with.
  CHECK(records[1]
            .dimensions->serverVersionMetadata()
            ->seenServersArray()
            ->objectAtIndexAs<LOGRNVNamedServerVersion>(0)
            ->serverTag() == 41);
  CHECK(records[1].dimensions->loggingMetadata()->clientParametersVersion() == 12);
  // Nothing went to the aggregated counters.
  logger->flushCountersToLog();
  // The flush before this would have written any realtime count that had also been aggregated.
  CHECK(written(kKVTCountersLogSource).empty());
}

TEST_CASE_FIXTURE(LoggerFixture, "a cold start carries the starting server versions when the "
                                 "server asks for them") {
  logger->logRealtimeAppStartEventCold(true);
  // This message replaces the fixture's whole, so the second start is logged with no experiments
  // set and only the option turned on.
  auto message = KVTx_RNVLoggingParametersProto::create();
  message->serverVersionMetadataOptions()->setAttachMetadataToAppStartEvents(true);
  {
    std::lock_guard lock(parametersMutex);
    parameters = message;
  }
  // Same call, same logger: only the parameters differ, which shows that they are read again for
  // each start and not kept from construction.
  logger->logRealtimeAppStartEventCold(true);

  const auto records = written(kKVTRealtimeCountersLogSource);
  REQUIRE(records.size() == 2);
  for (const auto& record : records) {
    CHECK(record.counts == Counts{{{"ApplicationProcessStarted", 0}, 1}});
  }
  CHECK_FALSE(records[0].dimensions->hasServerVersionMetadata());
  CHECK(records[1].dimensions->hasServerVersionMetadata());
}

TEST_CASE_FIXTURE(LoggerFixture, "event codes carry the account unless logging anonymously") {
  logger->logEventWithEventCode(31, "tovu-1");
  logger->startLoggingAnonymously();
  logger->logEventWithEventCode(32, "tovu-2");
  logger->eventCodeLogger()->waitForPendingWrites();

  const auto events = logs.eventsOfSource(kKVTEventCodesLogSource);
  REQUIRE(events.size() == 2);
  for (const auto& logged : events) {
    // Told apart by event code and not by position; the check in the other branch ensures that the
    // second event is 32 and nothing else.
    if (logged.event->eventCode() == 31) {
      CHECK(logged.context->obfuscatedTovuId() == "tovu-1");
      CHECK_FALSE(logged.context->isAnonymous());
    } else {
      CHECK(logged.event->eventCode() == 32);
      CHECK(logged.context->isAnonymous());
      CHECK(logged.context->obfuscatedTovuId().empty());
    }
  }
}

TEST_CASE_FIXTURE(LoggerFixture, "an upload writes the aggregated counts first and completes on "
                                 "the main queue") {
  logger->logCounterIncrement("Hits", 0, 4, nullptr);
  bool completed = false;
  logger->flushWithCompletionHandler([&] { completed = true; });
  // The handler is delivered on the main queue, so the test has to run that loop itself; blocking
  // here would keep the handler from ever running. The result is false if ten seconds pass first.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return completed; }, platform::foundation::DeadlineAfter(std::chrono::seconds(10))));
  // No flush was called, so the count of 4 can only have been written by the upload.
  const auto records = written(kKVTCountersLogSource);
  REQUIRE(records.size() == 1);
  CHECK(records[0].counts == Counts{{{"Hits", 0}, 4}});

  bool deleted = false;
  logger->deleteLogsWithCompletionHandler([&] { deleted = true; });
  CHECK_FALSE(deleted);  // never inline
  platform::foundation::RunLoop::main()->runUntil(
      [&] { return deleted; }, platform::foundation::DeadlineAfter(std::chrono::seconds(10)));
  CHECK(deleted);
}

}  // namespace

namespace {

TEST_CASE("the session's analytics logger is one kit logger behind both interfaces") {
  LogDirectoryForTest logs;
  SRLScopedTestRegistry registry;
  const auto& session = SRLMakeKVTMapSessionIDForInjection();
  auto logging = InjectKVTAnalyticsLogging(session);
  REQUIRE(logging);
  CHECK(dynamic_cast<KVTRavelogLogger*>(logging.get()) != nullptr);
  auto testing = InjectKVTAnalyticsLoggingTesting(session);
  // The two interfaces are separate bases of one object, so their pointers can't be compared
  // directly. The cast crosses over through the complete object.
  CHECK(dynamic_cast<KVTAnalyticsLogging*>(testing.get()) == logging.get());
  CHECK(InjectKVTAnalyticsLogging(session) == logging);
}

TEST_CASE("automatic uploads run on the registry's clock: 30 s after start, then every 15 "
          "minutes") {
  LogDirectoryForTest logs;
  SRLScopedTestRegistry registry;
  // The logger watches the network; a stand-in monitor, told nothing, keeps it reachable.
  KVTScopedNetworkProvider network;
  registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                        std::make_shared<KVTTestNetworkMonitor>());
  auto clock = std::make_shared<KVTTestTimingClock>();
  auto scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  // The virtual scheduler is bound before the logger exists, so that the uploader's delays are
  // scheduled on it. The logger gets the same clock the scheduler advances.
  KVTBindVirtualTime(registry, scheduler);
  auto logger = KVTRavelogLogger::initWithTimingClock(clock, nullptr);
  // Each upload pass first writes the aggregated counts. Setting the transport waits for the
  // uploader's queue, where the passes run.
  auto countsWritten = [&] {
    logger->uploader()->setTransport(nullptr);
    logger->countersLogger()->waitForPendingWrites();
    return CounterRecords(logs.eventsOfSource(kKVTCountersLogSource)).size();
  };
  // Must come before the first advance. It waits until the uploader's queue has scheduled the
  // first pass; were time moved earlier, the delay would count from a later moment.
  REQUIRE(countsWritten() == 0);  // the first pass is scheduled now
  logger->logCounterIncrement("Hits", 0, 1, nullptr);
  // Stops 1 ms short, at 29,999 ms of the 30 s, and the next advance reaches the exact moment. The
  // pair catches a pass that is early as well as one that is late.
  scheduler->advance(KVTx_RVQRavelogUploader::kFirstAutoUploadDelayMillis - 1);
  CHECK(countsWritten() == 0);
  scheduler->advance(1);
  CHECK(countsWritten() == 1);
  // A pass with nothing aggregated writes no event, so without a new count the second pass would
  // leave the total at 1.
  logger->logCounterIncrement("Hits", 0, 1, nullptr);
  scheduler->advance(KVTx_RVQRavelogUploader::kAutoUploadIntervalMillis - 1);
  CHECK(countsWritten() == 1);
  scheduler->advance(1);
  CHECK(countsWritten() == 2);
}

}  // namespace
