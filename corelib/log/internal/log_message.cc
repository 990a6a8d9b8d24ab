#include "corelib/log/internal/log_message.h"

#include "corelib/base/raw_logging.h"
#include "corelib/base/strerror.h"
#include "corelib/base/sysinfo.h"
#include "corelib/container/inlined_vector.h"
#include "corelib/debugging/stack_dump.h"
#include "corelib/log/globals.h"
#include "corelib/log/internal/log_format.h"
#include "corelib/log/internal/log_sink_set.h"
#include "corelib/log/internal/proto.h"
#include "corelib/strings/internal/utf8.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace KVTx_corex {
namespace log_internal {
namespace {

// The source the fatal reports of this file name, as the rest of the system knows it.
constexpr char kLogMessageFile[] = "third_party/corex/log/internal/log_message";

// Field numbers of the encoded event and of one value in it.
namespace event_tag {
constexpr uint64_t kFileName = 2;
constexpr uint64_t kFileLine = 3;
constexpr uint64_t kTimeNsecs = 4;
constexpr uint64_t kSeverity = 5;
constexpr uint64_t kThreadId = 6;
constexpr uint64_t kValue = 7;
}  // namespace event_tag
namespace value_tag {
constexpr uint64_t kString = 1;
constexpr uint64_t kStringLiteral = 6;
}  // namespace value_tag

// The severity as the event encodes it.
uint64_t SeverityNumber(LogSeverity severity, int verbose_level) {
  switch (severity) {
  case LogSeverity::kInfo:
    return verbose_level == LogEntry::kNoVerbosityLevel
               ? 800
               : static_cast<uint64_t>(600 - static_cast<int64_t>(verbose_level));
  case LogSeverity::kWarning:
    return 900;
  case LogSeverity::kError:
    return 950;
  case LogSeverity::kFatal:
    return 1100;
  }
  return 800;
}

string_view Basename(string_view filepath) {
  const size_t slash = filepath.rfind('/');
  return slash == string_view::npos ? filepath : filepath.substr(slash + 1);
}

// Copies the text of every string value field of one encoded value into `dst`; false once
// the line is full.
bool PrintValue(std::span<char>& dst, std::span<const char> value) {
  if (dst.size() <= 1) return false;
  ProtoField field;
  while (field.DecodeFrom(&value)) {
    if ((field.tag() == value_tag::kString || field.tag() == value_tag::kStringLiteral) &&
        field.type() == WireType::kLengthDelimited) {
      const string_view text = field.string_value();
      if (AppendTruncated(text, dst) < text.size()) return false;
    }
  }
  return true;
}

// The dump's lines go onto the message's stack trace text.
void AppendDumpLine(const char* line, void* arg) {
  static_cast<std::string*>(arg)->append(line);
}

void WriteDumpLineToStream(const char* line, void* arg) {
  *static_cast<std::ostream*>(arg) << line;
}

std::atomic<bool> seen_fatal{false};

}  // namespace

struct LogMessage::LogMessageData final {
  LogMessageData(const char* file, int line, LogSeverity severity, Time timestamp);
  LogMessageData(const LogMessageData&) = delete;
  LogMessageData& operator=(const LogMessageData&) = delete;

  // The free tail of the encoded buffer; the first use writes the event's header fields.
  std::span<char>& encoded_remaining() {
    if (encoded_remaining_copy.data() == nullptr) {
      encoded_remaining_copy = std::span<char>(encoded_buf);
      InitializeEncodingAndFormat();
    }
    return encoded_remaining_copy;
  }

  void InitializeEncodingAndFormat();
  void FinalizeEncodingAndFormat();

