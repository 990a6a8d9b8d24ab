#pragma once

// How engine code reports a programming error or an unexpected state without stopping: one line
// to the system log, never an exception. The engine links nothing of the platform layer, so the
// line goes through a hook that the services install at start-up; until then (and in programs
// that never start the services, such as the engine's own tests) it goes to standard error.
//
// Thread safety: every function may be called from any thread at any time; the hook is read
// with one atomic load per call.

#include <atomic>

// Writes one report line and answers whether the process runs under tests (without `force`,
// nothing is written under tests). `function`, `file` and `condition` may each be null;
// `format` is printf-style and null counts as "".
bool KVTCReportErrorInternal(bool force, const char* function, const char* file, long line,
                             const char* condition, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Writes the formatted message as it is, with no prefix; the first three arguments are unused.
void KVTCLogInternal(const char* function, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

namespace KVTx_base {

// What the services install: the report with its message already formatted (never null), and
// the plain log line. A null hook restores the standard-error default.
struct ReportHooks {
  bool (*report)(bool force, const char* function, const char* file, long line,
                 const char* condition, const char* message) = nullptr;
  void (*log)(const char* message) = nullptr;
};

void SetReportHooks(const ReportHooks& hooks);

}  // namespace KVTx_base
