/*
 * Defines the logging flags and keeps them and the log settings in step. Defaults come from the
 * environment through functions that cache their result. Callbacks installed at load time push
 * flag values into the settings, and a listener carries changes of the settings back through
 * SyncLoggingFlags. The callbacks use the Raw setters, so a flag change does not come back through
 * the listener and start a loop. The order in which the callbacks are installed affects the
 * starting threshold.
 */
#include "corelib/log/flags.h"

#include "corelib/base/raw_logging.h"
#include "corelib/flags/marshalling.h"
#include "corelib/log/globals.h"
#include "corelib/log/internal/vlog_config.h"
#include "corelib/strings/numbers.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace base_logging {
namespace {

// constinit gives the value before any dynamic initialization, so the callback that stores into it
// at load time cannot be overwritten by a later initializer.
constinit std::atomic<bool> log_to_files{true};

}  // namespace

bool LogToFiles() {
  return log_to_files.load(std::memory_order_acquire);
}

void EnableLogToFiles(bool on_off) {
  log_to_files.store(on_off, std::memory_order_release);
}

}  // namespace base_logging

namespace KVTx_corex {
namespace log_internal {
namespace {

// The source the fatal reports of this file name, as the rest of the system knows it.
constexpr char kFlagsFile[] = "third_party/corex/log/flags";

// An unset variable gives default_value. One that is set but empty still goes to the parser, and
// text the parser rejects is fatal.
bool BoolFromEnv(const char* name, bool default_value) {
  const char* const val = std::getenv(name);
  if (val == nullptr) return default_value;
  bool dflt = default_value;
  std::string err;
  if (!flags_internal::CorexParseFlag(val, &dflt, &err)) {
    raw_log_internal::InternalLog(LogSeverity::kFatal, kFlagsFile, __LINE__,
                                  "Check corex::ParseFlag(val, &dflt, &err) failed: " + err);
  }
  return dflt;
}

// Each variable is read once, when its default is first needed.
bool LogToStderrDefault() {
  // The static keeps the first result, so changing the environment later has no effect.
  static const bool value = BoolFromEnv("ORBANO_LOGTOSTDERR", true);
  return value;
}

bool AlsoLogToStderrDefault() {
  static const bool value = BoolFromEnv("ORBANO_ALSOLOGTOSTDERR", true);
  return value;
}

int StderrThresholdDefault() {
  static const int value = [] {
    // With either switch on by default, the threshold is 0 and its variable is not even read, so a
    // malformed value passes unnoticed. These are the environment defaults, not the current values
    // of the flags.
    if (LogToStderrDefault() || AlsoLogToStderrDefault()) return 0;
    const char* const env = std::getenv("ORBANO_STDERRTHRESHOLD");
    if (env == nullptr) return static_cast<int>(LogSeverity::kError);
    LogSeverity severity = LogSeverity::kError;
    std::string err;
    if (!CorexParseFlag(env, &severity, &err)) {
      raw_log_internal::InternalLog(
          LogSeverity::kFatal, kFlagsFile, __LINE__,
          "Check corex::ParseFlag(env, &value, &err) failed: Invalid ORBANO_STDERRTHRESHOLD "
          "value: " +
              err);
    }
    return static_cast<int>(severity);
  }();
  return value;
}

// A true switch sends everything to standard error; a false one leaves that to the other
// switch, or else keeps the threshold at ERROR or above.
void UpdateStderrThreshold(bool to_stderr) {
  if (to_stderr) {
    RawSetStderrThreshold(LogSeverityAtLeast::kInfo);
    return;
  }
  // The other switch still wants everything on standard error, so the threshold stays as it is.
  if (GetFlag(FLAGS_logtostderr) || GetFlag(FLAGS_alsologtostderr)) return;
  // Raises the threshold to ERROR but never lowers it: 0 becomes 2, while 3 stays 3.
  RawSetStderrThreshold(static_cast<LogSeverityAtLeast>(
      std::max(static_cast<int>(StderrThreshold()), static_cast<int>(LogSeverity::kError))));
}

void UpdateLogBacktraceAt() {
  const std::string location = GetFlag(FLAGS_log_backtrace_at);
  const size_t colon = location.rfind(':');
  int line = 0;
  // The npos test must come before the parse: npos + 1 wraps to 0, and a bare "12" would then be
  // read as a line number. Text that does not fit clears the earlier location instead of keeping
  // it.
  if (location.empty() || colon == std::string::npos ||
      !numbers_internal::safe_strto32_base(string_view(location).substr(colon + 1), &line, 10)) {
    ClearLogBacktraceLocation();
    return;
  }
  SetLogBacktraceLocation(string_view(location).substr(0, colon), line);
}

// The settings report their changes back into the flags.
const bool kListenerInstalled = [] {
  SetLoggingGlobalsListener(&SyncLoggingFlags);
  return true;
}();

}  // namespace

// Each SetFlag runs that flag's callback, which writes the value just read back through a Raw
// setter.
void SyncLoggingFlags() {
  SetFlag(&FLAGS_minloglevel, static_cast<int>(MinLogLevel()));
  SetFlag(&FLAGS_logbuflevel, static_cast<int>(LogBufferingLevel()));
  SetFlag(&FLAGS_log_prefix, ShouldPrependLogPrefix());
}

}  // namespace log_internal
}  // namespace KVTx_corex