  LogEntry entry;
  bool first_fatal = false;
  bool fail_quietly = false;
  bool is_perror = false;
  // Extra sinks of this message only.
  InlinedVector<LogSink*, 16> extra_sinks;
  bool extra_sinks_only = false;
  // Has no buffer of its own: stream views lend it one per insertion, so manipulators apply
  // to the rest of the message.
  std::ostream manipulated;
  std::array<char, kLogMessageBufferSize> encoded_buf;
  // Unset (null) until first used.
  std::span<char> encoded_remaining_copy;
  std::array<char, kLogMessageBufferSize> string_buf;
};

LogMessage::LogMessageData::LogMessageData(const char* file, int line, LogSeverity severity,
                                           Time timestamp)
    : manipulated(nullptr) {
  entry.full_filename_ = file != nullptr ? string_view(file) : string_view();
  entry.base_filename_ = Basename(entry.full_filename_);
  entry.line_ = line;
  entry.prefix_ = ShouldPrependLogPrefix();
  entry.severity_ = NormalizeLogSeverity(severity);
  entry.verbose_level_ = LogEntry::kNoVerbosityLevel;
  entry.timestamp_ = timestamp;
  entry.tid_ = static_cast<LogEntry::tid_t>(base_internal::GetCachedTID());
  manipulated.setf(std::ios_base::showbase | std::ios_base::boolalpha);
}

void LogMessage::LogMessageData::InitializeEncodingAndFormat() {
  std::span<char>& buf = encoded_remaining_copy;
  EncodeStringTruncate(event_tag::kFileName, entry.source_filename(), &buf);
  EncodeVarint(event_tag::kFileLine, static_cast<int64_t>(entry.source_line()), &buf);
  EncodeVarint(event_tag::kTimeNsecs, ToUnixNanos(entry.timestamp()), &buf);
  EncodeVarint(event_tag::kSeverity, SeverityNumber(entry.log_severity(), entry.verbosity()), &buf);
  EncodeVarint(event_tag::kThreadId, static_cast<int64_t>(entry.tid()), &buf);
}

void LogMessage::LogMessageData::FinalizeEncodingAndFormat() {
  // The encoded bytes end where the free tail starts, even when the tail was closed early.
  std::span<char>& remaining = encoded_remaining();
  std::span<const char> encoded_data(encoded_buf.data(),
                                     static_cast<size_t>(remaining.data() - encoded_buf.data()));
  // Two bytes stay for the newline and the NUL.
  std::span<char> string_remaining(string_buf.data(), string_buf.size() - 2);
  entry.prefix_len_ =
      entry.prefix()
          ? FormatLogPrefix(entry.log_severity(), entry.timestamp(), entry.tid(),
                            entry.source_basename(), entry.source_line(),
                            ThreadIsLoggingToLogSink() ? PrefixFormat::kRaw : PrefixFormat::kNotRaw,
                            string_remaining)
          : 0;
  ProtoField field;
  while (field.DecodeFrom(&encoded_data)) {
    if (field.tag() != event_tag::kValue || field.type() != WireType::kLengthDelimited) continue;
    if (!PrintValue(string_remaining, field.bytes_value())) break;
  }
  size_t chars_written = static_cast<size_t>(string_remaining.data() - string_buf.data());
  if (chars_written == 0 || string_buf[chars_written - 1] != '\n') {
    string_buf[chars_written++] = '\n';
  }
  string_buf[chars_written++] = '\0';
  entry.text_message_with_prefix_and_newline_and_nul_ =
      string_view(string_buf.data(), chars_written);
}

LogMessage::OstreamView::OstreamView(LogMessageData& data)
    : data_(data), encoded_remaining_copy_(data_.encoded_remaining()) {
  // Both headers take the whole free space as their budget: what the stream writes is not
  // known in advance.
  message_start_ = EncodeMessageStart(event_tag::kValue, encoded_remaining_copy_.size(),
                                      &encoded_remaining_copy_);
  string_start_ = EncodeMessageStart(value_tag::kString, encoded_remaining_copy_.size(),
                                     &encoded_remaining_copy_);
  setp(encoded_remaining_copy_.data(),
       encoded_remaining_copy_.data() + encoded_remaining_copy_.size());
  data_.manipulated.rdbuf(this);
}

LogMessage::OstreamView::~OstreamView() {
  data_.manipulated.rdbuf(nullptr);
  data_.manipulated.clear();
  if (string_start_.data() == nullptr) {
    // A header did not fit: nothing more goes into this message's encoding.
    std::span<char>& remaining = data_.encoded_remaining();
    remaining = remaining.subspan(remaining.size());
    return;
  }
  const size_t written = static_cast<size_t>(pptr() - pbase());
  if (written == 0) return;
  encoded_remaining_copy_ = encoded_remaining_copy_.subspan(written);
  EncodeMessageLength(string_start_, &encoded_remaining_copy_);
  EncodeMessageLength(message_start_, &encoded_remaining_copy_);
  data_.encoded_remaining() = encoded_remaining_copy_;
}

std::ostream& LogMessage::OstreamView::stream() {
  return data_.manipulated;
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : data_(std::make_unique<LogMessageData>(file, line, severity, Now())) {
  LogBacktraceIfNeeded();
}

LogMessage::LogMessage(const char* file, int line, InfoTag)
    : LogMessage(file, line, LogSeverity::kInfo) {}
LogMessage::LogMessage(const char* file, int line, WarningTag)
    : LogMessage(file, line, LogSeverity::kWarning) {}
LogMessage::LogMessage(const char* file, int line, ErrorTag)
    : LogMessage(file, line, LogSeverity::kError) {}

LogMessage::~LogMessage() = default;

LogMessage& LogMessage::AtLocation(string_view file, int line) {
  data_->entry.full_filename_ = file;
  data_->entry.base_filename_ = Basename(file);
  data_->entry.line_ = line;
  LogBacktraceIfNeeded();
  return *this;
}

LogMessage& LogMessage::NoPrefix() {
  data_->entry.prefix_ = false;
  return *this;
}

LogMessage& LogMessage::WithVerbosity(int verbose_level) {
  if (verbose_level == LogEntry::kNoVerbosityLevel) {
    data_->entry.verbose_level_ = LogEntry::kNoVerbosityLevel;
  } else {
    data_->entry.verbose_level_ = verbose_level < 0 ? 0 : verbose_level;
  }
  return *this;
}

LogMessage& LogMessage::WithTimestamp(Time timestamp) {
  data_->entry.timestamp_ = timestamp;
  return *this;
}

LogMessage& LogMessage::WithThreadID(LogEntry::tid_t tid) {
  data_->entry.tid_ = tid;
  return *this;
}

LogMessage& LogMessage::WithMetadataFrom(const LogEntry& entry) {
  data_->entry.full_filename_ = entry.full_filename_;
  data_->entry.base_filename_ = entry.base_filename_;
  data_->entry.line_ = entry.line_;
  data_->entry.prefix_ = entry.prefix_;
  data_->entry.severity_ = entry.severity_;
  data_->entry.verbose_level_ = entry.verbose_level_;
  data_->entry.timestamp_ = entry.timestamp_;
  data_->entry.tid_ = entry.tid_;
  return *this;
}

LogMessage& LogMessage::WithPerror() {
  data_->is_perror = true;
  return *this;
}

LogMessage& LogMessage::ToSinkAlso(LogSink* sink) {
  if (sink == nullptr) {
    raw_log_internal::InternalLog(LogSeverity::kFatal, kLogMessageFile, 355,
                                  "Check sink failed: null LogSink*");
  }
  data_->extra_sinks.push_back(sink);
  return *this;
}

LogMessage& LogMessage::ToSinkOnly(LogSink* sink) {
  if (sink == nullptr) {
    raw_log_internal::InternalLog(LogSeverity::kFatal, kLogMessageFile, 361,
                                  "Check sink failed: null LogSink*");
  }
  data_->extra_sinks.clear();
  data_->extra_sinks.push_back(sink);
  data_->extra_sinks_only = true;
  return *this;
}

void LogMessage::OutputToSink(LogSink* sink, bool also) {
  if (!also) {
    data_->extra_sinks.clear();
    data_->extra_sinks_only = true;
  }
  if (sink != nullptr) data_->extra_sinks.push_back(sink);
}

LogMessage& LogMessage::operator<<(const std::string& v) {
  CopyToEncodedBuffer(v, StringType::kNotLiteral);
  return *this;
}

LogMessage& LogMessage::operator<<(string_view v) {
  CopyToEncodedBuffer(v, StringType::kNotLiteral);
  return *this;
}

void LogMessage::CopyCString(const char* text) {
  OstreamView view(*data_);
  view.stream() << (text != nullptr ? text : "(null)");
}

LogMessage& LogMessage::operator<<(const wchar_t* v) {
  if (v == nullptr) {
    CopyToEncodedBuffer("(null)", StringType::kNotLiteral);
    return *this;
  }
  return *this << std::wstring_view(v, std::wcslen(v));
}

LogMessage& LogMessage::operator<<(std::wstring_view v) {
  std::span<char>& remaining = data_->encoded_remaining();
  std::span<char> copy = remaining;
  const std::span<char> value_start = EncodeMessageStart(
      event_tag::kValue, v.size() * strings_internal::kMaxEncodedUTF8Size + 11, &copy);
  const std::span<char> string_start = EncodeMessageStart(
      value_tag::kString, v.size() * strings_internal::kMaxEncodedUTF8Size, &copy);
  if (string_start.data() == nullptr) {
    remaining = remaining.subspan(remaining.size());
    return *this;
  }
  for (const wchar_t wc : v) {
    // A character takes at most 4 bytes; stop where one might not fit.
    if (copy.size() < strings_internal::kMaxEncodedUTF8Size) break;
    // Wide characters here are UTF-32 code points; surrogates and values past U+10FFFF are
    // not characters.
    auto code = static_cast<uint32_t>(wc);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    copy = copy.subspan(strings_internal::EncodeUTF8Char(copy.data(), static_cast<char32_t>(code)));
  }
  EncodeMessageLength(string_start, &copy);
  EncodeMessageLength(value_start, &copy);
  remaining = copy;
  return *this;
}

LogMessage& LogMessage::operator<<(std::ostream& (*m)(std::ostream& os)) {
  OstreamView view(*data_);
  view.stream() << m;
  return *this;
}

LogMessage& LogMessage::operator<<(std::ios_base& (*m)(std::ios_base& os)) {
  OstreamView view(*data_);
  view.stream() << m;
  return *this;
}

namespace {

uint64_t ValueTag(StringType type) {
  return type == StringType::kLiteral ? value_tag::kStringLiteral : value_tag::kString;
}

}  // namespace

void LogMessage::CopyToEncodedBuffer(string_view text, StringType type) {
  std::span<char>& remaining = data_->encoded_remaining();
  std::span<char> copy = remaining;
  const std::span<char> start = EncodeMessageStart(event_tag::kValue, text.size() + 11, &copy);
  if (EncodeStringTruncate(ValueTag(type), text, &copy)) {
    EncodeMessageLength(start, &copy);
    remaining = copy;
  } else {
    remaining = remaining.subspan(remaining.size());
  }
}

void LogMessage::CopyToEncodedBuffer(char ch, size_t count, StringType type) {
  std::span<char>& remaining = data_->encoded_remaining();
  std::span<char> copy = remaining;
  const std::span<char> value_start = EncodeMessageStart(event_tag::kValue, count + 11, &copy);
  const std::span<char> string_start = EncodeMessageStart(ValueTag(type), count, &copy);
  if (string_start.data() == nullptr) {
    remaining = remaining.subspan(remaining.size());
    return;
  }
  // As much of the run as fits, like a string that is cut.
  const size_t written = std::min(count, copy.size());
  std::memset(copy.data(), ch, written);
  copy = copy.subspan(written);
  EncodeMessageLength(string_start, &copy);
  EncodeMessageLength(value_start, &copy);
  remaining = copy;
}

void LogMessage::CopyToEncodedBufferWithStructuredProtoField(const StructuredProtoField& field,
                                                             string_view text, StringType type) {
  std::span<char>& remaining = data_->encoded_remaining();
  std::span<char> copy = remaining;
  const std::span<char> start =
      EncodeMessageStart(event_tag::kValue, field.MaxEncodedSize() + text.size() + 11, &copy);
  if (EncodeStructuredProtoField(field, &copy) &&
      EncodeStringTruncate(ValueTag(type), text, &copy)) {
    EncodeMessageLength(start, &copy);
    remaining = copy;
  } else {
    remaining = remaining.subspan(remaining.size());
  }
}

void LogMessage::Flush() {
  if (data_->entry.log_severity() < MinLogLevel()) return;
  if (data_->is_perror) {
    CopyToEncodedBuffer(": ", StringType::kLiteral);
    CopyToEncodedBuffer(base_internal::StrError(errno_saver_()), StringType::kNotLiteral);
    CopyToEncodedBuffer(" [", StringType::kLiteral);
    *this << errno_saver_();
    CopyToEncodedBuffer("]", StringType::kLiteral);
  }
  if (data_->entry.log_severity() == LogSeverity::kFatal && ExitOnDFatal()) {
    // Exactly one fatal message per process calls the fatal-message hook.
    bool expected = false;
    if (seen_fatal.compare_exchange_strong(expected, true, std::memory_order_relaxed)) {
      data_->first_fatal = true;
    }
  }
  data_->FinalizeEncodingAndFormat();
  data_->entry.encoding_ =
      string_view(data_->encoded_buf.data(), static_cast<size_t>(data_->encoded_remaining().data() -
                                                                 data_->encoded_buf.data()));
  SendToLog();
}

void LogMessage::SetFailQuietly() {
  data_->fail_quietly = true;
}

bool LogMessage::IsFatal() const {
  return data_->entry.log_severity() == LogSeverity::kFatal && ExitOnDFatal();
}

void LogMessage::SendToLog() {
  if (IsFatal()) PrepareToDie();
  LogToSinks(data_->entry,
             std::span<LogSink* const>(data_->extra_sinks.data(), data_->extra_sinks.size()),
             data_->extra_sinks_only);
  if (IsFatal()) Die();
}

void LogMessage::PrepareToDie() {
  if (data_->first_fatal) KVTx_CorexInternalOnFatalLogMessage(data_->entry);
  if (data_->fail_quietly) return;
  // The line first; the second send below then carries the stack trace, which the
  // standard-error sink writes in place of the line.
  LogToSinks(data_->entry,
             std::span<LogSink* const>(data_->extra_sinks.data(), data_->extra_sinks.size()),
             data_->extra_sinks_only);
  data_->entry.stack_trace_ = "*** Check failure stack trace: ***\n";
  debugging_internal::DumpStackTrace(0, MaxFramesInLogStackTrace(), ShouldSymbolizeLogStackTrace(),
                                     AppendDumpLine, &data_->entry.stack_trace_);
}

void LogMessage::Die() {
  FlushLogSinks();
  if (data_->fail_quietly) FailQuietly();
  FailWithoutStackTrace();
}

void LogMessage::FailWithoutStackTrace() {
  SetSuppressSigabortTrace(true);
  std::abort();
}

void LogMessage::FailQuietly() {
  // No exit handlers and no stack: the quiet forms report their message and stop.
  _exit(1);
}

void LogMessage::LogBacktraceIfNeeded() {
  if (!IsInitialized()) return;
  if (!ShouldLogBacktraceAt(data_->entry.source_basename(), data_->entry.source_line())) return;
  OstreamView view(*data_);
  view.stream() << " (stacktrace:\n";
  debugging_internal::DumpStackTrace(1, MaxFramesInLogStackTrace(), ShouldSymbolizeLogStackTrace(),
                                     WriteDumpLineToStream, &view.stream());
  view.stream() << ") ";
}

LogMessageFatal::LogMessageFatal(const char* file, int line)
    : LogMessage(file, line, LogSeverity::kFatal) {}

LogMessageFatal::LogMessageFatal(const char* file, int line, const char* failure_msg)
    : LogMessage(file, line, LogSeverity::kFatal) {
  *this << "Check failed: " << failure_msg << " ";
}

LogMessageFatal::~LogMessageFatal() {
  FailWithoutStackTrace();
}

LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line)
    : LogMessage(file, line, LogSeverity::kFatal) {
  SetFailQuietly();
}

LogMessageQuietlyFatal::LogMessageQuietlyFatal(const char* file, int line, const char* failure_msg)
    : LogMessageQuietlyFatal(file, line) {
  *this << "Check failed: " << failure_msg << " ";
}

LogMessageQuietlyFatal::~LogMessageQuietlyFatal() {
  FailQuietly();
}

LogMessageDebugFatal::LogMessageDebugFatal(const char* file, int line)
    : LogMessage(file, line, LogSeverity::kFatal) {}

LogMessageDebugFatal::~LogMessageDebugFatal() {
  FailWithoutStackTrace();
}

LogMessageQuietlyDebugFatal::LogMessageQuietlyDebugFatal(const char* file, int line)
    : LogMessage(file, line, LogSeverity::kFatal) {
  SetFailQuietly();
}

LogMessageQuietlyDebugFatal::~LogMessageQuietlyDebugFatal() {
  FailQuietly();
}

}  // namespace log_internal
}  // namespace KVTx_corex

// A program without the base runtime keeps no copy of the fatal line.
extern "C" KVTX_ATTRIBUTE_WEAK void
KVTx_CorexInternalOnFatalLogMessage(const KVTx_corex::LogEntry& /*entry*/) {}
