#pragma once

// One log statement: a LogMessage is created with the source location and severity, the
// statement streams text and values into it, Flush() turns it into a line and an encoded
// event and hands both to the log sinks, and the message is destroyed. A FATAL message ends
// the process.
//
// Values are not formatted into a string as they arrive: literals and strings are copied
// straight into a fixed encoded buffer, other values are written there by a stream whose
// buffer is that same memory, and Flush builds the line by decoding it.

#include "corelib/base/errno_saver.h"
#include "corelib/base/log_severity.h"
#include "corelib/base/macros.h"
#include "corelib/log/internal/structured_proto.h"
#include "corelib/log/log_entry.h"
#include "corelib/log/log_sink.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/time.h"

#include <cstddef>
#include <ios>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVTx_corex {
namespace log_internal {

// The size of each of a message's two buffers: the encoded event and the formatted line.
inline constexpr size_t kLogMessageBufferSize = 15000;

// How a value's text is tagged in the encoded event: literal text of the program, or text
// made at run time (converted values, run-time strings, error texts).
enum class StringType { kLiteral, kNotLiteral };

class LogMessage {
 public:
  struct InfoTag {};
  struct WarningTag {};
  struct ErrorTag {};

  // A severity below INFO is taken as INFO, one above FATAL as ERROR.
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const char* file, int line, InfoTag);
  LogMessage(const char* file, int line, WarningTag);
  LogMessage(const char* file, int line, ErrorTag);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  // Frees the message and restores errno. Does not flush: a message destroyed without Flush()
  // logs nothing.
  ~LogMessage();

  // Replaces the reported file and line.
  LogMessage& AtLocation(string_view file, int line);
  LogMessage& NoPrefix();
  // -1 marks a message that is not verbose; below 0 otherwise counts as 0.
  LogMessage& WithVerbosity(int verbose_level);
  LogMessage& WithTimestamp(Time timestamp);
  LogMessage& WithThreadID(LogEntry::tid_t tid);
  LogMessage& WithMetadataFrom(const LogEntry& entry);
  // Appends ": ", the text of the saved errno and " [errno]" at Flush.
  LogMessage& WithPerror();
  // Sends the message to `sink` as well as to the registered sinks, or to `sink` only. A null
  // sink ends the process.
  LogMessage& ToSinkAlso(LogSink* sink);
  LogMessage& ToSinkOnly(LogSink* sink);
  // As above, without the null check; a null sink is simply not added.
  void OutputToSink(LogSink* sink, bool also);

  // Literal text: its characters up to the first NUL.
  template <size_t N>
  LogMessage& operator<<(const char (&literal)[N]) {
    CopyToEncodedBuffer(string_view(literal, std::char_traits<char>::length(literal)),
                        StringType::kLiteral);
    return *this;
  }
  LogMessage& operator<<(const std::string& v);
  LogMessage& operator<<(string_view v);
  LogMessage& operator<<(std::string_view v) { return *this << string_view(v); }

  // Wide text is written as UTF-8; a code point that cannot be converted becomes U+FFFD.
  LogMessage& operator<<(std::wstring_view v);
  LogMessage& operator<<(const std::wstring& v) { return *this << std::wstring_view(v); }
  LogMessage& operator<<(const wchar_t* v);
  LogMessage& operator<<(wchar_t* v) { return *this << static_cast<const wchar_t*>(v); }
  LogMessage& operator<<(wchar_t v) { return *this << std::wstring_view(&v, 1); }

  // Manipulators apply to the message's stream for the rest of the message.
  LogMessage& operator<<(std::ostream& (*m)(std::ostream& os));
  LogMessage& operator<<(std::ios_base& (*m)(std::ios_base& os));

  // Everything else with a stream insertion operator (numbers, bools as true/false, pointers,
  // characters, values of other subsystems), formatted by the message's stream. A null C
  // string writes "(null)". (C strings come here rather than to an overload of their own, so
  // that literals keep to the overload above.)
  template <typename T>
    requires(!std::is_array_v<T>)
  LogMessage& operator<<(const T& v);

