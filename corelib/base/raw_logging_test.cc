/*
 * Checks the raw and internal logging macros by what a child process leaves on standard error and
 * by how it ends. Hooks and log functions are registered inside the child's lambda, because a
 * first registration stays in force and would otherwise reach later cases. The tests of exact line
 * length go through two helpers that share one logging statement, so the prefix has the same width
 * each time.
 */
#include "corelib/base/raw_logging.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace KVTx_corex::raw_log_internal {
namespace {

// The only logging statement behind OutputOf(), so the line number in the prefix, and with it the
// prefix length, is the same for every body.
void LogBody(const std::string& body) {
  KVTX_RAW_LOG(WARNING, "%s", body.c_str());
}

std::string OutputOf(const std::string& body) {
  return kvt_testing::RunInChild([&] { LogBody(body); }).err;
}

TEST_CASE("raw log writes the file, line and message as one line") {
  const std::string out = OutputOf("value 42");
  const std::string head = "[raw_logging_test.cc : ";
  const std::string tail = "] RAW: value 42\n";
  // Strictly greater leaves at least one character between head and tail for the line number;
  // without it the length computed for `line` could wrap around.
  REQUIRE(out.size() > head.size() + tail.size());
  CHECK(out.substr(0, head.size()) == head);
  CHECK(out.substr(out.size() - tail.size()) == tail);
  const std::string line = out.substr(head.size(), out.size() - head.size() - tail.size());
  CHECK(std::stoi(line) > 0);
}

TEST_CASE("raw log cuts an oversized message and marks it") {
  const auto child = kvt_testing::RunInChild([] {
    const std::string huge(5000, 'x');
    KVTX_RAW_LOG(INFO, "%s", huge.c_str());
  });
  REQUIRE(child.exited);
  constexpr char kMarker[] = " ... (message truncated)\n";
  CHECK(child.err.size() <= 3000);
  // The lower bound shows that the text is kept up to near the limit, not dropped in favour of the
  // marker alone.
  CHECK(child.err.size() > 2900);
  REQUIRE(child.err.size() > strlen(kMarker));
  CHECK(child.err.substr(child.err.size() - strlen(kMarker)) == kMarker);
  CHECK(child.err.find('\0') == std::string::npos);
}

// Logs a message that makes the whole line (prefix included, newline excluded) `total` bytes.
std::string LogLineOfLength(size_t total) {
  // An empty body yields just the prefix and a newline, hence the minus 1. With a 32-byte prefix,
  // a total of 2998 asks for 2966 y's. `total` must not be below the prefix length, or the
  // unsigned subtraction wraps.
  const size_t prefix = OutputOf("").size() - 1;
  return OutputOf(std::string(total - prefix, 'y'));
}

TEST_CASE("a line that leaves no room for its newline is marked as truncated") {
  constexpr char kMarker[] = " ... (message truncated)\n";
  struct Case {
    size_t total;
    bool truncated;
  };
  // 2998 bytes plus the newline give 2999 and pass uncut; one byte more is already expected to be
  // cut, although 2999 plus a newline would be exactly 3000.
  for (const Case c : {Case{2998, false}, Case{2999, true}, Case{3000, true}}) {
    CAPTURE(c.total);
    const std::string out = LogLineOfLength(c.total);
    CHECK(out.find('\0') == std::string::npos);
    CHECK(out.back() == '\n');
    CHECK(out.size() <= 3000);
    CHECK((out.find(kMarker) != std::string::npos) == c.truncated);
    if (!c.truncated) CHECK(out.size() == c.total + 1);
  }
}

TEST_CASE("a fatal raw log runs the abort hook and aborts even when filtered out") {
  const auto child = kvt_testing::RunInChild([] {
    // Rejects every message, so the exact comparison at the end also proves that neither logged
    // text got out.
    RegisterLogFilterAndPrefixHook(
        [](LogSeverity, const char*, int, char**, int*) { return false; });
    RegisterAbortHook([](const char* file, int, const char*, const char*, const char*) {
      // Abort hooks run on the way down and must not allocate.
      constexpr char kSaw[] = "abort hook saw ";
      // The minus 1 leaves out the terminating NUL, which would otherwise show up in the captured
      // text.
      AsyncSignalSafeWriteError(kSaw, sizeof(kSaw) - 1);
      AsyncSignalSafeWriteError(file, strlen(file));
      AsyncSignalSafeWriteError("\n", 1);
    });
    KVTX_RAW_LOG(INFO, "suppressed");
    KVTX_RAW_LOG(FATAL, "also suppressed");
  });
  CHECK(child.Aborted());
  CHECK(child.err == "abort hook saw raw_logging_test.cc\n");
}

TEST_CASE("the first registered hook wins") {
  const auto child = kvt_testing::RunInChild([] {
    RegisterLogFilterAndPrefixHook([](LogSeverity, const char*, int, char** buf, int* size) {
      // Writes 7 characters, then moves the buffer on by 7 and shrinks the remaining size by 7, so
      // that the message lands right behind the prefix.
      const int n = snprintf(*buf, static_cast<size_t>(*size), "first: ");
      *buf += n;
      *size -= n;
      return true;
    });
    // Were this hook to take over, it would filter the message out and err would be empty.
    RegisterLogFilterAndPrefixHook(
        [](LogSeverity, const char*, int, char**, int*) { return false; });
    KVTX_RAW_LOG(ERROR, "kept");
  });
  CHECK(child.err == "first: kept\n");
}

TEST_CASE("a failed raw check is fatal with the condition and explanation") {
  KVT_CHECK_DEATH(KVTX_RAW_CHECK(1 + 1 == 3, "arithmetic is broken"),
                  "RAW: Check 1 + 1 == 3 failed: arithmetic is broken");
}

TEST_CASE("internal logs go through the log function that was registered first") {
  // The legacy logging layer registers its function when the program loads; it drops internal
  // logs below FATAL, and a later registration does not replace it.
  const auto child = kvt_testing::RunInChild([] {
    KVTX_INTERNAL_LOG(INFO, std::string("dropped"));
    // If this function were installed, the next log would print a line starting with "custom"; the
    // empty err below rules that out.
    RegisterInternalLogFunction(
        [](LogSeverity severity, const char*, int, const std::string& message) {
          const std::string text =
              "custom " + std::to_string(static_cast<int>(severity)) + " " + message + "\n";
          AsyncSignalSafeWriteError(text.data(), text.size());
        });
    KVTX_INTERNAL_LOG(ERROR, std::string("not replaced"));
  });
  CHECK(child.exited);
  CHECK(child.err == "");
  KVT_CHECK_DEATH(KVTX_INTERNAL_LOG(FATAL, std::string("fatal internal log")),
                  "fatal internal log");
}

TEST_CASE("writing to standard error preserves errno, also when the write fails") {
  const auto child = kvt_testing::RunInChild([] {
    // With the descriptor closed the write fails with EBADF, which would replace the ENOENT set
    // next if errno were not restored.
    close(STDERR_FILENO);
    errno = ENOENT;
    AsyncSignalSafeWriteError("x", 1);
    // Distinct exit codes tell which of the two writes changed errno: 3 for the one-byte write, 4
    // for the empty one.
    if (errno != ENOENT) _exit(3);
    AsyncSignalSafeWriteError("", 0);
    if (errno != ENOENT) _exit(4);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

}  // namespace
}  // namespace KVTx_corex::raw_log_internal