using KVTx_corex::GetFlag;
using KVTx_corex::log_internal::AlsoLogToStderrDefault;
using KVTx_corex::log_internal::LogToStderrDefault;
using KVTx_corex::log_internal::StderrThresholdDefault;

KVTX_FLAG(bool, logtostderr, LogToStderrDefault(), "");
KVTX_FLAG(bool, alsologtostderr, AlsoLogToStderrDefault(), "");
KVTX_FLAG(int, stderrthreshold, StderrThresholdDefault(), "");
KVTX_FLAG(int, minloglevel, 0, "");
KVTX_FLAG(int, logbuflevel, 0, "");
// Nothing reads it.
KVTX_FLAG(bool, threaded_logging, true, "");
KVTX_FLAG(std::string, log_backtrace_at, "", "");
KVTX_FLAG(bool, log_prefix, true, "");
// Applies where no vmodule pattern matches: with v at 3 and vmodule "tile_*=5", tile_cache.cc gets
// 5 and b.cc gets 3.
KVTX_FLAG(int, v, 0, "");
KVTX_FLAG(std::string, vmodule, "", "");

namespace {

// The callbacks run once as they are installed, which pushes every default into the settings
// when the program loads.
[[maybe_unused]] const bool kLogFlagCallbacksInstalled = [] {
  // This switch also decides about log files: on turns them off, off turns them on.
  // alsologtostderr leaves them alone.
  FLAGS_logtostderr.impl().SetCallback([] {
    const bool value = GetFlag(FLAGS_logtostderr);
    KVTx_corex::log_internal::UpdateStderrThreshold(value);
    base_logging::EnableLogToFiles(!value);
  });
  FLAGS_alsologtostderr.impl().SetCallback(
      [] { KVTx_corex::log_internal::UpdateStderrThreshold(GetFlag(FLAGS_alsologtostderr)); });
  // Must be installed after the two switches. With both off and a default of WARNING, their
  // callbacks raise the threshold to 2, and this one then sets it to 1; in the reverse order it
  // would end at 2.
  FLAGS_stderrthreshold.impl().SetCallback([] {
    KVTx_corex::log_internal::RawSetStderrThreshold(
        static_cast<KVTx_corex::LogSeverityAtLeast>(GetFlag(FLAGS_stderrthreshold)));
  });
  FLAGS_minloglevel.impl().SetCallback([] {
    KVTx_corex::log_internal::RawSetMinLogLevel(
        static_cast<KVTx_corex::LogSeverityAtLeast>(GetFlag(FLAGS_minloglevel)));
  });
  FLAGS_logbuflevel.impl().SetCallback([] {
    KVTx_corex::log_internal::RawSetLogBufferingLevel(
        static_cast<KVTx_corex::LogSeverityAtMost>(GetFlag(FLAGS_logbuflevel)));
  });
  FLAGS_log_backtrace_at.impl().SetCallback(
      [] { KVTx_corex::log_internal::UpdateLogBacktraceAt(); });
  FLAGS_log_prefix.impl().SetCallback(
      [] { KVTx_corex::log_internal::RawEnableLogPrefix(GetFlag(FLAGS_log_prefix)); });
  FLAGS_v.impl().SetCallback(
      [] { KVTx_corex::log_internal::UpdateGlobalVLogLevel(GetFlag(FLAGS_v)); });
  FLAGS_vmodule.impl().SetCallback(
      [] { KVTx_corex::log_internal::UpdateVModule(GetFlag(FLAGS_vmodule)); });
  return true;
}();

}  // namespace
