/*
 * Drives KVTMapsRavelogClient from the event or counter that goes in to the record that comes out.
 * Most cases run in MapsLoggingFixture, which doctest builds anew for each of them, so one case's
 * fixture state does not reach the next. A case feeds the client, moves time with advanceAndPump
 * where time matters, then reads the output back through writtenEvents or realtimeRecords. Those
 * lists keep the order of the calls, so the checks index into them by that order.
 */
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/application.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/geo_sdk_payload.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/logging_flags/ravelog_logging_metadata.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/mx_log_event.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace {

TEST_CASE_FIXTURE(MapsLoggingFixture, "only every 30th tile, label and frame-rate SLI event is "
                                      "written; other SLI events always are") {
  auto tile = KVTMXLogEvent::initWithEventType(kKVTMapTileLoadEventType);
  tile->setLogType(KVTMXLogEvent::kLogTypeSLI);
  auto label = KVTMXLogEvent::initWithEventType(kKVTMapLabelLoadEventType);
  label->setLogType(KVTMXLogEvent::kLogTypeSLI);
  auto panorama = KVTMXLogEvent::initWithEventType(2122);
  panorama->setLogType(KVTMXLogEvent::kLogTypeSLI);

  // Tiles and labels are counted apart: these 39 events write nothing, while one shared count
  // would have reached 30.
  for (int i = 0; i < 29; ++i) client->addEvent(*tile);
  for (int i = 0; i < 10; ++i) client->addEvent(*label);
  CHECK(writtenEvents().empty());
  client->addEvent(*tile);
  client->addEvent(*panorama);
  client->addEvent(*panorama);
  // These are tiles 31 to 89, so just the 60th is written. Had the two panorama events counted as
  // tiles, the total would be 91 and a third tile would appear.
  for (int i = 0; i < 59; ++i) client->addEvent(*tile);
  std::vector<int32_t> types;
  for (const auto& event : writtenEvents()) types.push_back(event->eventType());
  CHECK(types ==
        std::vector<int32_t>{kKVTMapTileLoadEventType, 2122, 2122, kKVTMapTileLoadEventType});

  // Disabling drops even the kind of event that is never sampled; the four records are those from
  // before.
  client->setEnabled(false);
  client->addEvent(*panorama);
  CHECK(writtenEvents().size() == 4);
}

TEST_CASE_FIXTURE(MapsLoggingFixture, "an SLI event under way when the network went away is "
                                      "marked disconnected") {
  // 3 is what an event untouched by the outage must report; 1 in the tables below is the
  // disconnected mark.
  monitor->setNetworkType(3);
  advanceAndPump(10000);
  monitor->postNetworkLost();  // at 10.0 s
  advanceAndPump(200);         // now 10.2 s
  // An event's start is the current time less its latency: at 10.2 s, a latency of 500 ms puts it
  // at 9.7 s, before the loss at 10.0 s.
  struct Case {
    int32_t latencyMs;
    int32_t networkType;
  };
  // Began before the loss (9.7 s); did not begin (latency 0); began after the loss (10.1 s)
  // with no recovery yet.
  const Case before[] = {{500, 1}, {0, 3}, {100, 3}};
  // After the network came back at 10.3 s (now 10.4 s): began during the outage (10.1 s),
  // before it (9.9 s), or after it ended (10.35 s).
  const Case after[] = {{300, 1}, {500, 1}, {50, 3}};
  // Filled in the order the events are sent, so both batches can be compared as one list.
  std::vector<int32_t> expected;
  for (const Case& c : before) {
    auto event = KVTMXLogEvent::initWithEventType(2122);
    event->setLogType(KVTMXLogEvent::kLogTypeSLI);
    event->setLatencyMs(c.latencyMs);
    client->addEvent(*event);
    expected.push_back(c.networkType);
  }
  // The latencies in the second table rest on these steps: 10.2 s plus 100 ms is the recovery, and
  // another 100 ms gives 10.4 s. Changing one step shifts every start worked out from it.
  advanceAndPump(100);
  monitor->postNetworkFound();
  advanceAndPump(100);
  // The first of these began at 10.1 s, just like the last event of the first batch, yet expects 1
  // instead of 3: the outage now has a known end, and the start falls inside it.
  for (const Case& c : after) {
    auto event = KVTMXLogEvent::initWithEventType(2122);
    event->setLogType(KVTMXLogEvent::kLogTypeSLI);
    event->setLatencyMs(c.latencyMs);
    client->addEvent(*event);
    expected.push_back(c.networkType);
  }
  std::vector<int32_t> types;
  for (const auto& event : writtenEvents()) types.push_back(event->networkType());
  CHECK(types == expected);
  CHECK(client->lastNetworkLostTimestamp() == kStartMs + 10000);
  CHECK(client->lastNetworkFoundTimestamp() == kStartMs + 10300);
}

TEST_CASE_FIXTURE(MapsLoggingFixture, "records carry the application, device, renderer and kit") {
  // The cookie and the renderer belong to the client, not to the event, so they are set before the
  // event is added.
  client->setCrumbetCookie("cookie");
  client->setPanoramaRenderer(KVTMapsRavelogClient::kRendererMetal);
  auto event = KVTMXLogEvent::initWithEventType(2600);
  event->setMapInstanceID("m1");
  event->setCloudStylingVersion(4);
  // One metadata entry goes with a count of 3, because the count does not follow from the
  // metadata: reports may come without any.
  client->addAggregatedEvent(*event, {WZRPMapEventMetadata::create()}, 3);

  const auto events = writtenEvents();
  // REQUIRE ends the case here on a wrong count, before an empty list is indexed.
  REQUIRE(events.size() == 1);
  const WZRPMapsApiEvent& record = *events[0];
  CHECK(record.eventType() == 2600);
  CHECK(record.count() == 3);
  CHECK(record.metadataArray_Count() == 1);
  CHECK(record.mapInstanceId() == "m1");
  CHECK(record.apiVersion() == "10.4.0");
  CHECK(record.sdkType() == WZRPMapsApiEvent_SdkType_MapsSdk);
  CHECK(record.applicationName() == "com.orbano.hostapp");
  CHECK(record.isFirstParty());
  CHECK(record.apiKey() == "key");
  CHECK(record.crumbetCookie() == "cookie");
  CHECK(record.geoSdkPayload()->crumbetCookie() == "cookie");
  CHECK_FALSE(record.hasNetworkType());  // only SLI events carry the network
  const auto* attributes = record.mapsServiceAttributes();
  CHECK(attributes->isZodovovizEnabled());
  CHECK(attributes->sharedLabelerEnabled());
  CHECK(attributes->rendererUsed() == WZRPRendererType_Metal);
  // The renderer in use is known, but setting the panorama renderer does not count as a choice by
  // the user.
  CHECK(attributes->userRendererChoice() == WZRPRendererType_Unspecified);
  CHECK(attributes->panoramaRendererUsed() == WZRPRendererType_Metal);
  CHECK(attributes->cloudStylingVersion() == 4);

  // The anonymous flag sits on the log context around the record, so it is looked up by log
  // source.
  const auto contexts = logs.eventsOfSource(kKVTMapsApiLogSource);
  REQUIRE(contexts.size() == 1);
  CHECK(contexts[0].context->isAnonymous());
}

TEST_CASE("device types come from the model's prefix") {
  struct Case {
    const char* model;
    int32_t type;
  };
  // The prefix is matched with its case: "iPhone14,2" gives 1 while "iphone" gives 0, the same as
  // an empty or unknown model.
  const Case cases[] = {{"iPhone14,2", 1}, {"iPad13,1", 2}, {"iPod9,1", 4},
                        {"x86_64", 0},     {"", 0},         {"iphone", 0}};
  for (const Case& c : cases) {
    CAPTURE(c.model);
    CHECK(KVTMapsRavelogClient::deviceTypeForDeviceModel(c.model) == c.type);
  }
}

TEST_CASE_FIXTURE(MapsLoggingFixture, "realtime counters remember when each was last logged") {
  client->logRealtimeEventCounter(2, 0, nullptr);  // not the client's
  // Flushing first makes the empty list mean that the counter was ignored, not that it is still
  // buffered.
  client->flushAndResetRealtimeCounters();
  CHECK(realtimeRecords().empty());

  // A time the defaults hold in another type (they are outside input) counts as none.
  defaults->setObject(
      platform::foundation::Value(platform::foundation::Dictionary{
          {"ApplicationProcessCrashed", platform::foundation::Value(std::string("soon"))}}),
      kMapsSDKRealtimeLoggingCounterToPreviousLoggedTimeMsMapKey);
  // Logged while the clock still stands at kStartMs, the time that the second increment, 1500 ms
  // later, must carry as its previous one.
  client->logIncrementForCounter(5);
  advanceAndPump(1500);
  client->logIncrementForCounter(5);
  // Each counter has its own time, so this one has no previous although counter 5 was logged
  // twice.
  client->logIncrementForCounter(0);

  const auto records = realtimeRecords();
  REQUIRE(records.size() == 3);
  CHECK_FALSE(records[0]->hasPreviousRepeatedEventTimeMs());
  CHECK(records[1]->previousRepeatedEventTimeMs() == kStartMs);
  CHECK_FALSE(records[2]->hasPreviousRepeatedEventTimeMs());
  for (const auto& dimensions : records) {
    CHECK(dimensions->clientSurface() == RnvRavelogCountersDimensions_ClientSurface_MapsSdk);
    CHECK(dimensions->clientBuildType() == RnvRavelogCountersDimensions_ClientBuildType_Release);
    CHECK(dimensions->sdkVersion() == "10.4.0");
    CHECK(dimensions->loggingMetadata()->clientParametersVersion() == 9);
  }
  // Each increment also reports a realtime-counters SLI event with the counter as status.
  const auto events = writtenEvents();
  // Three increments give three events, so the ignored counter at the top left none.
  REQUIRE(events.size() == 3);
  CHECK(events[0]->eventType() == kKVTMapRealtimeCountersEventType);
  CHECK(events[0]->sliStatus() == 5);
}

TEST_CASE_FIXTURE(MapsLoggingFixture, "a start reads the previous run's map instance, which a "
                                      "crash report names when the server asks") {
  // Has to be stored before the start is logged, because that is when the previous run's value is
  // read.
  defaults->setObject(platform::foundation::Value(std::string("previous")),
                      kMapsSDKLastKnownMapInstanceIDKey);
  client->logStartupIsColdStart(true);
  CHECK(client->reportedColdStart());
  CHECK(client->lastKnownMapInstanceID() == "previous");
  // Saved for the next run, not this one.
  client->setLastKnownMapInstanceID("current");
  // If the setter replaced this value, a crash of the previous run would be reported under the
  // current run's map.
  CHECK(client->lastKnownMapInstanceID() == "previous");
  CHECK(defaults->stringForKey(kMapsSDKLastKnownMapInstanceIDKey) == "current");

  // The same counter is logged on both sides of the server setting, so the setting alone explains
  // the map instance in the second record.
  client->logIncrementForCounter(0);
  setCrashAdditionalMetadata(true);
  client->logIncrementForCounter(0);
  // Back to the foreground: a warm start.
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      platform::uikit::kApplicationWillEnterForegroundNotification);

  const auto records = realtimeRecords();
  REQUIRE(records.size() == 4);
  CHECK(records[0]->coldStart());
  CHECK(records[0]->hasServerVersionMetadata());
  CHECK_FALSE(records[1]->hasMapInstanceId());
  CHECK(records[1]->hasServerVersionMetadata());
  CHECK(records[2]->mapInstanceId() == "previous");
  // The presence check tells a warm start, written as an explicit false, from a field that was
  // never set.
  CHECK(records[3]->hasColdStart());
  CHECK_FALSE(records[3]->coldStart());
}

}  // namespace
