/*
 * Reports to a logger through its public methods, moves the fixture's virtual time and checks the
 * events that reach the writer. Windows close only when time or the main run loop is advanced, so
 * a case reports, calls advanceAndPump and then reads writtenEvents. That list grows over a case
 * instead of being emptied by a read, so later sizes include earlier events. Cases about bursts
 * block the writer with a promise and must release it before they read. The last case uses no
 * logger and checks the event type alone.
 */
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"

#include <doctest/doctest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// The answer can be changed between reports, and an empty optional stands for no map yet.
class FixedMapID final : public KVTLatestMapIDSource {
 public:
  std::optional<std::string> latestMapID() const override { return id; }
  std::optional<std::string> id;
};

// Cases start with a logger that has no timing clock; those that depend on windows of one
// millisecond sharing a flush replace it with one given the fixture's clock.
struct SDKLoggerFixture : MapsLoggingFixture {
  SDKLoggerFixture() {
    mapIDs->id = "map-a";
    logger = KVTMapsSDKLogger::initWithRavelogClient(client, mapIDs, nullptr);
  }
  // The logger holds its source weakly, so this reference is what keeps the map ID available. It
  // is initialised before the constructor body runs, which already writes through it.
  std::shared_ptr<FixedMapID> mapIDs = std::make_shared<FixedMapID>();
  std::shared_ptr<KVTMapsSDKLogger> logger;
};

