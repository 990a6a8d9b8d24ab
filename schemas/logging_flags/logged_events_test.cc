// User events, navigation session events and the legacy counter event: the two forms of a user
// event must read each other's bytes, the visual-element extensions need the right registry, and
// oneofs, defaults and required fields behave as the records declare.

#include "platform_messages/enum_descriptor.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/logging_flags/maps_data.schema.platform.h"
#include "schemas/logging_flags/maps_vizeduvion_data.schema.platform.h"
#include "schemas/logging_flags/navigation_session_events.schema.platform.h"
#include "schemas/logging_flags/orbanonav_extensions.schema.platform.h"
#include "schemas/logging_flags/user_event3.schema.platform.h"
#include "schemas/logging_flags/user_event3_data.schema.platform.h"
#include "schemas/mobile_protocol/user_event3.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using zrc_test::Fixture;

// Parses recorded events as one message type or another and checks that fields the chosen type or
// registry does not know are kept and written back byte for byte. The first three tests work from
// fixtures and depend on that rule for reading the same bytes in two ways. The others build events
// in memory and check what an absent field reads as, which fields a oneof drops, and which numbers
// an enumeration takes. Each test holds its own messages, and nothing passes from one to the next.
TEST_CASE("the request form of a user event parses unchanged as the log pipeline's form") {
  const std::string request = Fixture("user_event3.bin");
  std::optional<platform::foundation::Error> error;
  auto asPipeline = KVTx_RNVRavelogUserEvent3Proto::parseFromData(request, &error);
  REQUIRE(asPipeline);
  // No unknown data at all means that the pipeline's form declares each field found in the
  // request.
  CHECK(asPipeline->unknownFieldData() == nullptr);
  CHECK(asPipeline->loggedUe3()->sequenceId() == 7);
  CHECK(asPipeline->data()->view() == request);
}

TEST_CASE("the pipeline's timing and header fields stay unknown fields of the request form") {
  const std::string pipeline = Fixture("ravelog_user_event3.bin");
  std::optional<platform::foundation::Error> error;
  auto asRequest = KVTx_RNVUserEvent3::parseFromData(pipeline, &error);
  REQUIRE(asRequest);
  CHECK(asRequest->isIncognito());
  auto unknown = KVTx_ZRCUnknownFields::initFromMessage(asRequest.get());
  // Each of these numbers must be there exactly once. A count of 0 would mean that the request
  // form had dropped the field or had come to declare it.
  for (int32_t number : {35, 36, 37, 38, 39, 100, 101, 102}) {
    CAPTURE(number);
    CHECK(unknown->fields(number).size() == 1);
  }
  CHECK(asRequest->data()->view() == pipeline);
  // The same bytes, read as the pipeline's own form, give the kept fields back as typed values.
  auto asPipeline = KVTx_RNVRavelogUserEvent3Proto::parseFromData(pipeline, &error);
  REQUIRE(asPipeline);
  CHECK(asPipeline->eventCode() == 12);
  CHECK(asPipeline->ue3RavelogMigrationEnabledFlagArray_Count() == 1);
}

TEST_CASE("map impression data of a visual element is typed only with a registry that has it") {
  const std::string element = Fixture("visual_element_map_data.bin");
  std::optional<platform::foundation::Error> error;
  // This root's registry knows the map data but not the impression data, which is field 363 and
  // therefore stays among the unknown fields.
  auto withMapData = KVTx_LOGVisualElementLiteProto::parseFromData(
      element, KVTx_LOGMapsDataRoot::extensionRegistry(), &error);
  REQUIRE(withMapData);
  CHECK(withMapData->hasExtension(KVTx_LOGMapsData::mapsData()));
  CHECK_FALSE(withMapData->hasExtension(KVTx_LOGMapsVizeduvionData::mapsVizeduvionData()));
  CHECK(KVTx_ZRCUnknownFields::initFromMessage(withMapData.get())->fields(363).size() == 1);
  CHECK(withMapData->data()->view() == element);

  // The second root's registry knows both extensions, so one parse gives the impression and the
  // map data as typed objects.
  auto withImpressions = KVTx_LOGVisualElementLiteProto::parseFromData(
      element, KVTx_LOGMapsVizeduvionDataRoot::extensionRegistry(), &error);
  REQUIRE(withImpressions);
  auto* impression = withImpressions->getExtension(KVTx_LOGMapsVizeduvionData::mapsVizeduvionData())
                         .objectAs<KVTx_LOGMapsVizeduvionData>();
  REQUIRE(impression != nullptr);
  CHECK(impression->timestampDeltaUsec() == 5);
  auto* mapData =
      withImpressions->getExtension(KVTx_LOGMapsData::mapsData()).objectAs<KVTx_LOGMapsData>();
  REQUIRE(mapData != nullptr);
  CHECK(mapData->displayType() == ZJTTTransitLineGroup_DisplayType_Metro);
  // Typed or not, the extensions are written back as the same bytes.
  CHECK(withImpressions->data()->view() == element);
}

TEST_CASE("an action of 0 stays unknown and the interaction reads its first action") {
  const std::string bytes = Fixture("user_interaction_action_0.bin");
  std::optional<platform::foundation::Error> error;
  auto interaction = KVTx_LOGRNVUserInteraction::parseFromData(bytes, &error);
  REQUIRE(interaction);
  // Zero is not among the listed actions, so the parser treats the field as unset and puts the
  // number with the unknown fields.
  CHECK_FALSE(interaction->hasAction());
  CHECK(interaction->action() == RNVAction_Click);
  // Starting at 1 shows that the 0 checked below was written by the call and was not there before.
  uint64_t kept = 1;
  // The lookup goes by field number: the refused action is still stored under field 1.
  REQUIRE(KVTx_ZRCUnknownFields::initFromMessage(interaction.get())->getFirstVarint(1, &kept));
  CHECK(kept == 0);
  CHECK(interaction->data()->view() == bytes);
}

