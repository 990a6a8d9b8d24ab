#include "corelib/flags/internal/flag_log.h"

#include "corelib/base/raw_logging.h"

namespace KVTx_corex {
namespace flags_internal {

void FlagLog(LogSeverity severity, const char* file, int line, const std::string& message) {
  raw_log_internal::InternalLog(severity, file, line, message);
}

}  // namespace flags_internal
}  // namespace KVTx_corex
