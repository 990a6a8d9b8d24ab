#pragma once

// Process-wide settings that steer logging: which severities are logged and which reach
// standard error, whether lines get a prefix, where a backtrace is wanted and how fatal
// messages end. Every setting is an atomic with a built-in default and may be read and changed
// from any thread at any time; a reader sees the old or the new value.

#include "corelib/base/log_severity.h"
#include "corelib/strings/string_view.h"

namespace KVTx_corex {

class TimeZone;

// Messages below the minimum level are not logged at all. Default INFO.
LogSeverityAtLeast MinLogLevel();
void SetMinLogLevel(LogSeverityAtLeast severity);

// Sets the minimum level for the life of the object, then restores it.
class ScopedMinLogLevel final {
 public:
  explicit ScopedMinLogLevel(LogSeverityAtLeast severity);
  ScopedMinLogLevel(const ScopedMinLogLevel&) = delete;
  ScopedMinLogLevel& operator=(const ScopedMinLogLevel&) = delete;
  ~ScopedMinLogLevel();

 private:
  LogSeverityAtLeast saved_severity_;
};

// Messages at or above the threshold are written to standard error once logging is
// initialised (before that, every logged message is). Default ERROR.
LogSeverityAtLeast StderrThreshold();
void SetStderrThreshold(LogSeverityAtLeast severity);
inline void SetStderrThreshold(LogSeverity severity) {
  SetStderrThreshold(static_cast<LogSeverityAtLeast>(severity));
}

class ScopedStderrThreshold final {
 public:
  explicit ScopedStderrThreshold(LogSeverityAtLeast severity);
  ScopedStderrThreshold(const ScopedStderrThreshold&) = delete;
  ScopedStderrThreshold& operator=(const ScopedStderrThreshold&) = delete;
  ~ScopedStderrThreshold();

 private:
  LogSeverityAtLeast saved_severity_;
};

// Messages at or below this level may be buffered (only the flag layer reads it). Default 0.
LogSeverityAtMost LogBufferingLevel();
void SetLogBufferingLevel(LogSeverityAtMost level);

// Whether log lines start with the prefix (severity, time, thread, file and line). Default on.
bool ShouldPrependLogPrefix();
void EnableLogPrefix(bool on_off);

// A log statement at this base file name and line adds a stack trace to its message (once
// logging is initialised). The location is kept as a hash.
void SetLogBacktraceLocation(string_view file, int line);
void ClearLogBacktraceLocation();

// The tag of the platform log (nothing here reads it). Set at most once: a null tag or a
// second call is fatal.
void SetMobixNativeTag(const char* tag);

namespace log_internal {

// Whether logging was initialised; nothing in the kit initialises it.
bool IsInitialized();
void SetInitialized();

// The setters above call the settings listener; these do not (the flag layer uses them).
void RawSetMinLogLevel(LogSeverityAtLeast severity);
void RawSetStderrThreshold(LogSeverityAtLeast severity);
void RawSetLogBufferingLevel(LogSeverityAtMost level);
void RawEnableLogPrefix(bool on_off);

// Runs after each change made through the notifying setters. Only the first call installs a
// listener.
void SetLoggingGlobalsListener(void (*listener)());

bool ShouldLogBacktraceAt(string_view file, int line);

// Whether the stack trace of a fatal message is symbolised. Default on.
bool ShouldSymbolizeLogStackTrace();
void EnableSymbolizeLogStackTrace(bool on_off);

// How many frames the stack trace of a fatal message shows. Default 64.
int MaxFramesInLogStackTrace();
void SetMaxFramesInLogStackTrace(int max_num_frames);

// Whether a FATAL message ends the process from its Flush. Default on.
bool ExitOnDFatal();
void SetExitOnDFatal(bool on_off);

// Returns the previous value.
bool SuppressSigabortTrace();
bool SetSuppressSigabortTrace(bool on_off);

// The zone of the log prefix's time, or null when none was set (the prefix then shows the
// seconds since the epoch). Set at most once: a second call is fatal.
const KVTx_corex::TimeZone* TimeZone();
void SetTimeZone(const KVTx_corex::TimeZone& tz);

// "native" until set.
const char* GetMobixNativeTag();

}  // namespace log_internal
}  // namespace KVTx_corex
