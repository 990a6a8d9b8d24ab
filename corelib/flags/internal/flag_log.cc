#include "corelib/flags/internal/flag_log.h"

#include "corelib/log/log.h"

#include <cstdlib>

namespace KVTx_corex {
namespace flags_internal {

void FlagLog(LogSeverity severity, const char* file, int line, const std::string& message) {
  LOG(LEVEL(severity)).AtLocation(file, line) << message;
  // A fatal message ends the process in its flush; this only backs that up.
  if (severity == LogSeverity::kFatal) std::abort();
}

}  // namespace flags_internal
}  // namespace KVTx_corex
