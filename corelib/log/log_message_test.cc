/*
 * Tests build a LogMessage by hand or go through LOG, hand it to a sink that copies what it
 * receives, and check the line, the text or the decoded event. LogOne is the short path for one
 * message with a fixed time, thread and location, and EncodedValues unpacks an event's values.
 * Hand-built messages are flushed before the sink is read, and the sink is declared first so that
 * it outlives the message. Tests that set the log time zone, initialise logging or register sinks
 * run in a child process or a death check, which keeps that process-wide state out of the other
 * tests.
 */
#include "corelib/log/globals.h"
#include "corelib/log/internal/log_format.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/log/internal/proto.h"
#include "corelib/log/log.h"
#include "corelib/log/log_sink_registry.h"
#include "corelib/time/time_zone.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

using log_internal::LogMessage;

// What a sink saw of one message.
struct Captured {
  std::string line;  // the text with prefix and newline
  std::string text;  // without prefix and newline
  std::string encoded;
  LogSeverity severity;
  int verbosity;
};

// Keeps a copy of each message so that a test can look at it after the logging call is over. It
// has no lock, so it suits only tests that log from one thread.
class CapturingSink final : public LogSink {
 public:
  void Send(const LogEntry& entry) override {
    // The entry hands out views of its text and encoding, so they are copied into strings here;
    // the tests read them long after Send has returned.
    messages.push_back({std::string(entry.text_message_with_prefix_and_newline()),
                        std::string(entry.text_message()), std::string(entry.encoded_message()),
                        entry.log_severity(), entry.verbosity()});
  }
  std::vector<Captured> messages;
};

// 2001-09-09 01:46:40.000042 UTC, and one second into 2040 (past the 32-bit seconds).
constexpr int64_t kMicros = 1000000000000042;
// The first factor is 64 bits wide before the multiplication, which would overflow an int.
// 2208988801 is above 2147483647, the largest signed 32-bit value.
constexpr int64_t kMicros2040 = int64_t{2208988801} * 1000000 + 7;

// Logs one message with fixed metadata and returns what the sink saw. The defaults give "5" as the
// thread and "map.cc:42" as the location, since the prefix shows only the part of the path after
// the last slash.
Captured LogOne(LogSeverity severity, const std::string& body, int tid = 5,
                int64_t micros = kMicros, const char* file = "dir/map.cc", int line = 42) {
  CapturingSink sink;
  LogMessage message(file, line, severity);
  message.WithTimestamp(FromUnixMicros(micros)).WithThreadID(tid).ToSinkOnly(&sink) << body;
  // The message is still alive when the sink is checked on the next line, so it has to be sent
  // explicitly.
  message.Flush();
  REQUIRE(sink.messages.size() == 1);
  return sink.messages[0];
}

TEST_CASE("a log line has the exact prefix layout") {
  // No log time zone is set: the date reads 0000, hours and minutes 00:00, and the seconds
  // field holds the seconds since the epoch.
  CHECK(LogOne(LogSeverity::kInfo, "hello").line ==
        "I0000 00:00:1000000000.000042       5 map.cc:42] hello\n");
  // The thread number is right-aligned in seven columns after one space: 5 gets seven spaces in
  // front, 1234567 exactly one. The eight digits of the next case widen the field instead of being
  // cut.
  CHECK(LogOne(LogSeverity::kWarning, "w", 1234567).line ==
        "W0000 00:00:1000000000.000042 1234567 map.cc:42] w\n");
  CHECK(LogOne(LogSeverity::kError, "e", 12345678).line ==
        "E0000 00:00:1000000000.000042 12345678 map.cc:42] e\n");
  CHECK(LogOne(LogSeverity::kInfo, "late", 5, kMicros2040).line ==
        "I0000 00:00:2208988801.000007       5 map.cc:42] late\n");
  // A severity of 7 is logged as ERROR, -2 as INFO.
  const Captured seven = LogOne(static_cast<LogSeverity>(7), "x");
  CHECK(seven.severity == LogSeverity::kError);
  CHECK(seven.line[0] == 'E');
  CHECK(LogOne(static_cast<LogSeverity>(-2), "x").line[0] == 'I');
}

