/*
 * Formats printf-style error reports and log lines and passes each to an installed hook, or writes
 * it to standard error while there is none. The hooks are atomics loaded afresh at each call, so
 * they can be installed while other threads are reporting. An error report returns the hook's
 * answer, false by default.
 */
#include "base/report_error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<bool (*)(bool, const char*, const char*, long, const char*, const char*)>
    report_hook{nullptr};
std::atomic<void (*)(const char*)> log_hook{nullptr};

std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  // Measuring consumes the argument list, so it works on a copy and leaves args for the second
  // pass.
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // Covers an empty result and a formatting error, which vsnprintf reports as a negative number.
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  // The bound counts the terminating null, which lands on the string's own: "n=42" has size 4 and
  // a bound of 5.
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

const char* OrNull(const char* s) { return s != nullptr ? s : "(null)"; }

// The default until the services install theirs: the line the services would write, on
// standard error, answering "not under tests".
bool ReportToStderr(bool, const char* function, const char* file, long line,
                    const char* condition, const char* message) {
  if (file == nullptr) {
    std::fprintf(stderr, "(%s) was false: %s\n", OrNull(condition), message);
  } else if (condition != nullptr) {
    std::fprintf(stderr, "%s:%ld: (%s) was false: %s { in function %s }\n", file, line, condition,
                 message, OrNull(function));
  } else {
    std::fprintf(stderr, "%s:%ld: %s { in function %s }\n", file, line, message,
                 OrNull(function));
  }
  return false;
}

}  // namespace

bool KVTCReportErrorInternal(bool force, const char* function, const char* file, long line,
                             const char* condition, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  auto* hook = report_hook.load(std::memory_order_acquire);
  if (hook == nullptr) hook = &ReportToStderr;
  return hook(force, function, file, line, condition, message.c_str());
}

void KVTCLogInternal(const char*, const char*, long, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  if (auto* hook = log_hook.load(std::memory_order_acquire)) {
    hook(message.c_str());
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

namespace KVTx_base {

void SetReportHooks(const ReportHooks& hooks) {
  // Stored one after the other, so another thread may for a moment see the new report hook with
  // the old log hook. A null member brings back standard error.
  report_hook.store(hooks.report, std::memory_order_release);
  log_hook.store(hooks.log, std::memory_order_release);
}

}  // namespace KVTx_base
