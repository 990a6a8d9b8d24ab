/*
 * Each function builds a fatal log entry, streams the message into it and flushes it.
 */
#include "messages/check_failure.h"

#include "corelib/log/internal/log_message.h"

#include <string>

namespace KVTx_proto2 {
namespace internal {

void FatalCheckFailure(const char* file, int line, std::string_view condition,
                       std::string_view message) {
  // A string_view need not end in a null, so this copy supplies the terminator c_str() needs.
  const std::string failure(condition);
  KVTx_corex::log_internal::LogMessageFatal entry(file, line, failure.c_str());
  entry << message;
  entry.Flush();
}

void FatalLog(const char* file, int line, std::string_view message) {
  KVTx_corex::log_internal::LogMessageFatal entry(file, line);
  entry << message;
  entry.Flush();
}

}  // namespace internal
}  // namespace KVTx_proto2