TEST_CASE("with a log time zone the prefix shows the civil date and time") {
  // The time zone is set in a child because the other tests expect the prefix of a process without
  // one.
  const auto child = kvt_testing::RunInChild([] {
    log_internal::SetTimeZone(UTCTimeZone());
    // 2026-03-02 13:05:09.000042 UTC.
    const std::string line =
        LogOne(LogSeverity::kInfo, "zoned", 123, int64_t{1772456709} * 1000000 + 42, "x", 7).line;
    // The child's captured output is the way back to the parent; a variable set in the child would
    // not be seen there.
    std::cout << line;
  });
  CHECK(child.exited);
  CHECK(child.out == "I0302 13:05:09.000042     123 x:7] zoned\n");
}

TEST_CASE("the prefix needs room for its fixed fields and for the line number") {
  std::vector<char> storage(100, '#');
  // The fixed fields alone take 38 bytes for this time and thread, so 33 cannot hold them. The
  // call then returns 0 and leaves an empty span, so that a caller cannot go on to write text
  // behind a partial prefix.
  std::span<char> small(storage.data(), 33);
  CHECK(log_internal::FormatLogPrefix(LogSeverity::kInfo, FromUnixMicros(kMicros), 5, "f.cc", 1,
                                      log_internal::PrefixFormat::kNotRaw, small) == 0);
  CHECK(small.empty());

  // A base name that leaves fewer than 14 bytes drops ":line] ".
  std::span<char> buf(storage.data(), 60);
  // The fixed fields take 38 bytes and the name 20, so 58 of the 60 are used and 2 remain. That is
  // under the 14 needed, so the line number is left out, and so is the "RAW: " marker.
  const size_t n = log_internal::FormatLogPrefix(LogSeverity::kInfo, FromUnixMicros(kMicros), 5,
                                                 std::string(20, 'n'), 1234,
                                                 log_internal::PrefixFormat::kRaw, buf);
  // The call moves the start of buf past what it wrote, so the result is read from the storage
  // behind it.
  CHECK(std::string(storage.data(), n) ==
        "I0000 00:00:1000000000.000042       5 " + std::string(20, 'n'));
  CHECK(buf.empty());

  // This form takes the civil time and the fraction of a second directly, so its result does not
  // depend on a log time zone.
  CHECK(log_internal::FormatLogMessage(LogSeverity::kWarning, CivilSecond(2026, 3, 2, 13, 5, 9),
                                       Microseconds(42), 123, "x", 7,
                                       log_internal::PrefixFormat::kRaw,
                                       "msg") == "W0302 13:05:09.000042     123 x:7] RAW: msg");
}

TEST_CASE("inserted values are written as the stream writes them") {
  const char* null_text = nullptr;
  CapturingSink sink;
  {
    LogMessage message("a.cc", 1, LogSeverity::kInfo);
    // std::hex stays in force between insertions, so both 255 and 16 come out in hexadecimal, with
    // a base prefix; std::dec ends it before the remaining values.
    message.ToSinkOnly(&sink) << "n=" << 42 << " " << null_text << " " << true << " " << std::hex
                              << 255 << " " << 16 << std::dec << " " << 1.5 << " " << 'c' << " "
                              << std::string("str") << " " << string_view("view");
    message.Flush();
  }
  {
    LogMessage message("a.cc", 1, LogSeverity::kInfo);
    // Wide text is converted to UTF-8. The lone surrogate D800 and the value 110000 hex, one past
    // the last code point, have no valid encoding, and each becomes the replacement character EF
    // BF BD.
    message.ToSinkOnly(&sink) << L"caf\u00e9 " << static_cast<const wchar_t*>(nullptr) << " "
                              << std::wstring_view(L"\xD800!") << wchar_t{0x110000};
    message.Flush();
  }
  REQUIRE(sink.messages.size() == 2);
  CHECK(sink.messages[0].text == "n=42 (null) true 0xff 0x10 1.5 c str view");
  CHECK(sink.messages[1].text == "caf\xC3\xA9 (null) \xEF\xBF\xBD!\xEF\xBF\xBD");
}

