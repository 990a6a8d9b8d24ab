/*
 * Turns error reports into single system-log lines and stops the process on demand. Kit reports
 * come in through KVTReportErrorInternalArgs, engine reports through hooks that must first be
 * installed; both end in Report, which builds the line and returns whether tests are running.
 * Nothing is kept here between calls.
 */
#include "sdk/errors/error_reporting.h"

#include "base/report_error.h"
#include "platform/oslog/system_log.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <string>

namespace {

const char* OrNull(const char* s) {
  return s != nullptr ? s : "(null)";
}

bool Report(bool force, const char* function, const char* file, long line, const char* condition,
            std::string_view message) {
  const bool testing = KVTx_ZJCSIsTesting();
  // Needed although KVTReportErrorInternalArgs makes the same test: engine reports arrive here
  // directly.
  if (!force && testing) return true;
  std::string text;
  using platform::foundation::StringWithFormat;
  // Without a file the line number and function are dropped too, while a null condition is still
  // printed.
  if (file == nullptr) {
    text = StringWithFormat("(%s) was false: %@", OrNull(condition), message);
  } else if (condition != nullptr) {
    text = StringWithFormat("%s:%ld: (%s) was false: %@ { in function %s }", file, line, condition,
                            message, OrNull(function));
  } else {
    text = StringWithFormat("%s:%ld: %@ { in function %s }", file, line, message, OrNull(function));
  }
  platform::oslog::Log(platform::oslog::Level::kError, text);
  // A forced report is written and still answers true under tests.
  return testing;
}

// The hook's message is already formatted, so it goes in as data and a "%" in it is not expanded
// again; it must not be null, as it becomes a string_view.
bool EngineReport(bool force, const char* function, const char* file, long line,
                  const char* condition, const char* message) {
  return Report(force, function, file, line, condition, message);
}

void EngineLog(const char* message) {
  platform::oslog::Log(platform::oslog::Level::kInfo, message);
}

}  // namespace

bool KVTReportErrorInternalArgs(bool force, const char* function, const char* file, long line,
                                const char* condition, std::string_view format,
                                std::span<const platform::foundation::FormatArg> args) {
  // Formatting waits until the report is known to be written.
  if (!force && KVTx_ZJCSIsTesting()) return true;
  return Report(force, function, file, line, condition,
                platform::foundation::StringWithFormatArgs(format, args));
}

void KVTLogInternalArgs(std::string_view format,
                        std::span<const platform::foundation::FormatArg> args) {
  platform::oslog::Log(platform::oslog::Level::kInfo,
                       platform::foundation::StringWithFormatArgs(format, args));
}

void KVTCrashAndRecordInternal(const char*, const char*, long, std::string_view) {
  __builtin_trap();
}

void KVTCCrashAndRecordInternal(const char*, const char*, long, const char*, ...) {
  __builtin_trap();
}

void KVTInstallEngineReportHooks() {
  KVTx_base::SetReportHooks({&EngineReport, &EngineLog});
}
