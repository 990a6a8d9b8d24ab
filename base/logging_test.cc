#include "base/logging.h"
#include "corelib/base/raw_logging.h"
#include "corelib/log/internal/log_message.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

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

  const auto fatal = kvt_testing::RunInChild([] {
    KVTx_Orbano3CorexInternalLog::Hook(LogSeverity::kFatal, "engine/tile_cache.cc", 321,
                                       "cache broken");
  });
  CHECK(fatal.Aborted());
  // The line names the reporting file and line, and the stack trace follows.
  CHECK(fatal.err.substr(0, 1) == "F");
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
    message.NoPrefix().ToSinkOnly(counter) << std::string(length, 'x');
    message.Flush();
  }
  CHECK(base_logging::LoggedMessages(LogSeverity::kInfo) - messages_before == 3);
  CHECK(base_logging::LoggedBytes(LogSeverity::kInfo) - bytes_before == 60);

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

}  // namespace
