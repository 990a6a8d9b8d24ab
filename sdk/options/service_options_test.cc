/*
 * Exercises the shared instance and its reset, storage by key, and the filtering of option codes
 * together with its reports. Reports are checked by counting captured log messages that contain a
 * text, so each capture is created before the call under test. The first case works on the shared
 * instance; the others use local objects and leave it alone.
 */
#include "platform/oslog/system_log.h"
#include "sdk/options/KVTServiceOptions.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::foundation::Array;
using platform::foundation::Value;

namespace {

// How many captured messages contain `text`.
size_t Reported(const platform::oslog::ScopedCapture& capture, std::string_view text) {
  // Kept in a local so that both iterators below come from the same sequence.
  const auto messages = capture.messages();
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) {
    return m.find(text) != std::string::npos;
  }));
}

}  // namespace

TEST_CASE("fresh options: the Metal renderer, abnormal-termination reports, nothing else") {
  // The shared instance outlives a test case, so whatever ran earlier could have changed it.
  KVTServiceOptions::resetForTest();
  const auto options = KVTServiceOptions::sharedInstance();
  CHECK(options == KVTServiceOptions::sharedInstance());
  // Moves two settings off their defaults, so that the checks below can tell a fresh object from
  // the old one.
  options->setUseMetalRenderer(false);
  options->setAPIKey("key");
  KVTServiceOptions::resetForTest();
  const auto fresh = KVTServiceOptions::sharedInstance();
  // `options` still owns the old object, so the new one cannot have been given the same address by
  // chance.
  CHECK(fresh != options);
  CHECK(fresh->useMetalRenderer());
  CHECK(fresh->shouldUseMetalRenderer());
  CHECK(fresh->abnormalTerminationReportingEnabled());
  CHECK_FALSE(fresh->APIKey().has_value());
  CHECK_FALSE(fresh->paintFeatures().has_value());
  CHECK(fresh->authorizer() == nullptr);
  CHECK(fresh->servicesClass() == nullptr);
  CHECK(fresh->logger() == nullptr);
  CHECK(fresh->internalUsageAttributionIDs().empty());
}

TEST_CASE("options are stored as copies by key") {
  KVTServiceOptions options;
  Array list{Value(1)};
  options.setOption(Value(list), KVTServiceOptionKeyLocationManagerActivityType);
  list.push_back(Value(2));  // the stored copy does not change
  CHECK(options.optionForKey("LocationManagerActivityType") == Value(Array{Value(1)}));
  CHECK(options.optionForKey("other") == std::nullopt);
  // A stored null counts as present: the lookup gives a null value, not `nullopt` as for the
  // absent key above.
  options.setOption(Value(nullptr), "LocationManagerActivityType");
  CHECK(options.optionForKey("LocationManagerActivityType") == Value(nullptr));
}

TEST_CASE("API option codes: whole strings of 14 capitals or digits, at most ten") {
  struct Case {
    std::string code;
    bool valid;
  };
  // "ABCDEFGHIJKLM" with a line break is 14 characters long, so it passes the length test and is
  // refused for the break itself.
  const Case cases[] = {
      {"ABCDEFGHIJKLMN", true},     {"0123456789ABCD", true},   {"ABCDEFGHIJKLM", false},
      {"ABCDEFGHIJKLMNO", false},   {"abcdefghijklmn", false},  {"ABCDEFGHIJKLMN\nx", false},
      {"x\nABCDEFGHIJKLMN", false}, {"ABCDEFGHIJKLM\n", false}, {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.code);
    CHECK(KVTIsValidAPIOptionCode(c.code) == c.valid);
    // New options and a new capture for each row, so that the counts start from zero.
    KVTServiceOptions options;
    platform::oslog::ScopedCapture capture;
    options.setPaintFeatures(Value(Array{Value(c.code)}));
    CHECK(options.paintFeatures()->size() == (c.valid ? 1u : 0u));
    CHECK(Reported(capture, "Ignoring invalid API option: ") == (c.valid ? 0u : 1u));
  }

  KVTServiceOptions options;
  platform::oslog::ScopedCapture capture;
  Array codes;
  // Makes 13 valid codes ending in 10 to 22, with the number 7 in fourth place. The codes ending
  // in 10 to 19 fill the ten places, since the 7 is reported without using one; the code ending in
  // 20 then triggers the limit report, and the last two are not looked at.
  for (int i = 0; i < 13; ++i) {
    codes.push_back(Value("ABCDEFGHIJKL" + std::to_string(10 + i)));
    if (i == 2) codes.push_back(Value(int64_t{7}));  // not a string
  }
  options.setPaintFeatures(Value(codes));
  REQUIRE(options.paintFeatures()->size() == 10);
  CHECK(options.paintFeatures()->front() == "ABCDEFGHIJKL10");
  CHECK(options.paintFeatures()->back() == "ABCDEFGHIJKL19");
  CHECK(Reported(capture, "Ignoring invalid API option: 7.") == 1);
  CHECK(Reported(capture,
                 "Maximum number of API options exceeded. Only using the first 10 options.") == 1);

  // A valid code on its own is still not a list, so it is refused, and the ten codes stored before
  // give way to an empty list.
  options.setPaintFeatures(Value("ABCDEFGHIJKLMN"));
  CHECK(options.paintFeatures() == std::vector<std::string>{});
  CHECK(Reported(capture, "Ignoring API options that cannot be enumerated.") == 1);
}
