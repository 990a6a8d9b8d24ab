// Log and flag records, request headers and the resource reply: the wire forms and unset values
// that stored files, the log collector, the flag service and the map-data service rely on.

#include "platform_messages/enum_descriptor.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/text_format.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/experiments_and_configs.schema.platform.h"
#include "schemas/logging_flags/flag_store.schema.platform.h"
#include "schemas/logging_flags/flagora_log_event.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/maps_api_event_type.schema.platform.h"
#include "schemas/mobile_protocol/client_time_format.schema.platform.h"
#include "schemas/mobile_protocol/data_request.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace {

using zrc_test::Bytes;

TEST_CASE("log records read their unset values and write their hand-encoded forms") {
  auto event = KVTx_WZRPLogEvent::create();
  // Reading an unset field gives its schema default, here 180000, while the presence query stays
  // false and nothing is written for it.
  CHECK(event->timezoneOffsetSeconds() == 180000);
  CHECK_FALSE(event->hasTimezoneOffsetSeconds());
  CHECK(event->data()->length() == 0);
  // Zigzag: -3600 is the varint 7199.
  event->setTimezoneOffsetSeconds(-3600);
  // 0x78 is field 15 as a varint (15 << 3 = 120). 7199 is 56 * 128 + 31, so the low seven bits go
  // out first as 31 with the continuation bit, 0x9F, and then 56, 0x38.
  CHECK(event->data()->view() == Bytes({0x78, 0x9F, 0x38}));

  // A log source the enumeration does not accept reads -1 and is written back as it came.
  const std::string request = Bytes({0x10, 0x71});
  std::optional<platform::foundation::Error> error;
  auto parsed = KVTx_WZRPLogRequest::parseFromData(request, &error);
  REQUIRE(parsed);
  // 0x10 is field 2 as a varint and 0x71 is 113. The field counts as unset after the parse, yet
  // the write gives both bytes back, so a number that is not understood survives a read and a
  // store.
  CHECK(parsed->logSource() == -1);
  CHECK_FALSE(parsed->hasLogSource());
  CHECK(parsed->data()->view() == request);

  // A log-source mapping keyed by a negative number: ten bytes of key, an empty entry.
  auto mapping = KVTx_EFQLogSourceMapping::create();
  // The key is sign-extended to 64 bits, which makes -1 ten bytes. The entry is then 1 + 10 bytes
  // of key and 2 of empty value, the 13 of the length byte 0x0D.
  mapping->entry()->setObject(KVTx_EFQLogSourceMapping_Entry::create(), -1);
  const std::string mappingBytes = Bytes(
      {0x0A, 0x0D, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x00});
  CHECK(mapping->data()->view() == mappingBytes);
  auto readBack = KVTx_EFQLogSourceMapping::parseFromData(mappingBytes, &error);
  REQUIRE(readBack);
  CHECK(readBack->isEqual(*mapping));

  // The last occurrence of a singular field wins.
  auto counter =
      KVTx_RXKCCounter::parseFromData(zrc_test::Fixture("counter_hashed_name_twice.bin"), &error);
  REQUIRE(counter);
  CHECK(counter->hashedName() == 9u);

  // An update type the partition does not list stays unknown; the field reads Replace.
  auto partition = KVTx_EZWParamPartition::parseFromData(Bytes({0x18, 0x01}), &error);
  REQUIRE(partition);
  CHECK_FALSE(partition->hasUpdateType());
  CHECK(partition->updateType() == EZWParamPartition_UpdateType_Replace);
  uint64_t kept = 0;
  // 0x18 is field 3 as a varint. The rejected number is found again under that field number, so
  // code that needs it can still tell it from a partition with no update type.
  CHECK(KVTx_ZRCUnknownFields::initFromMessage(partition.get())->getFirstVarint(3, &kept));
  CHECK(kept == 1);
}

