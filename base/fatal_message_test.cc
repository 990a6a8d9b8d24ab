/*
 * Checks that the first fatal line is kept for reprinting, and that the process-wide failure
 * states behave as declared. A fatal message ends its process, so those cases run in a child.
 * There a log sink calls the reprint while the message is being delivered, framing it with markers
 * on standard error and writing the expected text to standard output. The parent cuts both out of
 * the captured streams and compares them.
 */
#include "base/failure_signal.h"
#include "base/fatal_message.h"
#include "corelib/log/log.h"
#include "corelib/log/log_sink.h"
#include "corelib/log/log_sink_registry.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace KVTx_base {
namespace {

// On the fatal message, prints between markers on standard error what the reprint writes, and
// on standard output what it should be: the line, cut to 511 characters, with one newline.
class ReprintingSink : public KVTx_corex::LogSink {
 public:
  void Send(const KVTx_corex::LogEntry& entry) override {
    // Later fatal entries are ignored, so the markers are written once.
    if (entry.log_severity() != KVTx_corex::LogSeverity::kFatal || done_) return;
    done_ = true;
    std::string expected(entry.text_message_with_prefix().substr(0, 511));
    if (expected.empty() || expected.back() != '\n') expected += '\n';
    std::printf("dying=%d\n%s", ProcessIsDying(), expected.c_str());
    // Flushed by hand because an aborting process does not flush its stdio buffers, and the parent
    // would lose the expected text.
    std::fflush(stdout);
    std::fputs("<<reprint>>", stderr);
    std::fflush(stderr);
    base_logging::logging_internal::ReprintFatalMessage();
    std::fputs("<<end>>", stderr);
    std::fflush(stderr);
  }

 private:
  bool done_ = false;
};

// What the child's reprint wrote, and what the child expected of it.
std::pair<std::string, std::string> ReprintOfFatal(const std::string& message) {
  const auto child = kvt_testing::RunInChild([&] {
    base_logging::logging_internal::ReprintFatalMessage();  // nothing kept yet
    std::printf("dying=%d\n", ProcessIsDying());
    // Not deleted, since the sink must stay registered until the fatal message ends the child.
    KVTx_corex::AddLogSink(new ReprintingSink);
    LOG(FATAL) << message;
  });
  const size_t begin = child.err.find("<<reprint>>");
  const size_t end = child.err.find("<<end>>");
  // A missing marker yields an empty reprint, which fails the caller's checks instead of making
  // substr throw.
  if (begin == std::string::npos || end == std::string::npos) return {"", child.out};
  // 11 is the length of the opening marker.
  std::string reprint = child.err.substr(begin + 11, end - begin - 11);
  std::string expected = child.out;
  return {reprint, expected};
}

TEST_CASE("the fatal line is kept, cut to 511 characters and ended by one newline") {
  struct Case {
    std::string message;
    const char* ends_with;  // of the reprinted line
  };
  // In the last case the newline sits at offset 508 of the message, so a log prefix of three or
  // more characters pushes it past the cut at 511. The kept line then ends in y and gets a newline
  // of its own.
  const Case cases[] = {
      {"short message", "short message\n"},
      {std::string(600, 'x'), "xxxx\n"},
      {"ends in a newline\n", "ends in a newline\n"},
      {std::string(508, 'y') + "\nzz", "y\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.message.size());
    const auto [reprint, expected] = ReprintOfFatal(c.message);
    // The 0 is printed before the fatal message and the 1 from the sink, so the process was marked
    // as dying before the sink ran.
    CHECK(expected.starts_with("dying=0\ndying=1\n"));
    // Skips the two status lines, eight characters each with their newlines.
    CHECK(reprint == expected.substr(16));
    CHECK(reprint.size() <= 512);
    CHECK(reprint.ends_with(c.ends_with));
    CHECK_FALSE(reprint.ends_with("\n\n"));
  }
  // 600 characters of message make the prefixed line longer than the buffer.
  CHECK(ReprintOfFatal(std::string(600, 'x')).first.size() == 512);
}

TEST_CASE("the dying and flags-parsed states start false and stay set once set") {
  // Neither state can be cleared again, so they are set in a child to leave the test process
  // untouched.
  const auto child = kvt_testing::RunInChild([] {
    std::printf("%d %d ", ProcessIsDying(), base_logging::logging_internal::LoggingFlagsParsed());
    SignalThatProcessIsDying();
    base_logging::logging_internal::SetLoggingFlagsParsed();
    base_go_crash_ReportLogFatal();
    std::printf("%d %d\n", ProcessIsDying(), base_logging::logging_internal::LoggingFlagsParsed());
  });
  CHECK(child.out == "0 0 1 1\n");
}

TEST_CASE("no failure-signal handler is installed or running") {
  for (const char* name : {"failure", "profiling", "stackdump"}) {
    CAPTURE(name);
    CHECK_FALSE(KVTx_ShouldInstallDefaultSignalHandler(name, SIGSEGV));
  }
  CHECK_FALSE(KVTx_UseAlternateStackForSignal(SIGSEGV));
  CHECK_FALSE(InFailureSignalHandler());
  CHECK_FALSE(IsFailureSignalHandlerRunning());
}

}  // namespace
}  // namespace KVTx_base
