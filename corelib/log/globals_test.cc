/*
 * Checks that the logging settings come back from their getters and, for those the flags mirror,
 * reach the flags. The settings are shared by the whole test program, so cases that change them in
 * this process put them back. Settings that can be made only once are tried in child processes,
 * where they end with the child.
 */
#include "corelib/log/flags.h"
#include "corelib/log/globals.h"
#include "corelib/time/time_zone.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace KVTx_corex {
namespace {

// Has to stay at 0: a call would mean that the second listener had replaced the first.
std::atomic<int> listener_calls{0};
void CountingListener() {
  listener_calls.fetch_add(1);
}

TEST_CASE("notifying setters call the listener, raw setters do not") {
  // The log flags installed their listener when the program loaded, and it stays: this one is
  // refused. That listener copies the settings back into the flags.
  log_internal::SetLoggingGlobalsListener(&CountingListener);

  SetMinLogLevel(LogSeverityAtLeast::kWarning);
  CHECK(MinLogLevel() == LogSeverityAtLeast::kWarning);
  // The flags hold severities as numbers: 1 for WARNING here, 2 for ERROR below.
  CHECK(GetFlag(FLAGS_minloglevel) == 1);
  SetLogBufferingLevel(LogSeverityAtMost::kError);
  CHECK(LogBufferingLevel() == LogSeverityAtMost::kError);
  CHECK(GetFlag(FLAGS_logbuflevel) == 2);
  EnableLogPrefix(false);
  CHECK_FALSE(ShouldPrependLogPrefix());
  CHECK_FALSE(GetFlag(FLAGS_log_prefix));
  // Takes the inline LogSeverity overload, which casts and forwards to the notifying setter.
  SetStderrThreshold(LogSeverity::kFatal);
  CHECK(StderrThreshold() == LogSeverityAtLeast::kFatal);

  log_internal::RawSetMinLogLevel(LogSeverityAtLeast::kInfo);
  log_internal::RawSetLogBufferingLevel(LogSeverityAtMost::kInfo);
  log_internal::RawEnableLogPrefix(true);
  log_internal::RawSetStderrThreshold(LogSeverityAtLeast::kError);
  CHECK(MinLogLevel() == LogSeverityAtLeast::kInfo);
  CHECK(ShouldPrependLogPrefix());
  // The setting is INFO (0) by now, but the flag keeps 1 from the last notifying call. This gap
  // shows that the raw setters bypass the listener.
  CHECK(GetFlag(FLAGS_minloglevel) == 1);
  CHECK_FALSE(GetFlag(FLAGS_log_prefix));

  {
    // The scope saves the setting, not the lagging flag. The flag therefore goes from 1 to 2 here
    // and to 0 at the end of the scope, as the destructors notify as well.
    ScopedMinLogLevel scoped_min(LogSeverityAtLeast::kError);
    ScopedStderrThreshold scoped_threshold(LogSeverityAtLeast::kInfinity);
    CHECK(MinLogLevel() == LogSeverityAtLeast::kError);
    CHECK(GetFlag(FLAGS_minloglevel) == 2);
    CHECK(StderrThreshold() == LogSeverityAtLeast::kInfinity);
  }
  CHECK(MinLogLevel() == LogSeverityAtLeast::kInfo);
  CHECK(GetFlag(FLAGS_minloglevel) == 0);
  CHECK(StderrThreshold() == LogSeverityAtLeast::kError);
  CHECK(listener_calls.load() == 0);

  // The raw setters already stored these values; setting them again through the notifying setters
  // lets the listener carry them to the flags.
  EnableLogPrefix(true);
  SetLogBufferingLevel(LogSeverityAtMost::kInfo);
}

TEST_CASE("a backtrace location matches only its own file and line") {
  CHECK_FALSE(log_internal::ShouldLogBacktraceAt("map.cc", 12));
  SetLogBacktraceLocation("map.cc", 12);
  CHECK(log_internal::ShouldLogBacktraceAt("map.cc", 12));
  // This check and the next change one half of the location each, so neither line nor file alone
  // is enough to match.
  CHECK_FALSE(log_internal::ShouldLogBacktraceAt("map.cc", 13));
  CHECK_FALSE(log_internal::ShouldLogBacktraceAt("map.h", 12));
  ClearLogBacktraceLocation();
  CHECK_FALSE(log_internal::ShouldLogBacktraceAt("map.cc", 12));
}

TEST_CASE("the fatal-path settings keep their values") {
  CHECK(log_internal::ShouldSymbolizeLogStackTrace());
  log_internal::EnableSymbolizeLogStackTrace(false);
  CHECK_FALSE(log_internal::ShouldSymbolizeLogStackTrace());
  log_internal::EnableSymbolizeLogStackTrace(true);

  // Saved so that the case restores whatever limit was in force.
  const int frames = log_internal::MaxFramesInLogStackTrace();
  log_internal::SetMaxFramesInLogStackTrace(128);
  CHECK(log_internal::MaxFramesInLogStackTrace() == 128);
  log_internal::SetMaxFramesInLogStackTrace(frames);

  CHECK(log_internal::ExitOnDFatal());
  // Each call returns the value before it: false first, then true, which leaves suppression off
  // again.
  CHECK_FALSE(log_internal::SetSuppressSigabortTrace(true));
  CHECK(log_internal::SetSuppressSigabortTrace(false));
  CHECK_FALSE(log_internal::SuppressSigabortTrace());
}

TEST_CASE("the time zone and the native tag are set once; a second setting is fatal") {
  // Distinct exit codes tell which step failed: 2 for a zone set too early, 3 for one that was not
  // kept. _Exit skips exit handlers and destructors.
  const auto child = kvt_testing::RunInChild([] {
    if (log_internal::TimeZone() != nullptr) std::_Exit(2);
    log_internal::SetTimeZone(UTCTimeZone());
    if (log_internal::TimeZone() == nullptr) std::_Exit(3);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  // The first call succeeds, as it starts from an unset zone; the second one has to end the child.
  KVT_CHECK_DEATH(
      {
        log_internal::SetTimeZone(UTCTimeZone());
        log_internal::SetTimeZone(UTCTimeZone());
      },
      "corex::log_internal::SetTimeZone() has already been called");

  const auto tagged = kvt_testing::RunInChild([] {
    SetMobixNativeTag("kit");
    if (std::string(log_internal::GetMobixNativeTag()) != "kit") std::_Exit(3);
  });
  CHECK(tagged.exited);
  CHECK(tagged.exit_code == 0);
  // The child changed only its own copy of the process memory, so the tag here is still the
  // default.
  CHECK(std::string(log_internal::GetMobixNativeTag()) == "native");
  KVT_CHECK_DEATH(SetMobixNativeTag(nullptr), "Check tag failed: tag must be non-null.");
  KVT_CHECK_DEATH(
      {
        SetMobixNativeTag("a");
        SetMobixNativeTag("b");
      },
      "SetMobixNativeTag() must only be called once per process!");
}

}  // namespace
}  // namespace KVTx_corex