TEST_CASE("absent event values read their declared defaults and are not present") {
  auto impression = KVTx_LOGRNVVisualElementVizeduvions_Vizeduvion::create();
  auto recording = KVTx_LOGRNVNStartRecordingEvent::create();
  struct Case {
    const char* field;
    int64_t value;
    int64_t expected;
    bool present;
  };
  // Entries of a braced list are evaluated from left to right, so each getter runs before the has
  // method beside it. A read that made its field present would therefore show up in the last
  // column.
  const Case cases[] = {
      {"uiType", impression->uiType(), -1, impression->hasUiType()},
      {"before first crossing",
       recording->highAccelerationSensorLoggingBeforeFirstThresholdCrossingMillis(), 3000,
       recording->hasHighAccelerationSensorLoggingBeforeFirstThresholdCrossingMillis()},
      {"after last crossing",
       recording->highAccelerationSensorLoggingAfterLastThresholdCrossingMillis(), 3000,
       recording->hasHighAccelerationSensorLoggingAfterLastThresholdCrossingMillis()},
      {"buffer limit", recording->highAccelerationDynamicallySizedDataBufferLimitMillis(), 25000,
       recording->hasHighAccelerationDynamicallySizedDataBufferLimitMillis()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(c.value == c.expected);
    CHECK_FALSE(c.present);
  }
}

TEST_CASE("a client navigation event keeps its common fields when its details are cleared") {
  auto event = KVTx_LOGRNVNNavigationSessionEvents_ClientNavigationEvent::create();
  event->setInScrubbingZone(true);
  // Setting a value in the child makes the timestamp itself present in the event; no separate
  // setter is called for it.
  event->timestamp()->setSeconds(1700000000);
  event->stepPointer()->setTripIndex(2);
  // An empty message is enough to select the member, because the case depends on which one was set
  // and not on its content.
  event->setGuidanceStarted(KVTx_LOGRNVNGuidanceStartedEvent::create());
  CHECK(event->detailsOneOfCase() == 6);
  // Only the active details are dropped. The zone flag, the timestamp and the step pointer are not
  // part of the oneof and keep their values.
  LOGRNVNNavigationSessionEvents_ClientNavigationEvent_ClearDetailsOneOfCase(event.get());
  CHECK(event->detailsOneOfCase() == 0);
  CHECK(event->inScrubbingZone());
  CHECK(event->timestamp()->seconds() == 1700000000);
  CHECK(event->stepPointer()->tripIndex() == 2);
}

TEST_CASE("a session's pseudonymous identity is one of cookie, identifier and pseudonym") {
  auto session = KVTx_LOGRNVNSessionInformation::create();
  session->setCrumbetCookie("cookie");
  // Each setter replaces the member set before it: first the cookie gives way to the pseudonym,
  // then the pseudonym to the numeric identifier. The order of the calls decides which one is
  // left.
  session->setPseudonymId("pseudonym");
  CHECK(session->crumbetCookie().empty());
  session->setCrumbetUid(UINT64_MAX);
  CHECK(session->pseudonymousOneOfCase() == 15);
  CHECK(session->crumbetCookie().empty());
  CHECK(session->pseudonymId().empty());
  std::optional<platform::foundation::Error> error;
  auto again = KVTx_LOGRNVNSessionInformation::parseFromData(session->data()->view(), &error);
  REQUIRE(again);
  // The largest 64-bit value shows that the identifier keeps its full width through the wire form.
  CHECK(again->crumbetUid() == UINT64_MAX);
}

TEST_CASE("the legacy event types: 100 names for 99 numbers, the alias written as its own name") {
  KVTx_ZRCEnumDescriptor* types = RnvRavelogOrbanoNavUserEventProto_EventType_EnumDescriptor();
  int accepted = 0;
  // The range starts below zero and runs on to 200, and the verifier counts numbers, not names.
  // Two names that share one number therefore add only one to the total.
  for (int32_t value = -1; value <= 200; ++value) {
    if (RnvRavelogOrbanoNavUserEventProto_EventType_IsValidValue(value)) ++accepted;
  }
  CHECK(accepted == 99);
  // Two names share the number 52. Going from number to name gives this one, while the alias is
  // still accepted when text is read.
  CHECK(types->enumNameForValue(52) ==
        "RnvRavelogOrbanoNavUserEventProto_EventType_InvocationEvent");
  int32_t value = 0;
  CHECK(types->getValueForEnumTextFormatName(&value, "JSR_211_EVENT"));
  CHECK(value == 52);
}

TEST_CASE("a legacy event without its time round-trips but is not initialised") {
  auto event = KVTx_RnvRavelogOrbanoNavUserEventProto::create();
  event->setEventType(RnvRavelogOrbanoNavUserEventProto_EventType_Search);
  event->setEventData("q");
  // The missing required field shows only in this check; writing the event and parsing it back
  // both succeed without it. Code that needs the time has to ask isInitialized() itself.
  CHECK_FALSE(event->isInitialized());
  std::optional<platform::foundation::Error> error;
  auto again = KVTx_RnvRavelogOrbanoNavUserEventProto::parseFromData(event->data()->view(), &error);
  REQUIRE(again);
  CHECK_FALSE(again->isInitialized());
  CHECK(again->eventData() == "q");
  CHECK(again->data()->view() == event->data()->view());
}

}  // namespace