TEST_CASE("the line ends in exactly one newline") {
  // The body already ends in a newline, so none is added.
  CHECK(LogOne(LogSeverity::kInfo, "ends\n").line ==
        "I0000 00:00:1000000000.000042       5 map.cc:42] ends\n");
  CapturingSink sink;
  LogMessage message("a.cc", 1, LogSeverity::kInfo);
  // With neither prefix nor text, the line still consists of its newline.
  message.NoPrefix().ToSinkOnly(&sink);
  message.Flush();
  REQUIRE(sink.messages.size() == 1);
  CHECK(sink.messages[0].line == "\n");
}

TEST_CASE("an over-long message is cut and still ends with a newline") {
  const Captured huge = LogOne(LogSeverity::kInfo, std::string(20000, 'x'));
  // The one byte held back is for the terminating NUL, which is not part of the line.
  CHECK(huge.line.size() == log_internal::kLogMessageBufferSize - 1);
  CHECK(huge.line.back() == '\n');
  // The newline directly follows the kept characters: the cut removes the end of the body and
  // makes room for the newline.
  CHECK(huge.line.substr(huge.line.size() - 3) == "xx\n");

  // Many small values: the buffer closes when a value no longer fits, and the line still ends
  // with a newline.
  CapturingSink sink;
  LogMessage message("a.cc", 1, LogSeverity::kInfo);
  message.ToSinkOnly(&sink);
  // Written in full, the numbers would take 18890 digits and 5000 commas, 23890 characters, so the
  // buffer fills long before the loop ends. Insertions after that point must be harmless.
  for (int i = 0; i < 5000; ++i) message << i << ",";
  message.Flush();
  REQUIRE(sink.messages.size() == 1);
  // Only an upper bound is checked, because where the text stops depends on which value was the
  // first not to fit.
  CHECK(sink.messages[0].line.size() < log_internal::kLogMessageBufferSize);
  CHECK(sink.messages[0].line.back() == '\n');
  CHECK(sink.messages[0].text.substr(0, 8) == "0,1,2,3,");
}

TEST_CASE("a PLOG message ends with the saved errno's text and number, and errno survives") {
  CapturingSink sink;
  // Set before the message is constructed, because the message takes its copy of errno at that
  // point.
  errno = 2;
  {
    LogMessage message("a.cc", 1, LogSeverity::kError);
    message.WithPerror().ToSinkOnly(&sink) << "open";
    errno = 0;  // the saved value is used, and restored when the statement ends
    message.Flush();
  }
  // Checked after the block, since errno is restored when the message is destroyed, and before the
  // other checks, which might change errno themselves.
  CHECK(errno == 2);
  REQUIRE(sink.messages.size() == 1);
  CHECK(sink.messages[0].text == "open: No such file or directory [2]");
}

TEST_CASE("the encoded event carries the metadata and one value per insertion") {
  CapturingSink sink;
  LogMessage message("dir/f.cc", 77, LogSeverity::kInfo);
  message.WithTimestamp(FromUnixMicros(kMicros)).WithThreadID(9).WithVerbosity(2).ToSinkOnly(&sink)
      << "lit" << std::string("str") << 5;
  message.Flush();
  REQUIRE(sink.messages.size() == 1);
  CHECK(sink.messages[0].verbosity == 2);

  std::span<const char> data(sink.messages[0].encoded.data(), sink.messages[0].encoded.size());
  std::vector<std::string> values;
  std::vector<uint64_t> value_tags;
  log_internal::ProtoField field;
  // Each call takes one field off the front of the span and returns false when no further field
  // can be read.
  while (field.DecodeFrom(&data)) {
    switch (field.tag()) {
    case 2:
      CHECK(field.string_value() == "dir/f.cc");
      break;
    case 3:
      CHECK(field.value() == 77);
      break;
    case 4:
      // The event stores the time in nanoseconds, hence the factor 1000; the product, about 1e18,
      // still fits in 64 signed bits.
      CHECK(field.int64_value() == kMicros * 1000);
      break;
    case 5:
      CHECK(field.value() == 598);  // INFO at verbosity 2
      break;
    case 6:
      CHECK(field.value() == 9);
      break;
    // A value is a nested message. Its first field holds the text, and that field's tag tells
    // whether the text was a string literal.
    case 7: {
      std::span<const char> value = field.bytes_value();
      log_internal::ProtoField inner;
      REQUIRE(inner.DecodeFrom(&value));
      value_tags.push_back(inner.tag());
      values.emplace_back(inner.string_value());
      break;
    }
    default:
      // An unknown field fails the test, so a field added to the event also needs a case in this
      // switch.
      FAIL("unexpected field " << field.tag());
    }
  }
  CHECK(values == std::vector<std::string>{"lit", "str", "5"});
  // Literals are told apart from other text.
  CHECK(value_tags == std::vector<uint64_t>{6, 1, 1});
}

