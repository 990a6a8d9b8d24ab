#pragma once

// How the platform layer reports programming errors and unexpected states without throwing:
// one line to the system log, unless the process runs under tests and the report is not
// forced (then nothing is written and the answer is YES, so that tests of error paths stay
// quiet). The line takes one of three forms:
//
//   no file:                 "(<condition>) was false: <message>"
//   a file and a condition:  "<file>:<line>: (<condition>) was false: <message> { in function <f>
//   }" a file, no condition:    "<file>:<line>: <message> { in function <f> }"
//
// where a missing condition or function prints "(null)". Engine code reports through
// KVTCReportErrorInternal (base/report_error.h); KVTInstallEngineReportHooks routes those
// reports here.
//
// Thread safety: every function may be called from any thread; it keeps no state.

#include "platform/foundation/string_format.h"

#include <string_view>

// The report; answers whether the process runs under tests. `function`, `file` and
// `condition` may be null; `format` takes printf conversions and "%@".
bool KVTReportErrorInternalArgs(bool force, const char* function, const char* file, long line,
                                const char* condition, std::string_view format,
                                std::span<const platform::foundation::FormatArg> args);

template <typename... Args>
bool KVTReportErrorInternal(bool force, const char* function, const char* file, long line,
                            const char* condition, std::string_view format, const Args&... args) {
  const std::array<platform::foundation::FormatArg, sizeof...(Args)> list{
      platform::foundation::FormatArg(args)...};
  return KVTReportErrorInternalArgs(force, function, file, line, condition, format, list);
}

// Writes the formatted message to the system log as it is; the first three arguments are
// unused.
void KVTLogInternalArgs(std::string_view format,
                        std::span<const platform::foundation::FormatArg> args);

template <typename... Args>
void KVTLogInternal(const char* function, const char* file, long line, std::string_view format,
                    const Args&... args) {
  const std::array<platform::foundation::FormatArg, sizeof...(Args)> list{
      platform::foundation::FormatArg(args)...};
  KVTLogInternalArgs(format, list);
}

// Stop the process at once with a trap; nothing is written. For states that must never
// continue.
[[noreturn]] void KVTCrashAndRecordInternal(const char* function, const char* file, long line,
                                            std::string_view format);
[[noreturn]] void KVTCCrashAndRecordInternal(const char* function, const char* file, long line,
                                             const char* format, ...);

// Makes engine reports (KVTCReportErrorInternal, KVTCLogInternal) take the paths above.
void KVTInstallEngineReportHooks();
