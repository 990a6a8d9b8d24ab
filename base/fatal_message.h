#pragma once

// The base layer's side of a fatal failure: the process remembers that it is dying and keeps a
// copy of the first fatal log line, so that the line can be printed again later (after a
// stack dump has scrolled it away, say).

#include "corelib/log/log_entry.h"

// Called by the log layer while it prepares the first fatal message of the process: marks the
// process as dying and keeps the message's line, cut to 511 characters and ended by a
// newline.
extern "C" void KVTx_CorexInternalOnFatalLogMessage(const KVTx_corex::LogEntry& entry);

// Does nothing in this build.
extern "C" void base_go_crash_ReportLogFatal();

namespace KVTx_base {

void SignalThatProcessIsDying();
bool ProcessIsDying();

}  // namespace KVTx_base

namespace base_logging {
namespace logging_internal {

// Writes the kept fatal line to standard error again, as a FATAL line; nothing when no fatal
// message was kept.
void ReprintFatalMessage();

// Whether the program's logging flags were parsed.
bool LoggingFlagsParsed();
void SetLoggingFlagsParsed();

}  // namespace logging_internal
}  // namespace base_logging
