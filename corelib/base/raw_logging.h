#pragma once

// Last-resort diagnostics: a printf-style message formatted into a stack buffer and written to
// standard error with a single write(), without allocation or locks. Safe in signal handlers
// and in the code that implements locks and allocators. The full logging system plugs in
// through the hooks below.

#include "corelib/base/log_severity.h"
#include "corelib/base/macros.h"

#include <cstddef>
#include <string>

// KVTX_RAW_LOG(INFO|WARNING|ERROR|FATAL, format, ...): logs with the reporting file's base name
// and line. FATAL aborts the process.
#define KVTX_RAW_LOG(severity, ...)                                                                \
  ::KVTx_corex::raw_log_internal::RawLog(KVTX_RAW_LOG_SEVERITY_##severity, __FILE_NAME__,          \
                                         __LINE__, __VA_ARGS__)

// The library's internal consistency check: a failure is a fatal raw log line
// "Check <condition> failed: <message>".
#define KVTX_RAW_CHECK(condition, message)                                                         \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(!(condition))) {                                                        \
      KVTX_RAW_LOG(FATAL, "Check %s failed: %s", #condition, message);                             \
    }                                                                                              \
  } while (0)

// As KVTX_RAW_CHECK, naming `file` and `line` instead of the compiler's: for checks whose
// report the rest of the system knows by a fixed source name and line.
#define KVTX_RAW_CHECK_AT(file, line, condition, message)                                          \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(!(condition))) {                                                        \
      ::KVTx_corex::raw_log_internal::RawLog(KVTX_RAW_LOG_SEVERITY_FATAL, file, line,              \
                                             "Check %s failed: %s", #condition, message);          \
    }                                                                                              \
  } while (0)

// Logs a std::string through the internal log function hook, which the full logging system
// replaces. FATAL never returns.
#define KVTX_INTERNAL_LOG(severity, message)                                                       \
  ::KVTx_corex::raw_log_internal::InternalLog(KVTX_RAW_LOG_SEVERITY_##severity, __FILE_NAME__,     \
                                              __LINE__, message)

#define KVTX_INTERNAL_CHECK(condition, message)                                                    \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(!(condition))) {                                                        \
      KVTX_INTERNAL_LOG(FATAL, std::string("Check " #condition " failed: ") + (message));          \
    }                                                                                              \
  } while (0)

#define KVTX_RAW_LOG_SEVERITY_INFO ::KVTx_corex::LogSeverity::kInfo
#define KVTX_RAW_LOG_SEVERITY_WARNING ::KVTx_corex::LogSeverity::kWarning
#define KVTX_RAW_LOG_SEVERITY_ERROR ::KVTx_corex::LogSeverity::kError
#define KVTX_RAW_LOG_SEVERITY_FATAL ::KVTx_corex::LogSeverity::kFatal

namespace KVTx_corex {
namespace raw_log_internal {

// Formats the message into a 3000-byte buffer and writes it to standard error. A message that
// does not fit ends with " ... (message truncated)". A fatal message calls the abort hook and
// aborts, whether or not the filter hook let it through.
void RawLog(LogSeverity severity, const char* file, int line, const char* format, ...)
    KVTX_ATTRIBUTE_PRINTF(4, 5);

// Writes `len` bytes to standard error with one write(), preserving errno. No system call
// for an empty range.
void AsyncSignalSafeWriteError(const char* s, size_t len);

// Always true on this platform.
bool RawLoggingFullySupported();

// Calls the internal log function hook; aborts afterwards for FATAL in case the hook returned.
void InternalLog(LogSeverity severity, const char* file, int line, const std::string& message);

// May write a prefix into the buffer (advancing *buf, shrinking *size); returns whether the
// message is logged at all.
using LogFilterAndPrefixHook = bool (*)(LogSeverity severity, const char* file, int line,
                                        char** buf, int* size);
// Runs before a fatal raw message aborts the process.
using AbortHook = void (*)(const char* file, int line, const char* buf_start,
                           const char* prefix_end, const char* buf_end);
using InternalLogFunction = void (*)(LogSeverity severity, const char* file, int line,
                                     const std::string& message);

// Each hook takes its first registration only.
void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook fn);
void RegisterAbortHook(AbortHook fn);
void RegisterInternalLogFunction(InternalLogFunction fn);

}  // namespace raw_log_internal
}  // namespace KVTx_corex
