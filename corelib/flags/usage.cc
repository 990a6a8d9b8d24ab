#include "corelib/flags/usage.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/flags/internal/flag_log.h"
#include "corelib/synchronization/mutex.h"

#include <string>

namespace KVTx_corex {
namespace {

constinit Mutex usage_message_guard;
// Set once and never replaced or freed, so views of it stay valid.
std::string* program_usage_message GUARDED_BY(usage_message_guard) = nullptr;

}  // namespace

void SetProgramUsageMessage(string_view message) {
  MutexLock lock(&usage_message_guard);
  if (program_usage_message != nullptr) {
    flags_internal::FlagLog(LogSeverity::kFatal, flags_internal::kUsageSourceFile, 46,
                            "SetProgramUsageMessage() called twice.");
  }
  program_usage_message = new std::string(message);
}

string_view ProgramUsageMessage() {
  MutexLock lock(&usage_message_guard);
  return program_usage_message != nullptr
             ? string_view(*program_usage_message)
             : string_view("Warning: SetProgramUsageMessage() never called");
}

}  // namespace KVTx_corex
