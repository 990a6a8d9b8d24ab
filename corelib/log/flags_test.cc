/*
 * Tests how flag defaults follow the environment and how flags and settings update each other.
 * Defaults are fixed once per process, so DefaultsWith starts this same program again with chosen
 * variables and reads the line printed by the report case. Changes at run time are tried in child
 * processes, which keeps altered settings away from other tests. Their exit code names the step
 * that failed, and 0 means that every step held.
 */
#include "corelib/log/flags.h"
#include "corelib/log/globals.h"
#include "corelib/log/internal/vlog_config.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

// The flag defaults come from the environment once per process, so each setting is tried in
// a fresh run of this test program. The run prints what the flags hold at start.
constexpr char kChildMarker[] = "KVT_LOG_FLAGS_DEFAULTS_CHILD";

// In an ordinary run the marker is unset and this case does nothing; it prints only in the runs
// started by DefaultsWith.
TEST_CASE("log flag defaults report") {
  if (std::getenv(kChildMarker) == nullptr) return;
  std::cout << "logtostderr=" << GetFlag(FLAGS_logtostderr)
            << " alsologtostderr=" << GetFlag(FLAGS_alsologtostderr)
            << " stderrthreshold=" << GetFlag(FLAGS_stderrthreshold)
            << " threshold=" << static_cast<int>(StderrThreshold())
            << " files=" << base_logging::LogToFiles() << "\n";
}

std::string DefaultsWith(const std::vector<std::string>& env) {
  char self[4096];
  // readlink adds no terminator, so one byte is held back for the one written below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  REQUIRE(n > 0);
  self[n] = '\0';
  std::vector<std::string> full_env = env;
  full_env.push_back(std::string(kChildMarker) + "=1");
  // The filter must match the name of the report case exactly, or the new run prints no report.
  const auto run = kvt_testing::RunProgram({self, "-tc=log flag defaults report", "-nv"}, full_env);
  // The first match is the start of the report, since "alsologtostderr=" contains the same text
  // but comes later. The cut at the newline drops whatever the test framework prints after it.
  const size_t at = run.out.find("logtostderr=");
  // A malformed variable ends the run: its report is what it wrote to standard error.
  if (at == std::string::npos) return run.err;
  return run.out.substr(at, run.out.find('\n', at) - at);
}

TEST_CASE("the log flags take their defaults from the environment") {
  CHECK(DefaultsWith({}) ==
        "logtostderr=1 alsologtostderr=1 stderrthreshold=0 threshold=0 files=0");
  // With both switches off and no threshold variable, the threshold falls back to ERROR, which is
  // 2, and log files come on.
  CHECK(DefaultsWith({"ORBANO_LOGTOSTDERR=false", "ORBANO_ALSOLOGTOSTDERR=no"}) ==
        "logtostderr=0 alsologtostderr=0 stderrthreshold=2 threshold=2 files=1");
  CHECK(DefaultsWith({"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=f",
                      "ORBANO_STDERRTHRESHOLD=warning"}) ==
        "logtostderr=0 alsologtostderr=0 stderrthreshold=1 threshold=1 files=1");
  // logtostderr keeps its default of true, so the threshold is 0 in spite of the 3 in the
  // environment, and files stay off.
  CHECK(DefaultsWith({"ORBANO_ALSOLOGTOSTDERR=false", "ORBANO_STDERRTHRESHOLD=3"}) ==
        "logtostderr=1 alsologtostderr=0 stderrthreshold=0 threshold=0 files=0");
  const std::string bad_bool = DefaultsWith({"ORBANO_LOGTOSTDERR=maybe"});
  CHECK(bad_bool.find("Check corex::ParseFlag(val, &dflt, &err) failed: ") != std::string::npos);
  // Both switches have to be off here, or the threshold variable would not be read and "loud"
  // would raise no error.
  const std::string bad_threshold = DefaultsWith(
      {"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=0", "ORBANO_STDERRTHRESHOLD=loud"});
  CHECK(bad_threshold.find("Check corex::ParseFlag(env, &value, &err) failed: Invalid "
                           "ORBANO_STDERRTHRESHOLD value: only integers, corex::LogSeverity "
                           "enumerators, and DFATAL are accepted") != std::string::npos);
}

TEST_CASE("flag changes reach the log settings, and setting changes reach the flags") {
  const auto child = kvt_testing::RunInChild([] {
    // The child inherits whatever settings earlier tests left; start from the flag's own
    // effect on the threshold.
    SetFlag(&FLAGS_alsologtostderr, true);
    SetFlag(&FLAGS_minloglevel, 2);
    if (MinLogLevel() != LogSeverityAtLeast::kError) std::_Exit(10);
    SetFlag(&FLAGS_log_prefix, false);
    if (ShouldPrependLogPrefix()) std::_Exit(11);
    SetFlag(&FLAGS_v, 3);
    SetFlag(&FLAGS_vmodule, std::string("tile_*=5"));
    // The pattern matches the file name without its directory and extension; b.cc matches nothing
    // and gets the global level 3.
    if (log_internal::VLogLevel("a/tile_cache.cc") != 5 || log_internal::VLogLevel("b.cc") != 3) {
      std::_Exit(12);
    }
    // The notifying setters write back into minloglevel, logbuflevel and log_prefix.
    SetMinLogLevel(LogSeverityAtLeast::kWarning);
    EnableLogPrefix(true);
    SetLogBufferingLevel(LogSeverityAtMost::kError);
    // Warning is 1 and error is 2. The prefix flag was set to false above, so a true value here
    // must have come from the setter.
    if (GetFlag(FLAGS_minloglevel) != 1 || !GetFlag(FLAGS_log_prefix) ||
        GetFlag(FLAGS_logbuflevel) != 2) {
      std::_Exit(13);
    }
    // logtostderr off leaves the threshold to alsologtostderr, which is still on.
    SetFlag(&FLAGS_logtostderr, false);
    // Turning logtostderr off still brings log files on, even though the threshold does not move.
    if (StderrThreshold() != LogSeverityAtLeast::kInfo || !base_logging::LogToFiles()) {
      std::_Exit(14);
    }
    // Now neither switch is on, so the threshold rises from INFO to ERROR.
    SetFlag(&FLAGS_alsologtostderr, false);
    if (StderrThreshold() != LogSeverityAtLeast::kError) std::_Exit(15);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

TEST_CASE("the backtrace location flag is a file name and a line after the last colon") {
  const auto child = kvt_testing::RunInChild([] {
    SetFlag(&FLAGS_log_backtrace_at, std::string("tile.cc:12"));
    if (!log_internal::ShouldLogBacktraceAt("tile.cc", 12)) std::_Exit(10);
    SetFlag(&FLAGS_log_backtrace_at, std::string("a:b.cc:7"));
    if (!log_internal::ShouldLogBacktraceAt("a:b.cc", 7)) std::_Exit(11);
    // No colon, a line that is not a number, and an empty value. A valid location is set before
    // each one, so the check proves that the old location was dropped.
    for (const char* cleared : {"tile.cc", "tile.cc:x", ""}) {
      SetFlag(&FLAGS_log_backtrace_at, std::string("tile.cc:12"));
      SetFlag(&FLAGS_log_backtrace_at, std::string(cleared));
      if (log_internal::ShouldLogBacktraceAt("tile.cc", 12)) std::_Exit(12);
    }
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

}  // namespace
}  // namespace KVTx_corex
