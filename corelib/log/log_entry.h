#pragma once

// A finished log message as the sinks receive it: where it was logged, its severity, when and
// by which thread, the formatted line and the encoded event.

#include "corelib/base/log_severity.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/time.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVTx_corex {

namespace log_internal {
class LogMessage;
}  // namespace log_internal

class LogEntry final {
 public:
  using tid_t = int32_t;

  // The verbosity of a message that is not a verbose (VLOG) message.
  static constexpr int kNoVerbosityLevel = -1;

  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  // The file name as logged, and the part after its last "/".
  string_view source_filename() const { return full_filename_; }
  string_view source_basename() const { return base_filename_; }
  int source_line() const { return line_; }

  // Whether the line starts with the prefix.
  bool prefix() const { return prefix_; }

  LogSeverity log_severity() const { return severity_; }

  // kNoVerbosityLevel, or the VLOG level (never below 0).
  int verbosity() const { return verbose_level_; }

  Time timestamp() const { return timestamp_; }
  tid_t tid() const { return tid_; }

  // The line: prefix, message text and newline.
  string_view text_message_with_prefix_and_newline() const {
    return string_view(text_message_with_prefix_and_newline_and_nul_.data(),
                       text_message_with_prefix_and_newline_and_nul_.size() - 1);
  }
  string_view text_message_with_prefix() const {
    return string_view(text_message_with_prefix_and_newline_and_nul_.data(),
                       text_message_with_prefix_and_newline_and_nul_.size() - 2);
  }
  string_view text_message_with_newline() const {
    return string_view(text_message_with_prefix_and_newline_and_nul_.data() + prefix_len_,
                       text_message_with_prefix_and_newline_and_nul_.size() - prefix_len_ - 1);
  }
  string_view text_message() const {
    return string_view(text_message_with_prefix_and_newline_and_nul_.data() + prefix_len_,
                       text_message_with_prefix_and_newline_and_nul_.size() - prefix_len_ - 2);
  }
  // The same line, terminated.
  const char* text_message_with_prefix_and_newline_c_str() const {
    return text_message_with_prefix_and_newline_and_nul_.data();
  }

  // The message as a serialised event (file, line, time, severity, thread, and one value per
  // insertion).
  string_view encoded_message() const { return encoding_; }

  // Empty, except for a fatal message about to end the process: its stack trace heading and
  // frames.
  string_view stack_trace() const { return stack_trace_; }

 private:
  friend class log_internal::LogMessage;
  LogEntry() = default;

  string_view full_filename_;
  string_view base_filename_;
  int line_ = 0;
  bool prefix_ = true;
  LogSeverity severity_ = LogSeverity::kInfo;
  int verbose_level_ = kNoVerbosityLevel;
  Time timestamp_;
  tid_t tid_ = 0;
  // The line with its newline and a terminating NUL, which the length counts.
  string_view text_message_with_prefix_and_newline_and_nul_;
  size_t prefix_len_ = 0;
  string_view encoding_;
  std::string stack_trace_;
};

}  // namespace KVTx_corex