// The fields of each value (field 7) of an encoded event, in order.
std::vector<std::vector<log_internal::ProtoField>> EncodedValues(const std::string& encoded) {
  std::vector<std::vector<log_internal::ProtoField>> values;
  std::span<const char> data(encoded.data(), encoded.size());
  log_internal::ProtoField field;
  while (field.DecodeFrom(&data)) {
    if (field.tag() != 7) continue;
    std::span<const char> value = field.bytes_value();
    // The entry is added before its fields are decoded, so a value without fields still counts and
    // the positions match the order of insertion.
    values.emplace_back();
    log_internal::ProtoField inner;
    while (inner.DecodeFrom(&value)) values.back().push_back(inner);
  }
  return values;
}

TEST_CASE("runs of one character are encoded as literal or text values and cut to fit") {
  CapturingSink sink;
  LogMessage message("f.cc", 1, LogSeverity::kInfo);
  message.ToSinkOnly(&sink).NoPrefix();
  message.CopyToEncodedBuffer('=', 3, log_internal::StringType::kLiteral);
  // A run of length 0 adds nothing to the line, which goes from "===" straight to "xx", but it
  // still produces an encoded value with empty text.
  message.CopyToEncodedBuffer('-', 0, log_internal::StringType::kNotLiteral);
  message.CopyToEncodedBuffer('x', 2, log_internal::StringType::kNotLiteral);
  message.CopyToEncodedBuffer('.', 20000, log_internal::StringType::kNotLiteral);
  message.Flush();
  REQUIRE(sink.messages.size() == 1);
  const std::string& line = sink.messages[0].line;
  CHECK(line.substr(0, 6) == "===xx.");
  CHECK(line.size() < log_internal::kLogMessageBufferSize);
  CHECK(line.back() == '\n');

  const auto values = EncodedValues(sink.messages[0].encoded);
  REQUIRE(values.size() == 4);
  CHECK(values[0][0].tag() == 6);
  CHECK(values[0][0].string_value() == "===");
  CHECK(values[1][0].tag() == 1);
  CHECK(values[1][0].string_value().empty());
  CHECK(values[2][0].string_value() == "xx");
  // The lower bound shows that a run too long for the buffer is shortened to the room left, not
  // dropped whole.
  CHECK(values[3][0].string_value().size() > 14000);
  CHECK(values[3][0].string_value().find_first_not_of('.') == std::string::npos);
}

