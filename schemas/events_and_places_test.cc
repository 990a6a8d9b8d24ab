// Logged events, counters, contributions and place records: no code of the kit reads them, so
// what matters is that their wire forms, defaults, text forms and verifiers hold.

#include "platform_messages/enum_descriptor.h"
#include "platform_messages/text_format.h"
#include "schemas/logging_flags/automotive_context.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/design_system_components.schema.platform.h"
#include "schemas/logging_flags/nav_data_event.schema.platform.h"
#include "schemas/logging_flags/tts_synthesis_failure_reason.schema.platform.h"
#include "schemas/mobile_protocol/traffic_incidents.schema.platform.h"
#include "schemas/tactile_directions/maps_activity_summary_request.schema.platform.h"
#include "schemas/tactile_directions/maps_activity_summary_response.schema.platform.h"
#include "schemas/tactile_directions/shared/query_suggestion.schema.platform.h"
#include "schemas/tactile_directions/shared/user_incident_report.schema.platform.h"
#include "schemas/tactile_directions/transit_station.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace {

// Builds small messages in memory and checks them against expected bytes, case numbers, names and
// values, with no fixture files. The cases share no state: each creates its own messages or asks
// an enumeration's descriptor or verifier. The oneof cases set, switch and clear members in turn,
// so each check depends on the calls before it. Where all 64 bits of a value matter, the message
// is serialised and parsed back before the value is compared.
TEST_CASE("an arrival is the empty arrival member of a navigation data event") {
  auto event = LPMNDNavDataEvent::create();
  event->arrivalEvent();
  CHECK(event->eventOneOfCase() == 0);  // a read does not set the member
  event->setArrivalEvent(LPMNDArrivalEvent::create());
  CHECK(event->eventOneOfCase() == 114);
  // The tag is 114 << 3 | 2 = 914, written as the varint 92 07, and the length 00 follows because
  // the arrival message is empty. The explicit count 3 is needed: built from the literal alone,
  // the string would end before the zero byte.
  CHECK(event->data()->view() == std::string("\x92\x07\x00", 3));
  LPMNDNavDataEvent_ClearEventOneOfCase(event.get());
  CHECK(event->data()->length() == 0);
}

