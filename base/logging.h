#pragma once

// The older logging entry points, kept on top of the log machinery in corelib/log: the hook
// through which the base libraries' internal logs reach ordinary log messages, and counters of
// the messages and bytes logged per severity.
//
// The hook is installed when the program loads. Internal logs below FATAL are dropped; a FATAL
// one becomes a FATAL log message at the reporting file and line, which ends the process.

#include "corelib/base/log_severity.h"
#include "corelib/log/log_sink.h"

#include <cstdint>
#include <string>

namespace base_logging {

// Messages and bytes (prefix and newline included) counted by the counting sink, per
// severity; below INFO counts as INFO, above FATAL as ERROR.
int64_t LoggedMessages(KVTx_corex::LogSeverity severity);
int64_t LoggedBytes(KVTx_corex::LogSeverity severity);

namespace logging_internal {

// The sink that feeds the counters; made on first use, never freed. Registering it is left
// to the logging start-up.
KVTx_corex::LogSink* CounterLogSink();

}  // namespace logging_internal
}  // namespace base_logging

namespace KVTx_Orbano3CorexInternalLog {

// The internal-log function of the base libraries.
void Hook(KVTx_corex::LogSeverity severity, const char* file, int line, const std::string& message);

}  // namespace KVTx_Orbano3CorexInternalLog

// Does nothing in this configuration.
extern "C" void KVTx_InitializeRemoteDebugLogging();