TEST_CASE_FIXTURE(SDKLoggerFixture, "API events of one type within 2 ms become one event with "
                                    "their count and the metadata that was given") {
  logger->addAPIEvent(2600, nullptr);
  mapIDs->id = "map-b";  // the first report's identifiers win
  logger->addAPIEvent(2600, WZRPMapEventMetadata::create());
  logger->addAPIEvent(2600, nullptr);
  logger->addAPIEvent(2601, nullptr);
  // Runs the main loop without moving time, so a flush that ignored the 2 ms delay would show up
  // in the next check.
  pumpMainRunLoop();
  CHECK(writtenEvents().empty());  // the window is still open

  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  const auto events = writtenEvents();
  REQUIRE(events.size() == 2);
  // Picks the events by type, so the case does not depend on which of the two windows is written
  // first.
  const auto& first = events[0]->eventType() == 2600 ? events[0] : events[1];
  const auto& second = events[0]->eventType() == 2600 ? events[1] : events[0];
  CHECK(first->count() == 3);
  // Three reports were counted but only one carried metadata; a null one adds to the count and
  // leaves no entry in the array.
  CHECK(first->metadataArray_Count() == 1);
  CHECK(second->eventType() == 2601);
  CHECK(second->count() == 1);
  CHECK(second->metadataArray_Count() == 0);

  // A later report opens a new window.
  logger->addAPIEvent(2600, nullptr);
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  // The two events from before are still in the list, so three means exactly one new event.
  CHECK(writtenEvents().size() == 3);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "correlation events aggregate by type, map instance and "
                                    "object instance") {
  // The object instance is the only difference between the keys: "300map-1line-1" gets one report
  // and "300map-1line-2" gets two.
  logger->addCorrelationEvent(300, "id", 2, "map-1", "line-1", nullptr);
  logger->addCorrelationEvent(300, "id", 2, "map-1", "line-2", nullptr);
  logger->addCorrelationEvent(300, "id", 2, "map-1", "line-2", nullptr);
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);

  const auto events = writtenEvents();
  REQUIRE(events.size() == 2);
  std::vector<std::pair<std::string, int32_t>> seen;
  for (const auto& event : events) {
    CHECK(event->mapInstanceId() == "map-1");
    CHECK(event->mapsServiceAttributes()->cloudStylingVersion() == 2);
    seen.emplace_back(std::string(event->objectInstanceId()), event->count());
  }
  std::sort(seen.begin(), seen.end());
  CHECK(seen == std::vector<std::pair<std::string, int32_t>>{{"line-1", 1}, {"line-2", 2}});
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "a hundred keys first seen at once close with their own "
                                    "counts and metadata, and a later key keeps its own window") {
  // With a clock, the windows opened below in one millisecond share a single scheduled flush,
  // which must still close all hundred of them.
  logger = KVTMapsSDKLogger::initWithRavelogClient(client, mapIDs, clock);
  // A host adding a hundred markers at once: one addition event each, in one millisecond.
  for (int i = 0; i < 100; ++i) {
    logger->addCorrelationEvent(300, "id", 0, "map-1", "marker-" + std::to_string(i), nullptr);
  }
  // Joins the window marker-7 already has, so that event ends with count 2 and one metadata entry
  // while no further event appears.
  logger->addCorrelationEvent(300, "id", 0, "map-1", "marker-7", WZRPMapEventMetadata::create());
  advanceAndPump(1);
  // The type is part of the key, so this opens a window of its own at 1 ms, due at 3 ms, although
  // the object instance is one already pending.
  logger->addCorrelationEvent(301, "id", 0, "map-1", "marker-7", nullptr);
  CHECK(writtenEvents().empty());

  advanceAndPump(1);  // the first millisecond's windows are 2 ms old
  auto events = writtenEvents();
  // At 2 ms the shared flush may close only the hundred windows of the first millisecond; the one
  // for type 301 is 1 ms old and must stay open.
  REQUIRE(events.size() == 100);
  for (const auto& event : events) {
    CHECK(event->eventType() == 300);
    CHECK(event->mapInstanceId() == "map-1");
    const bool seven = event->objectInstanceId() == "marker-7";
    CHECK(event->count() == (seven ? 2 : 1));
    CHECK(event->metadataArray_Count() == (seven ? 1 : 0));
  }

  advanceAndPump(1);  // and the window opened a millisecond later
  events = writtenEvents();
  REQUIRE(events.size() == 101);
  CHECK(events.back()->eventType() == 301);
  CHECK(events.back()->objectInstanceId() == "marker-7");
  CHECK(events.back()->count() == 1);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "a burst of thousands of keys waits for the writer in "
                                    "little memory, and every event is written once, in order") {
  logger = KVTMapsSDKLogger::initWithRavelogClient(client, mapIDs, clock);
  // The writer is set up by a first event, so that what follows counts only the burst.
  logger->addAPIEvent(2600, nullptr);
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  REQUIRE(writtenEvents().size() == 1);

  // A host adding markers at once, each with an identifier of its own; the writer is held
  // until the burst has closed.
  constexpr int kMarkers = 20'000;
  // Gives the 36 characters of an identifier in upper-case hexadecimal, which fit the buffer with
  // their terminator. The logger can keep such text as 16 bytes. For example, marker(7) ends in
  // 000000000031, since 7 * 7 is 49.
  const auto marker = [](int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", i, i * 7);
    return std::string(text);
  };
  std::promise<void> release;
  // Blocks the writer's thread until the promise is fulfilled, so closed windows pile up and can
  // be measured. The shared future can be copied along with the lambda that holds it, which a
  // plain one could not.
  client->ravelogLogger()->afterPendingWrites(
      [held = release.get_future().share()] { held.wait(); });
  // Taken after the warm-up event and the hold, so that their allocations do not count towards the
  // burst.
  const size_t before = mallinfo2().uordblks;
  for (int i = 0; i < kMarkers; ++i) {
    logger->addCorrelationEvent(300, "id", 0, "map-1", marker(i), nullptr);
  }
  // Repeats a key whose window is still open: marker 7 gets count 2 and one metadata entry, and
  // the number of events stays the same.
  logger->addCorrelationEvent(300, "id", 0, "map-1", marker(7), WZRPMapEventMetadata::create());
  const size_t reported = mallinfo2().uordblks;
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  logger->addSLIEvent(2122, 0, "map-1", 450, 1);  // after the closed windows
  const size_t flushed = mallinfo2().uordblks;
  // Open windows and their flushes: at most 100 bytes a marker; once closed, windows alike
  // but for their identifiers wait as little more than those (malloc's in-use bytes; a
  // sanitizer's allocator leaves them at 0).
  CHECK((reported - std::min(before, reported)) / kMarkers <= 100);
  // The sizes are unsigned, so std::min keeps the difference at 0 instead of wrapping when less
  // memory is in use than before. The limit is an average over all markers: 32 bytes for each of
  // 20,000 allows 640,000 in total, including the batch already built for the blocked writer.
  CHECK((flushed - std::min(before, flushed)) / kMarkers <= 32);

  // The writer takes the rest a batch at a time on its own thread: no pass of the main run
  // loop is needed.
  SUBCASE("the writer catches up") {
    // The case runs from its start once for each subcase, so each run has its own promise and must
    // release it exactly once.
    release.set_value();
  }
  SUBCASE("the logger goes first") {
    // Windows are still waiting when the logger goes, and none may be lost. The writer is released
    // only afterwards on this same thread, so a destructor that waited for the writer would never
    // return.
    logger.reset();
    release.set_value();
  }
  const auto events = writtenEvents();
  // The two extra events are the warm-up event at the front and the SLI event at the back.
  REQUIRE(events.size() == kMarkers + 2);
  std::vector<std::tuple<std::string, int32_t, size_t>> seen, expected;
  for (int i = 0; i < kMarkers; ++i) {
    // Index 0 is the warm-up event, so marker i is expected at i + 1; comparing by position checks
    // the order as well as the contents.
    const auto& event = events[static_cast<size_t>(i) + 1];
    seen.emplace_back(std::string(event->objectInstanceId()), event->count(),
                      event->metadataArray_Count());
    expected.emplace_back(marker(i), i == 7 ? 2 : 1, i == 7 ? 1 : 0);
  }
  CHECK(seen == expected);
  CHECK(events.back()->eventType() == 2122);
  // SLI events are not aggregated, so they leave the count unset instead of writing 1.
  CHECK_FALSE(events.back()->hasCount());
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "an SLI event that comes between two bursts of alike windows "
                                    "is written between them") {
  logger = KVTMapsSDKLogger::initWithRavelogClient(client, mapIDs, clock);
  logger->addAPIEvent(2600, nullptr);
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  REQUIRE(writtenEvents().size() == 1);

  // More windows than one batch, so that some still wait when the SLI event comes, and the
  // second burst's windows join the first's while the event waits between them.
  constexpr int kBurst = 200;
  const auto marker = [](int i) {
    char text[40];
    // Only the first eight digits vary, so the markers of both bursts are distinct and differ in
    // nothing but their identifier.
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000000", i);
    return std::string(text);
  };
  std::promise<void> release;
  client->ravelogLogger()->afterPendingWrites(
      [held = release.get_future().share()] { held.wait(); });
  for (int i = 0; i < kBurst; ++i)
    logger->addCorrelationEvent(300, "id", 0, "map-1", marker(i), nullptr);
  // Closes 200 windows against a batch of 128, so 72 are still waiting when the SLI event is
  // reported.
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  logger->addSLIEvent(2122, 0, "map-1", 450, 1);
  // Same type, map and version as the first burst, with the marker numbers carrying on from 200.
  // These windows could join the run already waiting, and the SLI event must still split them at
  // the right place.
  for (int i = kBurst; i < 2 * kBurst; ++i) {
    logger->addCorrelationEvent(300, "id", 0, "map-1", marker(i), nullptr);
  }
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  release.set_value();
  // The writer is already running again, so the logger may go before, during or after the
  // remaining batches; the order must come out the same in each case.
  logger.reset();

  const auto events = writtenEvents();
  REQUIRE(events.size() == 2 * kBurst + 2);
  std::vector<std::string> seen, expected;
  // Starts at 1 to skip the warm-up event; the SLI event becomes a word of its own so that its
  // position can be compared too.
  for (size_t i = 1; i < events.size(); ++i) {
    seen.push_back(events[i]->eventType() == 2122 ? std::string("SLI")
                                                  : std::string(events[i]->objectInstanceId()));
  }
  for (int i = 0; i < 2 * kBurst; ++i) {
    // Puts the SLI event after marker 199 and before marker 200.
    if (i == kBurst) expected.push_back("SLI");
    expected.push_back(marker(i));
  }
  CHECK(seen == expected);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "keys of maps reporting in turn keep each map's instance "
                                    "and styling version") {
  struct Report {
    int32_t type;
    std::string mapInstance;
    int32_t version;
  };
  // The maps alternate so that the last origin handed out often does not match the next report.
  // Only the two reports for type 301 share a key, "301map-1obj"; the empty map instance gives the
  // key "300obj".
  const Report reports[] = {
      {300, "map-1", 1}, {300, "map-2", 2}, {301, "map-1", 1}, {301, "map-1", 1}, {300, "", 3},
  };
  for (const Report& report : reports) {
    logger->addCorrelationEvent(report.type, "id", report.version, report.mapInstance, "obj",
                                nullptr);
  }
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);

  std::vector<std::tuple<int32_t, std::string, int32_t, int32_t>> seen;
  for (const auto& event : writtenEvents()) {
    CHECK(event->objectInstanceId() == "obj");
    const auto* attributes = event->mapsServiceAttributes();
    // A record with no styling version may have no attributes message, which is read here as
    // version 0.
    seen.emplace_back(event->eventType(), std::string(event->mapInstanceId()),
                      attributes != nullptr ? attributes->cloudStylingVersion() : 0,
                      event->count());
  }
  std::sort(seen.begin(), seen.end());
  CHECK(seen == std::vector<std::tuple<int32_t, std::string, int32_t, int32_t>>{
                    {300, "", 3, 1},
                    {300, "map-1", 1, 1},
                    {300, "map-2", 2, 1},
                    {301, "map-1", 1, 2},
                });
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "a window closes with a younger window's flush that went "
                                    "another way, and its own flush then closes no other") {
  logger->addAPIEvent(2600, nullptr);  // its flush through the scheduler, 2 ms on
  // The registry reports the scheduler it cannot give; the capture keeps that off stderr.
  platform::oslog::ScopedCapture log;
  // From here on the registry gives no task scheduler, while the flush already scheduled for the
  // first window stays with the old one.
  registry.bind(&SRLGenerated_AZTaskScheduling_API,
                [](const SRLScopeTagSet&) -> std::shared_ptr<platform::foundation::Object> {
                  return nullptr;
                });
  logger->addAPIEvent(2601, nullptr);  // no scheduler: its flush at the next pass
  // No time passes, yet both windows close: the flush of type 2601 also closes the older window of
  // type 2600, so that events keep their order.
  pumpMainRunLoop();
  CHECK(writtenEvents().size() == 2);
  CHECK_FALSE_MESSAGE(log.messages().empty(), log.messages());

  // Puts the virtual-time scheduler back, so that the next window is flushed by time again.
  KVTBindVirtualTime(registry, scheduler);
  advanceAndPump(1);
  // Opened at 1 ms and due at 3 ms. The flush left over from type 2600 runs at 2 ms, when its own
  // window is long closed, and must not take this one instead.
  logger->addAPIEvent(2602, nullptr);
  advanceAndPump(1);  // the first window's own flush: the third window is 1 ms old
  CHECK(writtenEvents().size() == 2);
  advanceAndPump(1);
  const auto events = writtenEvents();
  REQUIRE(events.size() == 3);
  CHECK(events.back()->eventType() == 2602);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "reports whose keys run together to the same text are one "
                                    "key, and the first report's identifiers are kept whole") {
  // Type 100 with map instance "0abc" and type 1000 with "abc" both make "1000abc" + object.
  logger->addCorrelationEvent(100, "id", 0, "0abc", "obj", nullptr);
  // Counts towards the first report's window, so neither type 1000 nor the map instance "abc"
  // appears in any event.
  logger->addCorrelationEvent(1000, "id", 0, "abc", "obj", nullptr);
  // A caller's own key names none of its identifiers.
  logger->aggregateAPIEvent(400, "own key", "id", 0, "map-9", "obj-9", nullptr);
  // Only the caller's key decides here: type, map instance and object instance all differ from the
  // report before, and the two still become one event under the first one's values.
  logger->aggregateAPIEvent(401, "own key", "id", 0, "map-8", "obj-8", nullptr);
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);

  auto events = writtenEvents();
  REQUIRE(events.size() == 2);
  std::sort(events.begin(), events.end(),
            [](const auto& a, const auto& b) { return a->eventType() < b->eventType(); });
  CHECK(events[0]->eventType() == 100);
  CHECK(events[0]->mapInstanceId() == "0abc");
  CHECK(events[0]->objectInstanceId() == "obj");
  CHECK(events[0]->count() == 2);
  CHECK(events[1]->eventType() == 400);
  CHECK(events[1]->mapInstanceId() == "map-9");
  CHECK(events[1]->objectInstanceId() == "obj-9");
  CHECK(events[1]->count() == 2);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "object instances written as identifiers aggregate by "
                                    "their exact text and read back as given") {
  const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  struct Report {
    int32_t type;
    std::string object;
  };
  // The same identifier in lower case, and one character short of one, are other keys.
  const Report reports[] = {
      {300, id}, {300, id}, {300, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}, {300, id.substr(0, 35)},
      {301, id},
  };
  for (const Report& report : reports) {
    logger->addCorrelationEvent(report.type, "id", 0, "map-1", report.object, nullptr);
  }
  // Adds to the first key's open window, which then has count 3 and one metadata entry.
  logger->addCorrelationEvent(300, "id", 0, "map-1", id, WZRPMapEventMetadata::create());
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);

  std::vector<std::tuple<int32_t, std::string, int32_t, size_t>> seen;
  for (const auto& event : writtenEvents()) {
    CHECK(event->mapInstanceId() == "map-1");
    seen.emplace_back(event->eventType(), std::string(event->objectInstanceId()), event->count(),
                      event->metadataArray_Count());
  }
  // Sorting puts the 35-character text before the full one it is a prefix of, and upper case
  // before lower case; the expected list follows that order.
  std::sort(seen.begin(), seen.end());
  CHECK(seen == std::vector<std::tuple<int32_t, std::string, int32_t, size_t>>{
                    {300, id.substr(0, 35), 1, 0},
                    {300, id, 3, 1},
                    {300, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", 1, 0},
                    {301, id, 1, 0},
                });
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "SLI events are written at once and remember their map "
                                    "instance for the next run") {
  logger->addSLIEvent(2122, 3, "map-9", 450, 1);
  // No time is advanced between the report and this read, so an SLI event that waited for a window
  // would be missing.
  const auto events = writtenEvents();
  REQUIRE(events.size() == 1);
  CHECK(events[0]->eventType() == 2122);
  CHECK(events[0]->latencyInMs() == 450);
  CHECK(events[0]->sliStatus() == 1);
  CHECK(events[0]->mapInstanceId() == "map-9");
  CHECK_FALSE(events[0]->hasCount());
  // Stored in the user defaults and not just in the logger, which is what lets the next process
  // start read it.
  CHECK(defaults->stringForKey(kMapsSDKLastKnownMapInstanceIDKey) == "map-9");

  logger->updatePanoramaRenderer(false);
  CHECK(client->panoramaRenderer() == KVTMapsRavelogClient::kRendererOpengl);
  logger->updatePanoramaRenderer(true);
  CHECK(client->panoramaRenderer() == KVTMapsRavelogClient::kRendererMetal);
}

