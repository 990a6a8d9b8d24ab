/*
 * Checks the internal-log hook, the per-severity counters and the order that logging start-up
 * requires. Work that ends the process or initialises logging goes through the subprocess helpers,
 * and the parent judges it by exit state and error output. The counters belong to the whole
 * process, so the counting cases read them before and after and compare the difference.
 */
#include "base/fatal_message.h"
#include "base/logging.h"
#include "corelib/base/raw_logging.h"
#include "corelib/flags/parse.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/log/log.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <string>

namespace {

using KVTx_corex::LogSeverity;

TEST_CASE("internal logs below FATAL are dropped; a FATAL one is a fatal log message") {
  const auto quiet = kvt_testing::RunInChild([] {
    KVTX_INTERNAL_LOG(INFO, std::string("info"));
    KVTX_INTERNAL_LOG(WARNING, std::string("warning"));
    KVTX_INTERNAL_LOG(ERROR, std::string("error"));
  });
  CHECK(quiet.exited);
  CHECK(quiet.err == "");

  // Calling the hook directly lets the test choose the reported file and line.
  const auto fatal = kvt_testing::RunInChild([] {
    KVTx_Orbano3CorexInternalLog::Hook(LogSeverity::kFatal, "engine/tile_cache.cc", 321,
                                       "cache broken");
  });
  CHECK(fatal.Aborted());
  // The line names the reporting file and line, and the stack trace follows.
  CHECK(fatal.err.substr(0, 1) == "F");
  // The space before the name shows that the directory was cut off: engine/tile_cache.cc is
  // reported as tile_cache.cc.
  CHECK(fatal.err.find(" tile_cache.cc:321] cache broken\n*** Check failure stack trace: ***\n") !=
        std::string::npos);
}

TEST_CASE("the counting sink counts messages and bytes per severity") {
  KVTx_corex::LogSink* const counter = base_logging::logging_internal::CounterLogSink();
  const int64_t messages_before = base_logging::LoggedMessages(LogSeverity::kInfo);
  const int64_t bytes_before = base_logging::LoggedBytes(LogSeverity::kInfo);
  // Lines of 10, 20 and 30 bytes, newline included.
  for (const size_t length : {9, 19, 29}) {
    KVTx_corex::log_internal::LogMessage message("a.cc", 1, LogSeverity::kInfo);
    // Without a prefix the size is exact: 9 characters and the newline count as 10 bytes, so the
    // three messages add 10 + 20 + 30 = 60.
    message.NoPrefix().ToSinkOnly(counter) << std::string(length, 'x');
    message.Flush();
  }
  CHECK(base_logging::LoggedMessages(LogSeverity::kInfo) - messages_before == 3);
  CHECK(base_logging::LoggedBytes(LogSeverity::kInfo) - bytes_before == 60);

  // This message keeps its prefix, whose length is not fixed here, so its bytes are not compared.
  KVTx_corex::log_internal::LogMessage error("a.cc", 1, LogSeverity::kError);
  error.ToSinkOnly(counter) << "e";
  error.Flush();
  // Out-of-range severities read the ERROR and INFO counters.
  CHECK(base_logging::LoggedMessages(static_cast<LogSeverity>(7)) ==
        base_logging::LoggedMessages(LogSeverity::kError));
  CHECK(base_logging::LoggedMessages(LogSeverity::kError) >= 1);
  CHECK(base_logging::LoggedMessages(static_cast<LogSeverity>(-1)) ==
        base_logging::LoggedMessages(LogSeverity::kInfo));
}

// Start-up asks the parser which log flags the command line carried.
void ParseEmptyCommandLine() {
  static char program[] = "prog";
  char* argv[] = {program};
  KVTx_corex::ParseCommandLine(1, argv);
}

TEST_CASE("start-up registers the counting sink once, and only after flag parsing") {
  KVT_CHECK_DEATH(base_logging::Initialize(),
                  "RAW: Check logging_internal::LoggingFlagsParsed() failed: "
                  "base_logging::Initialize() must be called after flag parsing");

  const auto counted = kvt_testing::RunInChild([] {
    ParseEmptyCommandLine();
    base_logging::logging_internal::SetLoggingFlagsParsed();
    base_logging::Initialize();
    const int64_t before = base_logging::LoggedMessages(LogSeverity::kInfo);
    LOG(INFO) << "one";
    LOG(INFO) << "two";
    // A sink fed twice per message would count 4 here, an unregistered one 0; either way exit code
    // 3 carries the failure to the parent.
    if (base_logging::LoggedMessages(LogSeverity::kInfo) - before != 2) _exit(3);
  });
  CHECK(counted.exited);
  CHECK(counted.exit_code == 0);

  // Both preconditions are met here, so the first Initialize passes and the second one is what
  // dies.
  KVT_CHECK_DEATH(
      {
        ParseEmptyCommandLine();
        base_logging::logging_internal::SetLoggingFlagsParsed();
        base_logging::Initialize();
        base_logging::Initialize();
      },
      // Setting the log time zone a second time is the first thing that fails.
      "SetTimeZone() has already been called");
}

}  // namespace