  // Values written straight into the encoded event, one value each. Text that does not fit
  // is cut; once a value's header does not fit, nothing more of the message is encoded.
  void CopyToEncodedBuffer(string_view text, StringType type);
  // `count` copies of `ch`.
  void CopyToEncodedBuffer(char ch, size_t count, StringType type);
  // A value that carries `field` ahead of its text. Only the text shows in the line.
  void CopyToEncodedBufferWithStructuredProtoField(const StructuredProtoField& field,
                                                   string_view text, StringType type);

  // Finishes the message and sends it to the sinks (unless its severity is below the minimum
  // level). A FATAL message ends the process here.
  void Flush();

  // Makes a fatal message end with exit status 1 and no stack trace.
  void SetFailQuietly();

  // FATAL and exit-on-DFATAL on.
  bool IsFatal() const;

 protected:
  // Flushes the sinks, then ends the process quietly or with abort().
  void Die();
  // Calls the fatal-message hook for the process's first fatal message; unless quiet, writes
  // the line to the sinks and attaches the stack trace.
  void PrepareToDie();

  // Sets the suppress-abort-trace switch and aborts.
  [[noreturn]] static void FailWithoutStackTrace();
  // _exit(1).
  [[noreturn]] static void FailQuietly();

 private:
  struct LogMessageData;
  class OstreamView;

  void SendToLog();
  void LogBacktraceIfNeeded();
  void CopyCString(const char* text);

  // Restores the caller's errno when the message is destroyed; also the errno of PLOG.
  base_internal::ErrnoSaver errno_saver_;
  std::unique_ptr<LogMessageData> data_;
};

// A stream buffer over the free tail of a message's encoded buffer, attached to the message's
// stream for the time of one insertion.
class LogMessage::OstreamView final : public std::streambuf {
 public:
  explicit OstreamView(LogMessageData& data);
  OstreamView(const OstreamView&) = delete;
  OstreamView& operator=(const OstreamView&) = delete;
  ~OstreamView() override;

  std::ostream& stream();

 private:
  LogMessageData& data_;
  std::span<char> encoded_remaining_copy_;
  std::span<char> message_start_;
  std::span<char> string_start_;
};

template <typename T>
  requires(!std::is_array_v<T>)
LogMessage& LogMessage::operator<<(const T& v) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    CopyCString(v);
  } else {
    OstreamView view(*data_);
    view.stream() << v;
  }
  return *this;
}

// FATAL messages. Their destructors never return: with exit-on-DFATAL on, Flush() has ended
// the process already; otherwise the destructor does.
class LogMessageFatal final : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line) KVTX_ATTRIBUTE_COLD;
  // Starts the message with "Check failed: ", the failure text and a space.
  LogMessageFatal(const char* file, int line, const char* failure_msg) KVTX_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageFatal();
};

// Quiet: exit status 1, no stack trace.
class LogMessageQuietlyFatal final : public LogMessage {
 public:
  LogMessageQuietlyFatal(const char* file, int line) KVTX_ATTRIBUTE_COLD;
  LogMessageQuietlyFatal(const char* file, int line, const char* failure_msg) KVTX_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageQuietlyFatal();
};

class LogMessageDebugFatal final : public LogMessage {
 public:
  LogMessageDebugFatal(const char* file, int line) KVTX_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageDebugFatal();
};

class LogMessageQuietlyDebugFatal final : public LogMessage {
 public:
  LogMessageQuietlyDebugFatal(const char* file, int line) KVTX_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageQuietlyDebugFatal();
};

// Ends a log statement: `&&` binds more loosely than `<<`, so the message is flushed once all
// of the statement's insertions are done, and destroyed after that.
struct LogMessageFlusher {
  void operator&&(LogMessage& message) const { message.Flush(); }
  void operator&&(LogMessage&& message) const { message.Flush(); }
};

}  // namespace log_internal
}  // namespace KVTx_corex

// Called with the first fatal message of the process, before it is written. The default does
// nothing; the base runtime's definition (base/fatal_message.h) replaces it in every program
// that links that library, and keeps a copy of the line.
extern "C" void KVTx_CorexInternalOnFatalLogMessage(const KVTx_corex::LogEntry& entry);
