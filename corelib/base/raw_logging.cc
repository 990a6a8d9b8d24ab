#include "corelib/base/raw_logging.h"

#include "corelib/base/atomic_hook.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace KVTx_corex {
namespace raw_log_internal {
namespace {

constexpr int kLogBufSize = 3000;
// " ... (message truncated)\n" and its terminator.
constexpr char kTruncated[] = " ... (message truncated)\n";
constexpr int kTruncatedSize = sizeof(kTruncated);

// Appends formatted text at *buf when it fits completely; returns false (and leaves the
// buffer position alone) when it does not.
bool VADoRawLog(char** buf, int* size, const char* format, va_list ap) KVTX_ATTRIBUTE_PRINTF(3, 0);
bool VADoRawLog(char** buf, int* size, const char* format, va_list ap) {
  if (*size < 0) return false;
  const int n = std::vsnprintf(*buf, static_cast<size_t>(*size), format, ap);
  // vsnprintf needs room for its terminator: a result equal to the space left means the last
  // character was cut off, so that counts as not fitting too.
  if (n < 0 || n >= *size) return false;
  *buf += n;
  *size -= n;
  return true;
}

bool DoRawLog(char** buf, int* size, const char* format, ...) KVTX_ATTRIBUTE_PRINTF(3, 4);
bool DoRawLog(char** buf, int* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const bool fitted = VADoRawLog(buf, size, format, ap);
  va_end(ap);
  return fitted;
}

bool DefaultLogFilterAndPrefix(LogSeverity, const char* file, int line, char** buf, int* size) {
  DoRawLog(buf, size, "[%s : %d] RAW: ", file, line);
  return true;
}

void DefaultInternalLog(LogSeverity severity, const char* file, int line,
                        const std::string& message) {
  RawLog(severity, file, line, "%.*s", static_cast<int>(message.size()), message.data());
}

constinit base_internal::AtomicHook<LogFilterAndPrefixHook>
    log_filter_and_prefix_hook(DefaultLogFilterAndPrefix);
constinit base_internal::AtomicHook<AbortHook> abort_hook;
constinit base_internal::AtomicHook<InternalLogFunction> internal_log_function(DefaultInternalLog);

}  // namespace

void RawLog(LogSeverity severity, const char* file, int line, const char* format, ...) {
  char buffer[kLogBufSize];
  char* buf = buffer;
  int size = kLogBufSize;
  const bool enabled = log_filter_and_prefix_hook(severity, file, line, &buf, &size);
  const char* const prefix_end = buf;

  if (enabled) {
    char* const message_start = buf;
    const int message_room = size;
    // The message counts as fitting only together with its newline, so that a logged line
    // always ends with one.
    bool fitted = false;
    if (size >= 0) {
      va_list ap;
      va_start(ap, format);
      fitted = VADoRawLog(&buf, &size, format, ap) && DoRawLog(&buf, &size, "\n");
      va_end(ap);
    }
    if (!fitted && message_room >= 0) {
      // Keep as much of the message as leaves room for the marker.
      const int keep = message_room >= kTruncatedSize ? message_room - kTruncatedSize : 0;
      buf = message_start + keep;
      size = message_room - keep;
      DoRawLog(&buf, &size, "%s", kTruncated);
    }
    AsyncSignalSafeWriteError(buffer, static_cast<size_t>(buf - buffer));
  }

  if (severity == LogSeverity::kFatal) {
    abort_hook(file, line, buffer, prefix_end, buffer + kLogBufSize);
    std::abort();
  }
}

void AsyncSignalSafeWriteError(const char* s, size_t len) {
  if (len == 0) return;
  const int saved_errno = errno;
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, s, len);
  errno = saved_errno;
}

bool RawLoggingFullySupported() {
  return true;
}

void InternalLog(LogSeverity severity, const char* file, int line, const std::string& message) {
  internal_log_function(severity, file, line, message);
  if (severity == LogSeverity::kFatal) std::abort();
}

void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook fn) {
  log_filter_and_prefix_hook.Store(fn);
}
void RegisterAbortHook(AbortHook fn) {
  abort_hook.Store(fn);
}
void RegisterInternalLogFunction(InternalLogFunction fn) {
  internal_log_function.Store(fn);
}

}  // namespace raw_log_internal
}  // namespace KVTx_corex
