#pragma once

// The logging flags. Their defaults are pushed into the log settings (corelib/log/globals.h)
// when the program loads, and every change of a flag pushes again; changes made through the
// notifying setters of the settings flow back into minloglevel, logbuflevel and log_prefix.
//
// logtostderr and alsologtostderr default to true unless the environment variables
// "ORBANO_LOGTOSTDERR" and "ORBANO_ALSOLOGTOSTDERR" say otherwise; stderrthreshold is then 0,
// else "ORBANO_STDERRTHRESHOLD" or ERROR. A malformed variable ends the process.

#include "corelib/flags/flag.h"

#include <string>

KVTX_DECLARE_FLAG(bool, logtostderr);
KVTX_DECLARE_FLAG(bool, alsologtostderr);
KVTX_DECLARE_FLAG(int, stderrthreshold);
KVTX_DECLARE_FLAG(int, minloglevel);
KVTX_DECLARE_FLAG(int, logbuflevel);
KVTX_DECLARE_FLAG(bool, threaded_logging);
// "file:line": statements at that base file name and line add a stack trace.
KVTX_DECLARE_FLAG(std::string, log_backtrace_at);
KVTX_DECLARE_FLAG(bool, log_prefix);
KVTX_DECLARE_FLAG(int, v);
// "pattern=level,...": per-module verbose levels.
KVTX_DECLARE_FLAG(std::string, vmodule);

namespace base_logging {

// Whether log lines also go to files. Starts on; logtostderr turns it off.
bool LogToFiles();
void EnableLogToFiles(bool on_off);

}  // namespace base_logging

namespace KVTx_corex {
namespace log_internal {

// Copies the minimum level, the buffering level and the prefix switch from the settings into
// their flags. Installed as the settings listener.
void SyncLoggingFlags();

}  // namespace log_internal
}  // namespace KVTx_corex