TEST_CASE("value names whose text form is not derived from them") {
  struct Case {
    KVTx_ZRCEnumDescriptor* descriptor;
    int32_t value;
    const char* text;
  };
  // Splitting a name at its capitals cannot give these texts. Open247 has no capital between its
  // digits, yet its text is OPEN_24_7, and HTTP stays one word in PROTO_OVER_HTTP.
  const Case cases[] = {
      {RnvRavelogCountersDimensions_NetworkRequestTransportType_EnumDescriptor(),
       RnvRavelogCountersDimensions_NetworkRequestTransportType_ProtoOverHTTP, "PROTO_OVER_HTTP"},
      {ZJTTTimeType_EnumDescriptor(), ZJTTTimeType_Open247, "OPEN_24_7"},
      {ZJTTSHUserIncidentReportFlow_EnumDescriptor(),
       ZJTTSHUserIncidentReportFlow_Report3PAppMidTripCard, "REPORT_3P_APP_MID_TRIP_CARD"},
      {RNVTTSSynthesisFailureReason_EnumDescriptor(), RNVTTSSynthesisFailureReason_URLFailure,
       "URL_FAILURE"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(c.descriptor->textFormatNameForValue(c.value) == c.text);
    int32_t value = -1;
    // The text must also lead back to the number, so a name that can be printed but not read fails
    // here.
    CHECK(c.descriptor->getValueForEnumTextFormatName(&value, c.text));
    CHECK(value == c.value);
  }
}

TEST_CASE("counter dimensions name their URL fields in the text form as written") {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setHTTPStatusCode(404);
  CHECK(ZRCTextFormatForMessage(dimensions.get()) == "http_status_code: 404\n");
}

TEST_CASE("the synthesis failure reasons are open, their closed neighbours are not") {
  CHECK_FALSE(RNVTTSSynthesisFailureReason_EnumDescriptor()->isClosed());
  // An open enumeration takes a number whether or not it is listed, so 15 passes. The closed one
  // below takes listed numbers only, and 12 is not among them.
  CHECK(RNVTTSSynthesisFailureReason_EnumDescriptor()->isOpenOrValidValue(15));
  CHECK(RnvRavelogCountersDimensions_ClientSurface_EnumDescriptor()->isClosed());
  CHECK_FALSE(RnvRavelogCountersDimensions_ClientSurface_EnumDescriptor()->isOpenOrValidValue(12));
}

TEST_CASE("the logging framework accepts the numbers 0 to 2 and names 0 only") {
  // The loop goes one past each end of the range, so a bound that is off by one shows up.
  for (int32_t value = -1; value <= 3; ++value) {
    CAPTURE(value);
    CHECK(LOGMSLoggingFramework_IsValidValue(value) == (value >= 0 && value <= 2));
  }
  KVTx_ZRCEnumDescriptor* framework = LOGMSLoggingFramework_EnumDescriptor();
  CHECK(framework->enumNameForValue(0) == "LOGMSLoggingFramework_UnknownFramework");
}

TEST_CASE("place records read their declared non-zero defaults and are not present") {
  auto suggestion = KVTx_ZJTTSHQuerySuggestion::create();
  auto history = KVTx_ZJTTLocationHistorySettings::create();
  auto todo = KVTx_ZJTTTodoListOptions::create();
  // An unset field reads as its declared default, so the value alone cannot tell a default from a
  // stored number. The has methods make that difference visible.
  CHECK(suggestion->veType() == 23620);
  CHECK_FALSE(suggestion->hasVeType());
  CHECK(history->retentionWindowDays() == 2147483647);
  CHECK_FALSE(history->hasRetentionWindowDays());
  CHECK(todo->distanceUnits() == ZJTTDDistance_Units_Regional);
  CHECK_FALSE(todo->hasDistanceUnits());
}

TEST_CASE("a query suggestion holds one kind of query") {
  auto suggestion = KVTx_ZJTTSHQuerySuggestion::create();
  suggestion->setQuery("coffee");
  CHECK(suggestion->queryDataOneOfCase() == 2);
  // Writing into the child that the getter returns is enough to make it the active member: the
  // case moves from 2 to 7 and the earlier string is dropped.
  suggestion->localCategoricalPresetQuery()->setIntentType(GSPLCIntentType_Coffee);
  CHECK(suggestion->queryDataOneOfCase() == 7);
  CHECK(suggestion->query().empty());
  ZJTTSHQuerySuggestion_ClearQueryDataOneOfCase(suggestion.get());
  CHECK(suggestion->queryDataOneOfCase() == 0);
}

TEST_CASE("a schedule event is a departure, an interval or neither") {
  auto event = KVTx_ZJTTTransitDepartureList_ScheduleEvent::create();
  CHECK(event->eventOneOfCase() == 0);
  event->departure()->setPlatform("2");
  CHECK(event->eventOneOfCase() == 1);
  // The write is two levels down, yet it makes both the period and the interval present, which
  // moves the case from 1 to 2.
  event->interval()->period()->setSeconds(600);
  CHECK(event->eventOneOfCase() == 2);
  // The departure set above is gone, so this read gives an empty one.
  CHECK(event->departure()->platform().empty());
  // The token lies outside the oneof, which is why it survives the clear on the next line.
  event->setVehicleToken("bus");
  ZJTTTransitDepartureList_ScheduleEvent_ClearEventOneOfCase(event.get());
  CHECK(event->eventOneOfCase() == 0);
  CHECK(event->vehicleToken() == "bus");
}

TEST_CASE("line group keys keep every bit of 64") {
  auto group = KVTx_ZJTTTransitLineGroup::create();
  // All 64 bits are set, so a key cut to 32 bits on the way through the wire form would come back
  // as 4294967295.
  group->setKey(UINT64_MAX);
  std::optional<platform::foundation::Error> error;
  auto again = KVTx_ZJTTTransitLineGroup::parseFromData(group->data()->view(), &error);
  REQUIRE(again);
  CHECK(again->key() == UINT64_MAX);
  auto summary = KVTx_ZJTTTransitStation_LineGroupSummary::create();
  summary->setLineGroupKey(uint64_t{1} << 63);
  auto summaryAgain =
      KVTx_ZJTTTransitStation_LineGroupSummary::parseFromData(summary->data()->view(), &error);
  REQUIRE(summaryAgain);
  // The shift binds tighter than the comparison, so the key is compared with 2^63, the value that
  // has the top bit alone.
  CHECK(summaryAgain->lineGroupKey() == uint64_t{1} << 63);
}

TEST_CASE("closed enumerations of transit boards and incidents accept their listed numbers only") {
  struct Case {
    const char* name;
    // A plain function pointer lets one table mix the verifiers of two enumerations.
    bool (*verifier)(int32_t);
    int32_t value;
    bool valid;
  };
  const Case cases[] = {
      {"display type 0", ZJTTTransitLineGroup_DisplayType_IsValidValue, 0, true},
      {"display type 4", ZJTTTransitLineGroup_DisplayType_IsValidValue, 4, true},
      {"display type 5", ZJTTTransitLineGroup_DisplayType_IsValidValue, 5, false},
      {"display type -1", ZJTTTransitLineGroup_DisplayType_IsValidValue, -1, false},
      {"incident type 0", RNVTrafficIncidentDetails_IncidentType_IsValidValue, 0, false},
      {"incident type 127", RNVTrafficIncidentDetails_IncidentType_IsValidValue, 127, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.verifier(c.value) == c.valid);
  }
  auto incident = KVTx_RNVTrafficIncidentDetails::create();
  // Zero is not a listed incident type, as the table shows, so an unset type cannot read as 0. It
  // reads as the declared default, 127.
  CHECK(incident->type() == RNVTrafficIncidentDetails_IncidentType_IncidentOther);
  CHECK(incident->type() == 127);
  CHECK_FALSE(incident->hasType());
  CHECK(KVTx_ZJTTTransitDeparture::create()->realtimeStatus() ==
        ZJTTTransitDeparture_RealTimeStatus_OnTime);
}

}  // namespace