TEST_CASE("a structured field is encoded ahead of its value's text and kept out of the line") {
  using log_internal::StructuredProtoField;
  using log_internal::WireType;
  // The zero byte in the middle shows that the length is taken from the size passed in and not
  // from a terminator.
  const char bytes[] = {'a', '\0', 'b'};
  struct Case {
    StructuredProtoField::Value value;
    WireType type;
    uint64_t want;  // the number read back, or the length for bytes
  };
  // The expected numbers are the stored bits. A negative varint is sign-extended to 64 bits, so
  // int32 -1 reads back as all ones, while the fixed 32-bit form of -1 stays at 32 bits.
  // Floating-point values keep their IEEE pattern: 1.5 has exponent field 3FF and a top fraction
  // bit of 1, giving 3FF8 followed by zeros.
  const Case cases[] = {
      {StructuredProtoField::Varint(uint64_t{300}), WireType::kVarint, 300},
      {StructuredProtoField::Varint(int32_t{-1}), WireType::kVarint, ~uint64_t{0}},
      {StructuredProtoField::Varint(int64_t{-2}), WireType::kVarint, ~uint64_t{1}},
      {StructuredProtoField::Varint(uint32_t{7}), WireType::kVarint, 7},
      {StructuredProtoField::Varint(true), WireType::kVarint, 1},
      {StructuredProtoField::I64(1.5), WireType::k64Bit, 0x3FF8000000000000},
      {StructuredProtoField::I64(int64_t{-1}), WireType::k64Bit, ~uint64_t{0}},
      {StructuredProtoField::I32(1.5f), WireType::k32Bit, 0x3FC00000},
      {StructuredProtoField::I32(int32_t{-1}), WireType::k32Bit, 0xFFFFFFFF},
      {StructuredProtoField::Bytes(bytes, sizeof(bytes)), WireType::kLengthDelimited, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.type));
    CAPTURE(c.want);
    CapturingSink sink;
    LogMessage message("f.cc", 1, LogSeverity::kInfo);
    message.ToSinkOnly(&sink).NoPrefix();
    message.CopyToEncodedBufferWithStructuredProtoField(StructuredProtoField(21, c.value), "id",
                                                        log_internal::StringType::kNotLiteral);
    message.Flush();
    REQUIRE(sink.messages.size() == 1);
    // Only the text reaches the line; the structured field is visible in the encoded event alone.
    CHECK(sink.messages[0].line == "id\n");
    const auto values = EncodedValues(sink.messages[0].encoded);
    REQUIRE(values.size() == 1);
    // The order within the value matters: the structured field comes first and the text, with tag
    // 1, second.
    REQUIRE(values[0].size() == 2);
    const log_internal::ProtoField& field = values[0][0];
    CHECK(field.tag() == 21);
    CHECK(field.type() == c.type);
    if (c.type == WireType::kLengthDelimited) {
      CHECK(field.string_value() == std::string_view(bytes, sizeof(bytes)));
    } else {
      CHECK(field.value() == c.want);
    }
    CHECK(values[0][1].tag() == 1);
    CHECK(values[0][1].string_value() == "id");
  }
}

TEST_CASE("messages below the minimum level reach no sink") {
  CapturingSink sink;
  {
    // The raised minimum is confined to this block, because other tests log at INFO. Naming a sink
    // with ToSinkOnly does not get a message past the minimum.
    ScopedMinLogLevel min_level(LogSeverityAtLeast::kError);
    LogMessage message("a.cc", 1, LogSeverity::kWarning);
    message.ToSinkOnly(&sink) << "dropped";
    message.Flush();
  }
  CHECK(sink.messages.empty());
}

// Logs from within Send. If that inner message were passed to the registered sinks it would call
// Send again without end.
class LoggingSink final : public LogSink {
 public:
  void Send(const LogEntry& entry) override {
    // Counted before the inner statement, so that a nested call of Send would show in the number.
    ++sends;
    LOG(INFO) << "inner of " << entry.text_message();
  }
  int sends = 0;
};

