#include "metrics/logging/visual_element_descriptors.h"

#include "corelib/strings/escaping.h"
#include "platform/oslog/system_log.h"
#include "schemas/logging_flags/click_tracking_cgi.schema.platform.h"
#include "schemas/logging_flags/eventid.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_metrics_visual_element_descriptors_test {
namespace {

std::string Bytes(const KVTx_LOGClickTrackingCGI& record) {
  return std::string(record.data()->view());
}

ZRCRef<KVTx_EIDEventIdMessage> EventId(int64_t timeUsec, uint32_t serverIp, uint32_t processId) {
  ZRCRef<KVTx_EIDEventIdMessage> id = KVTx_EIDEventIdMessage::create();
  id->setTimeUsec(timeUsec);
  id->setServerIp(serverIp);
  id->setProcessId(processId);
  return id;
}

TEST_CASE("descriptors lead with their form and carry the record in web-safe base64") {
  ZRCRef<KVTx_LOGClickTrackingCGI> record = KVTx_LOGClickTrackingCGI::create();
  record->setVeType(12345);
  record->setVeIndex(-3);  // ten varint bytes: padding and the web-safe alphabet both show
  const std::string bytes = Bytes(*record);

  std::string unpadded;
  std::string padded;
  KVTx_corex::WebSafeBase64Escape(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &unpadded, false);
  KVTx_corex::WebSafeBase64Escape(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), &padded, true);
  REQUIRE(padded != unpadded);
  CHECK(KVTEncodeVED(record.get()) == "0" + unpadded);
  CHECK(KVTEncodeVED(nullptr) == "0");
  CHECK(KVTOffroadVed(-3, 12345) == "0" + padded);

  record->veOffsetIdentifier()->setOffset(4);
  CHECK(KVTEncodeVED(record.get()).front() == '2');

  ZRCRef<KVTx_LOGClickTrackingCGI> made = KVTDecodeVED(KVTMakeVED(77));
  REQUIRE(made);
  CHECK(made->veType() == 77);
  CHECK_FALSE(made->hasVeIndex());

  SUBCASE("a local element's record has page start 0 and its linker unless -1") {
    ZRCRef<KVTx_LOGClickTrackingCGI> local = KVTDecodeVED(KVTLocalVed(2, 5, 99, 7));
    REQUIRE(local);
    CHECK(local->hasPageStart());
    CHECK(local->pageStart() == 0);
    CHECK(local->elementIndex() == 2);
    CHECK(local->veIndex() == 5);
    CHECK(local->veType() == 99);
    CHECK(local->kembrelSeLinker() == 7);
    ZRCRef<KVTx_LOGClickTrackingCGI> unlinked = KVTDecodeVED(KVTLocalVed(2, 5, 99, -1));
    REQUIRE(unlinked);
    CHECK_FALSE(unlinked->hasKembrelSeLinker());
    CHECK(KVTLocalVed(2, 5, 99, 7).front() == '0');
  }
}

TEST_CASE("descriptors decode from base64 and key-value forms, and refuse the rest") {
  ZRCRef<KVTx_LOGClickTrackingCGI> pairs = KVTDecodeVED("1e:4,i:-2,r:3,s:10,t:555,y:6,q:9");
  REQUIRE(pairs);
  CHECK(pairs->elementIndex() == 4);
  CHECK(pairs->veIndex() == -2);
  CHECK(pairs->resultIndex() == 3);
  CHECK(pairs->pageStart() == 10);
  CHECK(pairs->veType() == 555);
  CHECK(pairs->kembrelSeLinker() == 6);

  const struct {
    const char* token;
    const char* why;
  } kRefused[] = {
      {"", "empty"},
      {"1", "no pair"},
      {"1e:", "a pair of two characters"},
      {"1e4,i:2", "no colon second"},
      {"1e:4,", "an empty last pair"},
      {"1e:x", "a value that is no number"},
      {"1e:99999999999", "a value past 32 bits"},
      {"0***", "text that is not base64"},
      {"0_w", "bytes that are no record"},
  };
  for (const auto& refused : kRefused) {
    CAPTURE(refused.why);
    CHECK_FALSE(KVTDecodeVED(refused.token));
  }

  platform::oslog::ScopedCapture capture;
  CHECK_FALSE(KVTDecodeVED("9abc"));
  REQUIRE_MESSAGE(capture.messages().size() == 1, capture.messages());
  CHECK_MESSAGE(capture.messages()[0] == "Unknown leading character attempting to parse VED 9abc",
                capture.messages());
}

