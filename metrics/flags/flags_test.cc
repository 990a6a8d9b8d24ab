/*
 * Checks the log stack's flags, its event sampling and the pseudonymous identifier. Flag values
 * come from a plain map behind the lookup, so a case can change them under one living flags
 * object, while the identifier is read from a real file under a temporary home. One helper builds
 * sampling rules from short rows. These are tried first with fractions that give the same answer
 * for any hash, then over many made-up devices, where the kept share and the repeatability are
 * checked.
 */
#include "metrics/flags/flagora.h"
#include "metrics/flags/log_stack_flags.h"
#include "metrics/flags/pseudonymous_id_store.h"
#include "metrics/ravelog/private_files.h"
#include "platform/foundation/file_manager.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

TEST_CASE("every flag of the log stack reads unset") {
  for (const char* name : {"batch_upload_v2", "enable_log_sampling_rules", "sample_all_log_sources",
                           "sampling_rules_for_log_source_42", ""}) {
    CHECK_FALSE(KVTx_FJQFlagora::valueForFlag(name).has_value());
  }
}

TEST_CASE("the pseudonymous identifier comes only from a well-formed file, never created") {
  kvt_testing::TempDirectory home;
  // The home must be set before the switch to the caches directory, since the path expected below
  // lies under this temporary home.
  platform::foundation::FileManager::setHomeDirectory(home.path());
  KVTx_FJQFlagora::useLocalCachesDirectory();
  const auto directory = KVTx_FJQFlagora::storeDirectory();
  CHECK(directory == home.path() / "Library" / "Caches" / "FJQFlagora");
  const auto file = directory / "pseudonymous_id";
  // One store object serves the whole case, so each rewrite of the file must show in the next
  // read; an answer cached from the first read would fail the later rows.
  auto store = KVTx_WVIPseudonymousIDStore::sharedInstance();

  CHECK_FALSE(store->readOnlyPseudonymousID().has_value());
  CHECK_FALSE(std::filesystem::exists(file));

  struct Case {
    std::string content;
    std::optional<std::string> id;
  };
  // The NUL row passes its length of 4 because a plain literal would end at the NUL and become the
  // valid identifier "ab". The 300-byte row exceeds the 256-byte limit, and the space in "two
  // words" (0x20) lies just below the lowest accepted byte, 0x21.
  const Case cases[] = {
      {"abc-123\n", "abc-123"},    {"abc-123", "abc-123"},
      {"\n", std::nullopt},        {std::string("ab\0c", 4), std::nullopt},
      {"two words", std::nullopt}, {std::string(300, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.content);
    REQUIRE(ravelog_files::WriteFileAtomically(file, c.content));
    CHECK(store->readOnlyPseudonymousID() == c.id);
  }
}

struct RuleRow {
  std::optional<int32_t> eventCode;
  int64_t numerator, denominator;
  std::string token;
};

// Keeps the rows' order, because the sampling check walks the rules in that order and the first
// deciding one wins.
ZRCRef<KVTx_WZRPLogSamplingRules> Rules(const std::vector<RuleRow>& rows) {
  auto rules = KVTx_WZRPLogSamplingRules::create();
  for (const RuleRow& row : rows) {
    auto rule = KVTx_WZRPLogSamplingRules_Rule::create();
    // An unset code makes the rule apply to every event, while a set 0 limits it to events of code
    // 0, so the field is written only when the row has a value.
    if (row.eventCode) rule->setEventCode(*row.eventCode);
    rule->setKeepNumerator(row.numerator);
    rule->setKeepDenominator(row.denominator);
    if (!row.token.empty()) rule->setCorrelationToken(row.token);
    rules->rulesArray()->addObject(ZRCMessageRef(rule));
  }
  return rules;
}

TEST_CASE("sampling rules keep or drop an event by the first rule that decides") {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    std::vector<RuleRow> rules;
    int32_t eventCode;
    std::optional<std::string> vendor;
    bool kept;
  };
  const std::string device = "8F3C2A10-5B7E-4D21-9C66-0A1B2C3D4E5F";
  // With 3 of 3 the remainder is at most 2, so that rule never drops and the following 0 of 1
  // decides: its remainder 0 is not below 0, so the event goes. With 5 of 4 or a zero denominator
  // the check returns at once and the second rule is not reached. With 1 of -4 the numerator is
  // the greater, which keeps; with -5 of -4 it is not, and its negative sign drops the event.
  const Case cases[] = {
      {"no rules", {}, 7, device, true},
      {"keep none", {{std::nullopt, 0, 5, ""}}, 7, device, false},
      {"keep none, without a vendor identifier", {{std::nullopt, 0, 5, ""}}, 7, std::nullopt, true},
      {"a zero denominator keeps and ends the check",
       {{std::nullopt, 0, 0, ""}, {std::nullopt, 0, 1, ""}}, 7, device, true},
      {"a numerator above the denominator keeps and ends the check",
       {{std::nullopt, 5, 4, ""}, {std::nullopt, 0, 1, ""}}, 7, device, true},
      {"keep all lets the later rules decide",
       {{std::nullopt, 3, 3, ""}, {std::nullopt, 0, 1, ""}}, 7, device, false},
      {"keep all alone", {{std::nullopt, 3, 3, ""}}, 7, device, true},
      {"a negative numerator drops", {{std::nullopt, -1, 4, ""}}, 7, device, false},
      {"a negative denominator under a greater numerator keeps", {{std::nullopt, 1, -4, ""}}, 7,
       device, true},
      {"both negative, numerator not greater, drops", {{std::nullopt, -5, -4, ""}}, 7, device,
       false},
      {"the most negative denominator", {{std::nullopt, kMin, kMin, ""}}, 7, device, false},
      {"a rule of the event's code applies", {{7, 0, 1, ""}}, 7, device, false},
      {"a rule of another code does not", {{7, 0, 1, ""}}, 8, device, true},
      {"a rule of code 0 applies only to code 0", {{0, 0, 1, ""}}, 8, device, true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    CHECK(SamplingRulesKeepEvent(*Rules(c.rules), c.eventCode, c.vendor) == c.kept);
  }
}

TEST_CASE("sampling by fingerprint is stable per device, keeps the stated share and follows the "
          "correlation token") {
  const auto quarter = Rules({{std::nullopt, 1, 4, ""}});
  const auto halfWithToken = Rules({{std::nullopt, 1, 2, "x"}});
  const auto halfWithOther = Rules({{std::nullopt, 1, 2, "y"}});
  const auto halfWithout = Rules({{std::nullopt, 1, 2, ""}});
  constexpr int kDevices = 2000;
  int kept = 0;
  bool tokensDiffer = false;
  // The device names are fixed strings, so every run hashes the same keys and gets the same count.
  // About 500 of the 2000 should be kept, and the bounds below accept 401 to 599.
  for (int i = 0; i < kDevices; ++i) {
    const std::string device = "device-" + std::to_string(i);
    const bool keep = SamplingRulesKeepEvent(*quarter, 1, device);
    // The same device always gets the same answer.
    CHECK(SamplingRulesKeepEvent(*quarter, 1, device) == keep);
    kept += keep;
    // The token is appended to the identifier before hashing.
    CHECK(SamplingRulesKeepEvent(*halfWithToken, 1, device) ==
          SamplingRulesKeepEvent(*halfWithout, 1, device + "x"));
    // At 1 of 2 two tokens may well agree on a single device, so differences are gathered over the
    // whole loop and one is enough.
    tokensDiffer |= SamplingRulesKeepEvent(*halfWithToken, 1, device) !=
                    SamplingRulesKeepEvent(*halfWithOther, 1, device);
  }
  // A quarter, give or take five standard deviations (about 1% each here).
  CHECK(kept > kDevices * 20 / 100);
  CHECK(kept < kDevices * 30 / 100);
  CHECK(tokensDiffer);
}

TEST_CASE("the log stack's flags read Boolean values, the server token and the sampling rules") {
  // Read through, so that the values can change under the flags.
  std::map<std::string, std::string> values;
  // The lambda holds the map by reference, so a write below shows at the next call. The name is
  // copied into a std::string because this map's find does not take a string_view.
  const LogStackFlags flags([&](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  });
  CHECK_FALSE(flags.batchUpload());
  CHECK_FALSE(flags.serverToken());
  CHECK_FALSE(flags.sampleAllLogSources());
  CHECK_FALSE(flags.samplingRules(42));
  for (const auto& [value, on] : {std::pair{"true", true}, {"1", true}, {"false", false},
                                  {"0", false}, {"yes", false}, {"", false}, {"TRUE", false}}) {
    CAPTURE(std::string(value));
    values["batch_upload_v2"] = value;
    values["sample_all_log_sources"] = value;
    CHECK(flags.batchUpload() == on);
    CHECK(flags.sampleAllLogSources() == on);
  }
  values["server_token"] = "";
  // A token that is set but empty must read the same as an unset one.
  CHECK_FALSE(flags.serverToken());
  values["server_token"] = "secret";
  CHECK(flags.serverToken() == "secret");
  // Rules count only while their switch is on.
  values["sampling_rules_for_log_source_42"] = "rules";
  CHECK_FALSE(flags.samplingRules(42));
  values["enable_log_sampling_rules"] = "true";
  CHECK(flags.samplingRules(42) == "rules");
  // The switch is on by now, but nothing is stored under the name for source 43, so the lookup
  // itself gives none.
  CHECK_FALSE(flags.samplingRules(43));
  // The number is printed with its sign, so a negative source still gets a name of its own.
  CHECK(LogStackFlags::SamplingRulesFlagName(-1) == "sampling_rules_for_log_source_-1");
  // The flag store's flags are all unset.
  CHECK_FALSE(LogStackFlags::flagStore()->batchUpload());
  CHECK_FALSE(LogStackFlags::flagStore()->serverToken());
}

}  // namespace