TEST_CASE("a message logged inside a sink goes straight to standard error in the raw form") {
  // The child reports a failed condition through exit code 3, which the parent checks; a normal
  // return gives 0.
  const auto child = kvt_testing::RunInChild([] {
    LoggingSink sink;
    AddLogSink(&sink);
    LOG(INFO) << "outer";
    RemoveLogSink(&sink);
    // The inner message reached no sink, so the logging sink ran once.
    if (sink.sends != 1) std::_Exit(3);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK(child.err.find("] outer\n") != std::string::npos);
  CHECK(child.err.find("] RAW: inner of outer\n") != std::string::npos);
}

TEST_CASE("sinks: extra sinks only, registration order, and standard error before initialisation") {
  const auto child = kvt_testing::RunInChild([] {
    CapturingSink extra;
    CapturingSink global;
    {
      LogMessage message("a.cc", 1, LogSeverity::kInfo);
      message.ToSinkOnly(&extra) << "only extra";
      message.Flush();
    }
    AddLogSink(&global);
    {
      LogMessage message("a.cc", 1, LogSeverity::kInfo);
      message.ToSinkAlso(&extra) << "both";
      message.Flush();
    }
    RemoveLogSink(&global);
    // The extra sink gets both messages. The global one gets only the second, as it is registered
    // after the first was sent.
    if (extra.messages.size() != 2 || global.messages.size() != 1) std::_Exit(3);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  // Logging is never initialised, so INFO reaches standard error although the threshold is
  // ERROR; the extra-only message does not.
  CHECK(child.err.find("only extra") == std::string::npos);
  CHECK(child.err.find("] both\n") != std::string::npos);
}

TEST_CASE("once logging is initialised, a statement at the backtrace location adds a stack trace") {
  const auto child = kvt_testing::RunInChild([] {
    // From here on the threshold decides what reaches standard error, so it is lowered to INFO on
    // the next line; otherwise neither message would show up.
    log_internal::SetInitialized();
    SetStderrThreshold(LogSeverityAtLeast::kInfo);
    // The location is the statement's base file name and line.
    const int line = __LINE__ + 2;
    SetLogBacktraceLocation("log_message_test.cc", line);
    LOG(INFO) << "traced";
    LOG(INFO) << "plain";
  });
  CHECK(child.exited);
  // The trace stands between the prefix and the message text: the search starts at the closing
  // bracket of the prefix, and the text follows the trace's closing parenthesis.
  const size_t traced = child.err.find("]  (stacktrace:\n    @ ");
  REQUIRE(traced != std::string::npos);
  CHECK(child.err.find(") traced\n", traced) != std::string::npos);
  CHECK(child.err.find("] plain\n") != std::string::npos);
  // The opening parenthesis lies 3 characters into the match, so starting at 4 skips the trace
  // already found and would find only a second one.
  CHECK(child.err.find("(stacktrace:", traced + 4) == std::string::npos);
}

class CountingSink final : public LogSink {
 public:
  // Several logging threads may be in here at once, so the count is atomic. Relaxed order is
  // enough, because the total is read after the threads are joined.
  void Send(const LogEntry&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> count{0};
};

TEST_CASE("threads log while sinks are added and removed") {
  const auto child = kvt_testing::RunInChild([] {
    CountingSink stays;
    AddLogSink(&stays);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // The thread number is captured by value, as the loop variable changes while the threads
      // run.
      threads.emplace_back([t] {
        for (int i = 0; i < 100; ++i) LOG(INFO) << "thread " << t << " message " << i;
      });
    }
    for (int i = 0; i < 100; ++i) {
      // This sink lives for one pass of the loop. It must be removed before it is destroyed, and
      // the test relies on no thread still being inside its Send once RemoveLogSink has returned.
      CountingSink passing;
      AddLogSink(&passing);
      RemoveLogSink(&passing);
    }
    // All four threads must finish before the count is read and before the sink is removed; 4
    // threads with 100 messages each give 400.
    for (std::thread& thread : threads) thread.join();
    FlushLogSinks();
    RemoveLogSink(&stays);
    if (stays.count.load() != 400) std::_Exit(3);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  // Every line arrived whole.
  size_t lines = 0;
  // Each search resumes one character past the last match, so every occurrence is counted once.
  for (size_t at = child.err.find("] thread "); at != std::string::npos;
       at = child.err.find("] thread ", at + 1)) {
    ++lines;
  }
  CHECK(lines == 400);
}

TEST_CASE("duplicate and mismatched sink registrations end the process") {
  // The expected text includes the name and number in front of the bracket as well as the words,
  // so this check has to follow any change to them.
  KVT_CHECK_DEATH(
      {
        CapturingSink sink;
        AddLogSink(&sink);
        AddLogSink(&sink);
      },
      "log_sink_set:225] Duplicate log sinks are not supported");
  // The sink was never added, so there is nothing to remove; this ends the process instead of
  // being ignored.
  KVT_CHECK_DEATH(
      {
        CapturingSink sink;
        RemoveLogSink(&sink);
      },
      "log_sink_set:237] Mismatched log sink being removed");
  // A null sink is refused by ToSinkAlso itself, before any text is inserted or the message is
  // flushed.
  KVT_CHECK_DEATH(
      {
        LogMessage message("a.cc", 1, LogSeverity::kInfo);
        message.ToSinkAlso(nullptr);
      },
      "Check sink failed: null LogSink*");
}

}  // namespace
}  // namespace KVTx_corex
