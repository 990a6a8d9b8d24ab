#include "platform/foundation/user_defaults.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The harness probe this test executable exports; it answers what the child sets and counts
// how often it was asked.
bool probe_answer = false;
int probe_calls = 0;

}  // namespace

extern "C" __attribute__((visibility("default"), used)) bool XCTestProbe_isTesting() {
  ++probe_calls;
  return probe_answer;
}

namespace {

struct Case {
  const char* environment;  // null: unset
  bool probe;
  bool user_default;
  bool testing;
  int probe_calls;
};

TEST_CASE("the test environment is found by variable, then probe, then user default") {
  const Case cases[] = {
      {"YES", true, false, true, 0},     {"1", false, false, true, 0},
      {"NO", true, false, true, 1},      {"0", false, true, true, 1},
      {nullptr, false, false, false, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.environment ? c.environment : "(unset)");
    kvt_testing::TempDirectory defaults;
    // Each case in a fresh process: the flags are computed once per process.
    const auto child = kvt_testing::RunInChild([&] {
      if (c.environment != nullptr) {
        ::setenv("ZJCS_IS_TEST_ENVIRONMENT", c.environment, 1);
      } else {
        ::unsetenv("ZJCS_IS_TEST_ENVIRONMENT");
      }
      probe_answer = c.probe;
      platform::foundation::UserDefaults::setDirectory(defaults.path());
      platform::foundation::UserDefaults::standardUserDefaults()->setBool(c.user_default,
                                                                          "IsRunningTeabrewTest");
      bool ok = KVTx_ZJCSIsTesting() == c.testing && probe_calls == c.probe_calls;
      // Later changes do not change the answer.
      ::setenv("ZJCS_IS_TEST_ENVIRONMENT", c.testing ? "NO" : "YES", 1);
      probe_answer = !c.probe;
      ok = ok && KVTx_ZJCSIsTesting() == c.testing && probe_calls == c.probe_calls;
      std::exit(ok ? 0 : 1);
    });
    CHECK(child.exited);
    CHECK(child.exit_code == 0);
  }
}

TEST_CASE("logging types are valid except 0 and all ones") {
  CHECK(!KVTx_ZJCSIsTypeValidForLogging(0));
  CHECK(!KVTx_ZJCSIsTypeValidForLogging(0xFFFFFFFF));
  CHECK(KVTx_ZJCSIsTypeValidForLogging(1));
  CHECK(KVTx_ZJCSIsTypeValidForLogging(0xFFFFFFFE));
}

}  // namespace
