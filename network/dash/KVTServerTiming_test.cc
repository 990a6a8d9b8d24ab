/*
 * Checks the server-timing parser and its logging, the 12 or 24 hour time-format context and the
 * mapping from radio technology to cell network type. Most cases run a table of inputs through one
 * function, with CAPTURE naming the row that fails. The parser tests also capture the system log,
 * because skipped input must leave exactly the expected messages. The logging test uses a
 * recording logger in place of the real one.
 */
#include "network/dash/KVTCellNetworkType.h"
#include "network/dash/KVTClientTimeFormat.h"
#include "network/dash/KVTServerTiming.h"
#include "platform/coretelephony/network_info.h"
#include "platform/foundation/locale.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_time_format.schema.platform.h"
#include "sdk/logging/recording_analytics_logger.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_server_timing_test {

TEST_CASE("the front end's time is the first dur of the first hqet4t7 metric") {
  struct Case {
    const char* header;  // null: no header
    int32_t expected;
  };
  // Several rows end at -1 for different reasons. 99999999999 is clamped to 2147483647 and so is
  // treated like that limit itself, "abc" has no leading digits and gives 0, and "dur=" is caught
  // as an empty value. In "15ms" the digits stop at the m, which leaves 15.
  const Case cases[] = {
      {"hqet4t7;dur=12, hqet4t7;dur=3", 12},
      {"hqet4t7;DUR=\"7\"", 7},
      {"  cache;desc=hit, HQET4T7 ; dur = 41 ", 41},
      {"hqet4t7;dur=1;dur=2", 1},
      {"hqet4t7;dur=0", -1},
      {"hqet4t7;dur=2147483647", -1},
      {"hqet4t7;dur=99999999999", -1},
      {"hqet4t7;dur=-2147483648", -1},
      {"hqet4t7;dur=", -1},
      {"hqet4t7;dur=abc", -1},
      {"hqet4t7;dur=15ms", 15},
      {"other;dur=12", -1},
      {"hqet4t7", -1},
      {"", -1},
      {nullptr, -1},
  };
  // Opened before the loop so that it collects the messages of all rows, which are then compared
  // as one list.
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE((c.header ? c.header : "<none>"));
    // An unrelated header is always there, so the null row tests a missing key and not an empty
    // map.
    std::map<std::string, std::string> headers{{"content-type", "application/binary"}};
    if (c.header != nullptr) headers["server-timing"] = c.header;
    CHECK(KVTParseHQET4T7ServerTimeFromHTTPHeaderFields(headers) == c.expected);
  }
  // Only the empty header has a part without a name; it is logged and skipped.
  CHECK(log.messages() == std::vector<std::string>{"Invalid server-timing metric name: "});
  // The key is matched exactly, as the fetcher hands the headers over.
  CHECK(KVTParseHQET4T7ServerTimeFromHTTPHeaderFields({{"Server-Timing", "hqet4t7;dur=5"}}) == -1);
}

TEST_CASE("server-timing metrics keep the first value of each parameter and skip malformed parts") {
  using Metrics = KVTServerTimingMetrics;
  struct Case {
    const char* header;
    Metrics expected;
  };
  // In the last row the key of " =5" is empty after trimming, so it is dropped; Q becomes q, and
  // the spaces inside the quotes stay. In the fourth row the later name, second, replaces first
  // but keeps the parameter read in between.
  const Case cases[] = {
      {"m;a=1, m;a=2;b=3", {{"m", {{"a", "1"}, {"b", "3"}}}}},
      // Only a parameter: no name, so nothing.
      {"dur=3", {}},
      {"m;a=b=c;d=4", {{"m", {{"d", "4"}}}}},
      {"first;x=1;second", {{"second", {{"x", "1"}}}}},
      {"m; =5;Q=\" v \"", {{"m", {{"q", " v "}}}}},
  };
  // The empty key in the last row leaves no message, so the log holds two entries for the five
  // rows.
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.header);
    CHECK(KVTParseServerTimingMetricFromHTTPHeaderString(c.header) == c.expected);
  }
  // The malformed parts are logged as they are skipped.
  CHECK(log.messages() == std::vector<std::string>{
                              "Invalid server-timing metric name: dur=3",
                              "server-timing param is expected to have 2 parts. Actual: (a, b, c)",
                          });
}