TEST_CASE_FIXTURE(SDKLoggerFixture, "reports from other threads are aggregated on the main "
                                    "thread") {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) logger->addAPIEvent(2300, nullptr);
    });
  }
  // All reports must have been made before the main loop is pumped; otherwise late ones could miss
  // the window and form a second event.
  for (auto& thread : threads) thread.join();
  // Performs the reports handed over by the threads, which opens the window; only then can time be
  // advanced to close it.
  pumpMainRunLoop();
  advanceAndPump(KVTMapsSDKLogger::kAggregationWindowMs);
  const auto events = writtenEvents();
  REQUIRE(events.size() == 1);
  // Four threads with five reports each.
  CHECK(events[0]->count() == 20);
}

TEST_CASE("a log event's key and record leave out what is not set") {
  auto event = KVTMXLogEvent::initWithEventType(0);
  // The key spells out type 0, although the record below leaves the same value out.
  CHECK(event->eventKey() == "0");
  auto record = event->mapsApiEvent();
  CHECK_FALSE(record->hasEventType());
  CHECK_FALSE(record->hasLatencyInMs());
  CHECK_FALSE(record->hasMapInstanceId());
  CHECK_FALSE(record->hasMapsServiceAttributes());
  CHECK(record->metadataArray_Count() == 0);

  // A type newer than the record's enumeration is kept as it is.
  event->setEventType(9999);
  event->setObjectInstanceID("o");
  event->setMapInstanceID("m");
  event->setLatencyMs(7);
  event->setProjectNumber(12);
  event->setMetadata(WZRPMapEventMetadata::create());
  // The key's order is type, map instance, object instance, whatever order the setters were called
  // in.
  CHECK(event->eventKey() == "9999mo");
  record = event->mapsApiEvent();
  CHECK(record->hasEventType());
  CHECK(static_cast<int32_t>(record->eventType()) == 9999);
  CHECK(record->latencyInMs() == 7);
  CHECK(record->projectNumber() == 12);
  CHECK(record->metadataArray_Count() == 1);

  auto copy = event->copy();
  CHECK(copy->eventKey() == "9999mo");
  // The copy has a metadata message of its own, so changing one event's metadata leaves the
  // other's alone.
  CHECK(copy->metadata().get() != event->metadata().get());
}

}  // namespace
