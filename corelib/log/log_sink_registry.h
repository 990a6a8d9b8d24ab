#pragma once

// The process-wide set of log sinks. It starts with the standard-error sink; every logged
// message goes to each member in order of registration.

#include "corelib/log/internal/log_sink_set.h"
#include "corelib/log/log_sink.h"

namespace KVTx_corex {

// Adding a sink that is already a member, or removing one that is not, ends the process.
inline void AddLogSink(LogSink* sink) {
  log_internal::AddLogSink(sink);
}
inline void RemoveLogSink(LogSink* sink) {
  log_internal::RemoveLogSink(sink);
}

// Calls Flush on every registered sink.
inline void FlushLogSinks() {
  log_internal::FlushLogSinks();
}

}  // namespace KVTx_corex