TEST_CASE("the server time is logged under the request kind's counter, when it has one") {
  auto logger = std::make_shared<RecordingAnalyticsLogger>();
  const std::map<std::string, std::string> headers{{"server-timing", "hqet4t7;dur=12"}};
  // 39 (resources) has a kind name; 108 (tile batches) logs none.
  KVTLogServerTimingMetricsFromResponseHeadersForRequestID(logger.get(), headers, 39, nullptr);
  // No headers at all: the time is -1 and must still be logged.
  KVTLogServerTimingMetricsFromResponseHeadersForRequestID(logger.get(), {}, 39, nullptr);
  KVTLogServerTimingMetricsFromResponseHeadersForRequestID(logger.get(), headers, 108, nullptr);
  const auto entries = logger->entries();
  // Three calls but two entries, as the one for 108 stops before the logger.
  REQUIRE(entries.size() == 2);
  CHECK(entries[0].counterName == "RequestPerformanceServerTimeResource");
  CHECK(entries[0].bucket == 12);
  CHECK(entries[0].frequency == 1);
  CHECK(entries[1].bucket == -1);
}

TEST_CASE("the time-format context says 24 hours exactly for locales without an AM/PM marker") {
  struct Case {
    const char* locale;
    bool is24Hour;
  };
  // The two English locales differ, so the answer cannot come from the language alone.
  const Case cases[] = {
      {"en_US", false}, {"de_DE", true}, {"fr_FR", true}, {"ko_KR", false}, {"en_GB", true}};
  for (const Case& c : cases) {
    CAPTURE(c.locale);
    CHECK(KVTLocaleIs24HourTimeFormat(
              *platform::foundation::Locale::localeWithIdentifier(c.locale)) == c.is24Hour);
  }
  // Parses the produced bytes back, which checks the value as a reader of the header would see it.
  for (const bool is24Hour : {false, true}) {
    auto context = KVTx_WVSClientTimeFormatContext::parseFromData(
        KVTHTTPHeaderClientTimeFormatContextDataFor24Hour(is24Hour), nullptr);
    // The parser returns null for bytes it cannot read; REQUIRE stops before the pointer is used.
    REQUIRE(context != nullptr);
    CHECK(context->clientTimeFormat() ==
          (is24Hour ? WVSClientTimeFormatContext_ClientTimeFormat_TwentyFourHourTime
                    : WVSClientTimeFormatContext_ClientTimeFormat_TwelveHourTime));
  }
  // The header carries the field's bytes: tag 1, varint 2 ("CAI=" once encoded).
  CHECK(KVTHTTPHeaderClientTimeFormatContextDataFor24Hour(true) == std::string("\x08\x02", 2));
}

TEST_CASE("radio access technologies map to the client-properties cell network types") {
  namespace ct = platform::coretelephony;
  struct Case {
    std::string_view technology;
    int32_t type;
  };
  // The expected numbers are written out and not taken from named constants, so a change to the
  // mapping shows up here. The last two rows require 0 both for an empty technology and for an
  // unknown one.
  const Case cases[] = {{ct::kRadioAccessTechnologyEdge, 1},
                        {ct::kRadioAccessTechnologyGPRS, 2},
                        {ct::kRadioAccessTechnologyWCDMA, 3},
                        {ct::kRadioAccessTechnologyCDMA1x, 5},
                        {ct::kRadioAccessTechnologyHSDPA, 11},
                        {ct::kRadioAccessTechnologyLTE, 15},
                        {ct::kRadioAccessTechnologyNRNSA, 16},
                        {ct::kRadioAccessTechnologyNR, 17},
                        {"", 0},
                        {"RadioAccessTechnologyUnknown", 0}};
  for (const Case& c : cases) {
    CAPTURE(c.technology);
    CHECK(KVTCellNetworkTypeForRadioAccessTechnology(c.technology) == c.type);
  }
}

}  // namespace kvt_server_timing_test
