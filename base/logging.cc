#include "base/logging.h"

#include "corelib/base/raw_logging.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/synchronization/mutex.h"

namespace base_logging {
namespace {

constinit KVTx_corex::Mutex stats_mutex;
constinit int64_t logged_messages[4] GUARDED_BY(stats_mutex) = {};
constinit int64_t logged_bytes[4] GUARDED_BY(stats_mutex) = {};

size_t SeverityIndex(KVTx_corex::LogSeverity severity) {
  return static_cast<size_t>(KVTx_corex::NormalizeLogSeverity(severity));
}

class MessageCounterSink final : public KVTx_corex::LogSink {
 public:
  void Send(const KVTx_corex::LogEntry& entry) override {
    const size_t index = SeverityIndex(entry.log_severity());
    KVTx_corex::MutexLock lock(&stats_mutex);
    ++logged_messages[index];
    logged_bytes[index] +=
        static_cast<int64_t>(entry.text_message_with_prefix_and_newline().size());
  }
};

}  // namespace

int64_t LoggedMessages(KVTx_corex::LogSeverity severity) {
  KVTx_corex::MutexLock lock(&stats_mutex);
  return logged_messages[SeverityIndex(severity)];
}

int64_t LoggedBytes(KVTx_corex::LogSeverity severity) {
  KVTx_corex::MutexLock lock(&stats_mutex);
  return logged_bytes[SeverityIndex(severity)];
}

namespace logging_internal {

KVTx_corex::LogSink* CounterLogSink() {
  static MessageCounterSink* const counter_log_sink = new MessageCounterSink;
  return counter_log_sink;
}

}  // namespace logging_internal
}  // namespace base_logging

namespace KVTx_Orbano3CorexInternalLog {

void Hook(KVTx_corex::LogSeverity severity, const char* file, int line,
          const std::string& message) {
  severity = KVTx_corex::NormalizeLogSeverity(severity);
  // Engine code logs only fatal output in this build.
  if (severity != KVTx_corex::LogSeverity::kFatal) return;
  KVTx_corex::log_internal::LogMessage log_message("base/logging", 0, severity);
  log_message.AtLocation(file != nullptr ? file : "", line) << message;
  // A FATAL message ends the process here.
  log_message.Flush();
}

}  // namespace KVTx_Orbano3CorexInternalLog

extern "C" void KVTx_InitializeRemoteDebugLogging() {}

namespace {

// When the program loads. The library links this file into every program through the
// reference to KVTx_InitializeRemoteDebugLogging (see CMakeLists.txt), so the hook is always
// in place.
const bool kHookInstalled = [] {
  KVTx_corex::raw_log_internal::RegisterInternalLogFunction(&KVTx_Orbano3CorexInternalLog::Hook);
  return true;
}();

}  // namespace
