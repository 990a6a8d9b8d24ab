/*
 * Answers process-wide questions from function-local statics, whose initialisers run once even
 * when threads race to the first call. The combined test check reads an atomic override first and
 * falls back to the three cached flags. An override leaves those flags alone, so clearing it
 * brings their answer back. The logging check and the locale string keep no state and work from
 * their arguments.
 */
#include "ui/kits/viewkit/shared_helpers.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/string_values.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/device.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

// The symbol the test harness exports: "XCTestProbe", operation "isTesting".
constexpr char kUnitTestProbe[] = "XCTestProbe_isTesting";
constexpr char kTestEnvironmentVariable[] = "ZJCS_IS_TEST_ENVIRONMENT";
constexpr char kTeabrewTestKey[] = "IsRunningTeabrewTest";

}  // namespace

bool KVTx_ZJCSIsTestbedEnvironment() {
  static const bool testbed = [] {
    const char* value = std::getenv(kTestEnvironmentVariable);
    return value != nullptr && platform::foundation::StringBoolValue(value);
  }();
  return testbed;
}

bool ZJCSIsUnitTesting() {
  static const bool unit_testing = [] {
    using Probe = bool (*)();
    // RTLD_DEFAULT searches the executable and the libraries loaded so far, so a harness loaded
    // after the first call goes unnoticed: the cached false stands.
    auto probe = reinterpret_cast<Probe>(::dlsym(RTLD_DEFAULT, kUnitTestProbe));
    return probe != nullptr && probe();
  }();
  return unit_testing;
}

bool ZJCSIsTeabrewTesting() {
  static const bool teabrew = [] {
    return platform::foundation::UserDefaults::standardUserDefaults()->boolForKey(kTeabrewTestKey);
  }();
  return teabrew;
}

namespace {
// -1: no override; 0 or 1: the answer.
std::atomic<int> g_is_testing_override{-1};
}  // namespace

void KVTx_ZJCSSetIsTestingOverrideForTesting(std::optional<bool> value) {
  g_is_testing_override.store(value.has_value() ? (*value ? 1 : 0) : -1);
}

bool KVTx_ZJCSIsTesting() {
  // One load feeds both tests below, so a concurrent change cannot mix two override values in one
  // answer.
  const int override_value = g_is_testing_override.load();
  if (override_value >= 0) return override_value == 1;
  return KVTx_ZJCSIsTestbedEnvironment() || ZJCSIsUnitTesting() || ZJCSIsTeabrewTesting();
}

bool KVTx_ZJCSIsTypeValidForLogging(uint32_t type) {
  return type != 0 && type != 0xFFFFFFFFu;
}

bool KVTx_ZJCSIsiPadIdiom() {
  static const platform::uikit::UserInterfaceIdiom idiom =
      platform::uikit::Device::currentDevice().userInterfaceIdiom();
  return idiom == platform::uikit::UserInterfaceIdiom::kPad;
}

std::string ZJCSTandrelLocaleString(const platform::foundation::Locale& locale,
                                    const platform::foundation::Bundle& bundle) {
  const std::vector<std::string> localizations = bundle.preferredLocalizations();
  const std::string first = localizations.empty() ? "en" : localizations.front();
  // Without "_", find gives npos and substr keeps the whole string. With country "BR", "pt_PT"
  // becomes "pt_BR" and "nb" becomes "no_BR"; "zh_Hans" is returned as it is, with no country
  // added.
  std::string language = first.substr(0, first.find('_'));
  if (language == "zh") return first;
  if (language == "nb") language = "no";
  const std::optional<std::string> country = locale.countryCode();
  return country.has_value() && !country->empty() ? language + "_" + *country : language;
}
