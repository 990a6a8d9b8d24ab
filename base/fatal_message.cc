#include "base/fatal_message.h"

#include "base/stack_dumps.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/log/globals.h"
#include "corelib/log/internal/log_sink_set.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constinit std::atomic<bool> process_is_dying{false};
constinit std::atomic<bool> logging_flags_parsed{false};

// Written once, by the dying thread, before the ready flag is set; readers check the flag
// first.
char fatal_message_buffer[512];
size_t fatal_message_length = 0;
constinit std::atomic<bool> fatal_message_ready{false};

// From load time on, the stack under a fatal message follows the stack-dump flags: symbolised
// and up to 128 frames unless they are changed. Installing a callback runs it at once.
[[maybe_unused]] const bool kStackDumpFlagsHooked = [] {
  KVTx_FLAGS_symbolize_stacktrace.impl().SetCallback([] {
    const bool on = KVTx_FLAGS_symbolize_stacktrace.Get();
    KVTx_base::stack_dumps_internal::SetSymbolize(on);
    KVTx_corex::log_internal::EnableSymbolizeLogStackTrace(on);
  });
  FLAGS_dump_stack_frames_limit.impl().SetCallback([] {
    KVTx_corex::log_internal::SetMaxFramesInLogStackTrace(FLAGS_dump_stack_frames_limit.Get());
  });
  return true;
}();

}  // namespace

extern "C" void KVTx_CorexInternalOnFatalLogMessage(const KVTx_corex::LogEntry& entry) {
  KVTx_base::SignalThatProcessIsDying();
  // The line without its newline; one byte of the buffer stays for the newline put back.
  const KVTx_corex::string_view line = entry.text_message_with_prefix();
  const size_t copied = std::min(line.size(), sizeof(fatal_message_buffer) - 1);
  std::memcpy(fatal_message_buffer, line.data(), copied);
  size_t length = copied;
  if (copied == 0 || fatal_message_buffer[copied - 1] != '\n') {
    fatal_message_buffer[length++] = '\n';
  }
  fatal_message_length = length;
  fatal_message_ready.store(true, std::memory_order_release);
}

extern "C" void base_go_crash_ReportLogFatal() {}

namespace KVTx_base {

void SignalThatProcessIsDying() {
  process_is_dying.store(true, std::memory_order_release);
}

bool ProcessIsDying() {
  return process_is_dying.load(std::memory_order_acquire);
}

}  // namespace KVTx_base

namespace base_logging {
namespace logging_internal {

void ReprintFatalMessage() {
  if (!fatal_message_ready.load(std::memory_order_acquire)) return;
  KVTx_corex::log_internal::WriteToStderr(
      KVTx_corex::string_view(fatal_message_buffer, fatal_message_length),
      KVTx_corex::LogSeverity::kFatal);
}

bool LoggingFlagsParsed() {
  return logging_flags_parsed.load(std::memory_order_acquire);
}

void SetLoggingFlagsParsed() {
  logging_flags_parsed.store(true, std::memory_order_release);
}

}  // namespace logging_internal
}  // namespace base_logging
