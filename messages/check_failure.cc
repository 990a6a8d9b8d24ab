#include "messages/check_failure.h"

#include "corelib/base/raw_logging.h"

#include <cstdlib>
#include <string>

namespace KVTx_proto2 {
namespace internal {

void FatalCheckFailure(const char* file, int line, std::string_view condition,
                       std::string_view message) {
  std::string text = "Check failed: ";
  text.append(condition);
  if (!message.empty()) {
    text.push_back(' ');
    text.append(message);
  }
  FatalLog(file, line, text);
}

void FatalLog(const char* file, int line, std::string_view message) {
  KVTx_corex::raw_log_internal::InternalLog(KVTx_corex::LogSeverity::kFatal, file, line,
                                            std::string(message));
  std::abort();  // the log function never returns for a fatal entry; this only tells the compiler
}

}  // namespace internal
}  // namespace KVTx_proto2
