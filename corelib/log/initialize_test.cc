/*
 * Initialises logging in child processes only, since it works once per process and would change
 * logging for the other tests.
 */
#include "corelib/log/globals.h"
#include "corelib/log/initialize.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>

namespace KVTx_corex {
namespace {

TEST_CASE("initialising logging sets the log time zone once and marks logging initialised") {
  const auto child = kvt_testing::RunInChild([] {
    std::printf("before: %d %d\n", log_internal::IsInitialized(),
                log_internal::TimeZone() != nullptr);
    // A fixed zone keeps the printed name independent of the machine's local time zone.
    InitializeLog(UTCTimeZone());
    std::printf("after: %d %s\n", log_internal::IsInitialized(),
                log_internal::TimeZone()->name().c_str());
  });
  CHECK(child.exited);
  CHECK(child.out == "before: 0 0\nafter: 1 UTC\n");

  KVT_CHECK_DEATH(
      {
        InitializeLog();
        InitializeLog();
      },
      "SetTimeZone() has already been called");
}

}  // namespace
}  // namespace KVTx_corex
