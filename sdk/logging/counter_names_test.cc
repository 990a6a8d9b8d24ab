#include "platform_messages/zrc_object.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_timer.h"
#include "sdk/logging/counter_names.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

using Entry = RecordingAnalyticsLogger::Entry;

TEST_CASE("counter tables name the numbers the kit uses and nothing past their ends") {
  struct Case {
    int64_t number;
    const char* expected;
  };
  const Case analytics[] = {
      {662, "CommonStyleDataFetchTime"},
      {968, "FrameTime"},
      {2708, "NetworkFetchEndToEndLatencyBase"},
      {2755, "NetworkFetchEndToEndLatencyTrafficV2"},
      {3595, "RoadGraphV2ServerResponseStatus"},
      {3596, "RoadGraphV2ServerResponseStatus404"},
      {3598, "RoadGraphV2TileRequestResponseCountMismatch"},
      {3599, "RoadGraphV2TileResponseDeserializationError"},
      {4139, "TileUnpackTime"},
      {0, "RavelogCounter0"},
      {4140, "RavelogCounter4140"},
      {7205, "RavelogCounter7205"},
      {7206, nullptr},
      {-1, nullptr},
      // Taken as a 32-bit unsigned number: the high bits are dropped.
      {(int64_t{1} << 32) + 968, "FrameTime"},
  };
  for (const Case& c : analytics) {
    CAPTURE(c.number);
    const char* name = KVTRavelogCounterName(c.number);
    if (c.expected == nullptr) {
      CHECK(name == nullptr);
    } else {
      REQUIRE(name != nullptr);
      CHECK(std::string_view(name) == c.expected);
    }
  }

  CHECK(std::string_view(KVTRealtimeRavelogCounterName(1)) == "ApplicationProcessStarted");
  CHECK(std::string_view(KVTRealtimeRavelogCounterName(10)) == "SdkDeveloperException");
  CHECK(KVTRealtimeRavelogCounterName(11) == nullptr);
  CHECK(std::string_view(KVTNeoprixRavelogCounterName(5)) ==
        "NeoprixNoLabelsRenderedAfterAllIdealLabelsRendered");
  CHECK(std::string_view(KVTNeoprixRavelogCounterName(6)) == "Invalid");
}

TEST_CASE("every analytics counter name is distinct, so no two numbers share a counter") {
  std::set<std::string_view> names;
  for (uint32_t number = 0; number < kRavelogCounterCount; ++number) {
    names.insert(KVTRavelogCounterName(number));
  }
  CHECK(names.size() == kRavelogCounterCount);
  for (const KVTRavelogCounterEntry& entry : kRavelogCounterTable) {
    CAPTURE(entry.number);
    CHECK(KVTRavelogCounterName(entry.number) == entry.name);
  }
  // A formatted name is made once: callers may keep the pointer.
  CHECK(KVTRavelogCounterName(4140) == KVTRavelogCounterName(4140));
}

struct TimerFixture {
  TimerFixture() {
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    timer = KVTAnalyticsTimer::initWithCounter(4068, 5, [this] { return now; });
  }
  SRLScopedTestRegistry registry;
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();
  double now = 1000.0;
  std::shared_ptr<KVTAnalyticsTimer> timer;
};

TEST_CASE_FIXTURE(TimerFixture, "a paused timer leaves the pause out of what it logs") {
  timer->start();
  now += 0.1;
  timer->pause();
  CHECK(timer->currentState() == KVTAnalyticsTimer::kPaused);
  now += 0.05;
  CHECK(timer->elapsedTime() == 100);
  timer->start();
  now += 0.1004;
  CHECK(timer->isTimerRunning());
  timer->stopAndLogTime();

  CHECK(logger->entries() == std::vector<Entry>{{"TilePrepTime", 200, 1, 5, false}});
  CHECK(timer->currentState() == KVTAnalyticsTimer::kStopped);
  CHECK(timer->elapsedTime() == 0);
}

TEST_CASE_FIXTURE(TimerFixture,
                  "cancel logs nothing; a copy starts stopped with the same counter") {
  timer->start();
  now += 2;
  auto copy = timer->copy();
  timer->cancel();
  CHECK(timer->elapsedTime() == 0);
  CHECK(copy->currentState() == KVTAnalyticsTimer::kStopped);
  CHECK(copy->elapsedTime() == 0);
  // Pausing a timer that is not running changes nothing.
  copy->pause();
  CHECK(copy->currentState() == KVTAnalyticsTimer::kStopped);

  copy->start();
  now += 0.25;
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  copy->stopAndLogTimeWithDimensions(dimensions.get());
  CHECK(logger->entries() == std::vector<Entry>{{"TilePrepTime", 250, 1, 5, true}});
}

}  // namespace
