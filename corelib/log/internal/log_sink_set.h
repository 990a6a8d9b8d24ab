#pragma once

// Dispatch of finished messages to log sinks, with the guard against a sink that logs from
// inside its own Send.

#include "corelib/base/log_severity.h"
#include "corelib/log/log_entry.h"
#include "corelib/log/log_sink.h"
#include "corelib/strings/string_view.h"

#include <span>

namespace KVTx_corex {
namespace log_internal {

// True while the calling thread is inside a call to a registered sink.
bool ThreadIsLoggingToLogSink();

// Sends the entry to each extra sink, then, unless `extra_sinks_only`, to every registered
// sink. From inside a registered sink the line goes straight to standard error instead.
void LogToSinks(const LogEntry& entry, std::span<LogSink* const> extra_sinks,
                bool extra_sinks_only);

void AddLogSink(LogSink* sink);
void RemoveLogSink(LogSink* sink);
void FlushLogSinks();

// One fwrite of the text to standard error; nothing for an empty text.
void WriteToStderr(string_view message, LogSeverity severity);

}  // namespace log_internal
}  // namespace KVTx_corex