TEST_CASE("event identifiers round-trip through their compact text") {
  const struct {
    int64_t timeUsec;
    uint32_t serverIp;
    uint32_t processId;
  } kIds[] = {
      {1767123456789012, 0x0A01020Bu, 4242},
      {0, 0x0A000000u, 0},
      {999999, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {4000000000000000, 0x09000000u, 1},  // an address below 10.0.0.0 wraps and comes back
  };
  for (const auto& id : kIds) {
    CAPTURE(id.timeUsec);
    const std::string text = KVTEncodeEventIDMessage(*EventId(id.timeUsec, id.serverIp, id.processId));
    CHECK(text.find('=') == std::string::npos);
    ZRCRef<KVTx_EIDEventIdMessage> back = KVTDecodeEventIdMessage(text);
    REQUIRE(back);
    CHECK(back->timeUsec() == id.timeUsec);
    CHECK(back->serverIp() == id.serverIp);
    CHECK(back->processId() == id.processId);
  }
  // The text is not the wire form: 4 bytes of seconds, then three varints without tags.
  std::string bytes;
  REQUIRE(KVTx_corex::WebSafeBase64Unescape(KVTEncodeEventIDMessage(*EventId(2000001, 0x0A000005, 3)),
                                            &bytes));
  CHECK(bytes == std::string("\x02\x00\x00\x00\x01\x05\x03", 7));

  const std::string good = KVTEncodeEventIDMessage(*EventId(5, 0x0A000001, 2));
  CHECK_FALSE(KVTDecodeEventIdMessage(""));
  CHECK_FALSE(KVTDecodeEventIdMessage(good + ":"));
  CHECK_FALSE(KVTDecodeEventIdMessage(good + "AA"));  // bytes left over
  CHECK_FALSE(KVTDecodeEventIdMessage("AAAA"));       // the varints missing
}

TEST_CASE("client event identifiers are base and counter around a colon") {
  ZRCRef<KVTx_EIDClientEventIdMessage> id = KVTx_EIDClientEventIdMessage::create();
  id->setClientCounter(-17);
  CHECK(KVTEncodeClientEventIdMessage(*id) == ":-17");
  id->setBase(EventId(3000000, 0x0A000009, 12));
  const std::string text = KVTEncodeClientEventIdMessage(*id);
  CHECK(text == KVTEncodeEventIDMessage(*id->base()) + ":-17");

  ZRCRef<KVTx_EIDClientEventIdMessage> back = KVTDecodeClientEventIdMessage(text);
  REQUIRE(back);
  REQUIRE(back->hasBase());
  CHECK(back->base()->timeUsec() == 3000000);
  CHECK(back->clientCounter() == -17);

  ZRCRef<KVTx_EIDClientEventIdMessage> counter_only = KVTDecodeClientEventIdMessage(":8");
  REQUIRE(counter_only);
  CHECK_FALSE(counter_only->hasBase());
  CHECK(counter_only->clientCounter() == 8);
  ZRCRef<KVTx_EIDClientEventIdMessage> base_only =
      KVTDecodeClientEventIdMessage(KVTEncodeEventIDMessage(*id->base()));
  REQUIRE(base_only);
  CHECK_FALSE(base_only->hasClientCounter());

  for (const char* refused : {"", "a:b:c", "***:1", ":12x", ":99999999999999999999"}) {
    CAPTURE(refused);
    CHECK_FALSE(KVTDecodeClientEventIdMessage(refused));
  }
}

}  // namespace
}  // namespace kvt_metrics_visual_element_descriptors_test
