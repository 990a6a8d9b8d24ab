/*
 * Sends reports and a log line through recording hooks, then removes the hooks and captures
 * standard error to see the default at work. The recorders append to file-level vectors, which the
 * test case clears before it installs the hooks and reads once they are removed.
 */
#include "base/report_error.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace {

// Holds copies of the strings, so the checks can run after the hook has returned; a null pointer
// is kept as an empty string.
struct Seen {
  std::string function, file, condition, message;
  long line = 0;
  bool force = false;
};
std::vector<Seen> reports;
std::vector<std::string> logs;

bool RecordReport(bool force, const char* function, const char* file, long line,
                  const char* condition, const char* message) {
  reports.push_back({function ? function : "", file ? file : "", condition ? condition : "",
                     message, line, force});
  // This answer has to travel back through KVTCReportErrorInternal to both checked calls.
  return true;
}
void RecordLog(const char* message) { logs.push_back(message); }

TEST_CASE("reports and logs reach the installed hooks formatted, and the default comes back") {
  reports.clear();
  logs.clear();
  KVTx_base::SetReportHooks({&RecordReport, &RecordLog});
  CHECK(KVTCReportErrorInternal(true, "g", "f.cc", 12, "c", "value %d of %s", 7, "x"));
  KVTCLogInternal(nullptr, nullptr, 0, "plain %s", "line");
  CHECK(KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr, nullptr));
  KVTx_base::SetReportHooks({});
  REQUIRE(reports.size() == 2);
  CHECK(reports[0].message == "value 7 of x");
  CHECK(reports[0].file == "f.cc");
  CHECK(reports[0].line == 12);
  CHECK(reports[0].force);
  CHECK(reports[1].message.empty());
  REQUIRE(logs.size() == 1);
  CHECK(logs[0] == "plain line");
  // The standard-error default answers "not under tests".
  bool answer = true;
  const std::string written = kvt_testing::StandardErrorOf(
      [&] { answer = KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "to stderr"); });
  CHECK_FALSE(answer);
  CHECK(written.find("to stderr") != std::string::npos);
  // Still two: the last report did not reach the removed hook.
  CHECK(reports.size() == 2);
}

}  // namespace