TEST_CASE("verifiers accept exactly the listed numbers and those accepted beyond them") {
  struct Case {
    const char* enumeration;
    bool (*verifier)(int32_t);
    int32_t low, high;
    int accepted;  // in [low, high]
    // Holds for some or all of the accepted numbers, according to the row, so a false answer here
    // proves nothing about the verifier.
    std::function<bool(int32_t)> accepts;
  };
  // The count pins the size of the set where the predicate gives only a few of its members. For
  // LocationProducer both agree: -1 to 83 is 85 numbers, less 51 leaves 84.
  const Case cases[] = {
      {"EventName", KVTMapsApiEventType_EventName_IsValidValue, -1, 10000, 357,
       [](int32_t v) { return v == 0 || v == 100 || v == 3900 || (v >= 200 && v <= 231); }},
      {"LocationProducer", LOCULocationProducer_IsValidValue, -3, 90, 84,
       [](int32_t v) { return v >= -1 && v <= 83 && v != 51; }},
      {"LocationRole", LOCULocationRole_IsValidValue, -3, 20, 16,
       [](int32_t v) { return v >= -1 && v <= 14; }},
      {"ClientInfo ClientType", WZRPClientInfo_ClientType_IsValidValue, -1, 50, 44,
       [](int32_t v) { return v >= 0 && v <= 43; }},
      {"RequestId", RNVDataRequestProto_RequestId_IsValidValue, -1, 600, 26,
       [](int32_t v) { return v == 0 || v == 39 || v == 158 || v == 556; }},
      {"ExperimentsAndConfigs ClientType", EZWExperimentsAndConfigsRequest_ClientType_IsValidValue,
       -1, 5000, 28, [](int32_t v) { return v == 65 || v == 66 || v == 3600 || v == 4600; }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.enumeration);
    int accepted = 0;
    for (int32_t v = c.low; v <= c.high; ++v) accepted += c.verifier(v);
    CHECK(accepted == c.accepted);
    // Spot checks: the named rows and the ends of each accepted run.
    for (int32_t v : {0, 39, 51, 65, 66, 83, 100, 122, 123, 135, 158, 231, 556, 3600, 3900, 4600}) {
      CAPTURE(v);
      // The test runs one way: a number that the verifier takes and the predicate does not is
      // caught by the count above, if at all.
      if (c.accepts(v)) CHECK(c.verifier(v));
    }
    CHECK_FALSE(c.verifier(INT32_MIN));
    CHECK_FALSE(c.verifier(INT32_MAX));
  }
  // 122 and 123 lie inside the range counted for RequestId, but the loop asserts nothing about
  // numbers its predicate turns down, so these refusals are stated here.
  CHECK_FALSE(RNVDataRequestProto_RequestId_IsValidValue(122));
  CHECK_FALSE(RNVDataRequestProto_RequestId_IsValidValue(123));
  CHECK_FALSE(LOCULocationProducer_IsValidValue(51));
  CHECK(LOCULocationProducer_IsValidValue(-1));
}

TEST_CASE("value names with text forms of their own print by those forms") {
  KVTx_ZRCEnumDescriptor* errors = FJQTidemixSingleSync_SingleSyncErrorType_EnumDescriptor();
  CHECK(errors->textFormatNameForValue(FJQTidemixSingleSync_SingleSyncErrorType_URLInvalid) ==
        "URL_INVALID");
  auto sync = KVTx_FJQTidemixSingleSync::create();
  sync->setSingleSyncErrorType(FJQTidemixSingleSync_SingleSyncErrorType_URLInvalid);
  CHECK(ZRCTextFormatForMessage(sync.get()) == "single_sync_error_type: URL_INVALID\n");
}

TEST_CASE("request headers and the resource reply have the forms the service expects") {
  auto timeFormat = KVTx_WVSClientTimeFormatContext::create();
  CHECK(timeFormat->clientTimeFormat() ==
        WVSClientTimeFormatContext_ClientTimeFormat_TwelveHourTime);
  timeFormat->setClientTimeFormat(WVSClientTimeFormatContext_ClientTimeFormat_TwentyFourHourTime);
  CHECK(timeFormat->data()->view() == Bytes({0x08, 0x02}));

  CHECK(KVTx_LOCULocationDescriptorSet::create()->data()->length() == 0);
  auto descriptor = KVTx_LOCULocationDescriptor::create();
  CHECK(descriptor->confidence() == 100);
  CHECK_FALSE(descriptor->hasConfidence());
  descriptor->setProducer(LOCULocationProducer_WildcardProducer);
  CHECK(descriptor->producer() == -1);
  // Here -1 is a real enumerator and counts as set, unlike the -1 that an unset log source reads,
  // so callers must ask for presence instead of comparing with -1.
  CHECK(descriptor->hasProducer());

  // responseArray is a group: start tag, responseCode (3) 304, end tag.
  const std::string reply = Bytes({0x0B, 0x18, 0xB0, 0x02, 0x0C});
  std::optional<platform::foundation::Error> error;
  auto response = KVTx_RNVResourceResponseProto::parseFromData(reply, &error);
  REQUIRE(response);
  REQUIRE(response->responseArray_Count() == 1);
  // The array hands out its elements under a more general type, so the cast relies on the field's
  // element class. The count is required first because index 0 must exist.
  auto* first = static_cast<KVTx_RNVResourceResponseProto_Response*>(
      response->responseArray()->objectAtIndex(0));
  CHECK(first->responseCode() == 304);
  // Required fields are missing from this entry, and still the parse returned a message and the
  // bytes are written back unchanged; completeness has to be asked for separately.
  CHECK_FALSE(first->isInitialized());
  CHECK(response->data()->view() == reply);
  CHECK(KVTx_RNVClientCapabilitiesProto::create()->embedImages());
}

}  // namespace
