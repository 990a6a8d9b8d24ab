#pragma once

// The older logging entry points, kept on top of the log machinery in corelib/log: the hook
// through which the base libraries' internal logs reach ordinary log messages, and counters of
// the messages and bytes logged per severity.
//
// The hook is installed when the program loads. Internal logs below FATAL are dropped; a FATAL
// one becomes a FATAL log message at the reporting file and line, which ends the process.

#include "corelib/base/log_severity.h"
#include "corelib/log/log_sink.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <string>

namespace base_logging {

// Finishes the log settings once the command-line flags were parsed: an explicit
// "stderrthreshold" wins over what "logtostderr"/"alsologtostderr" imply, the log time zone
// becomes the local zone, and the counting sink joins the log sinks. Dies when the logging
// flags were not parsed yet, and when called a second time.
void Initialize();

// Messages and bytes (prefix and newline included) counted by the counting sink, per
// severity; below INFO counts as INFO, above FATAL as ERROR.
int64_t LoggedMessages(KVTx_corex::LogSeverity severity);
int64_t LoggedBytes(KVTx_corex::LogSeverity severity);

namespace logging_internal {

// The sink that feeds the counters; made on first use, never freed.
KVTx_corex::LogSink* CounterLogSink();

}  // namespace logging_internal
}  // namespace base_logging

namespace KVTx_Orbano3CorexInternalLog {

// The status-message hook of this configuration: status messages are not reported anywhere.
void StatusMessageHook(KVTx_corex::string_view message);

// The internal-log function of the base libraries.
void Hook(KVTx_corex::LogSeverity severity, const char* file, int line, const std::string& message);

}  // namespace KVTx_Orbano3CorexInternalLog

// Does nothing in this configuration.
extern "C" void KVTx_InitializeRemoteDebugLogging();
