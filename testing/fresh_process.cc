#include "testing/fresh_process.h"

#include "testing/resource_use.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvt_testing {

namespace {

constexpr char kBodyVariable[] = "KVT_FRESH_PROCESS_BODY";

std::atomic<int> failed_assertions{0};

// Counts the assertions that fail, the failures a body adds itself (FAIL_CHECK, FAIL: messages
// of check or require severity) and exceptions that end a test case, so that a body's own
// doctest checks decide the fresh run's result along with what the body returns.
struct FailureCounter final : doctest::IReporter {
  explicit FailureCounter(const doctest::ContextOptions&) {}
  void report_query(const doctest::QueryData&) override {}
  void test_run_start() override {}
  void test_run_end(const doctest::TestRunStats&) override {}
  void test_case_start(const doctest::TestCaseData&) override {}
  void test_case_reenter(const doctest::TestCaseData&) override {}
  void test_case_end(const doctest::CurrentTestCaseStats&) override {}
  void test_case_exception(const doctest::TestCaseException&) override { ++failed_assertions; }
  void subcase_start(const doctest::SubcaseSignature&) override {}
  void subcase_end() override {}
  void log_assert(const doctest::AssertData& data) override {
    if (data.m_failed) ++failed_assertions;
  }
  void log_message(const doctest::MessageData& data) override {
    if ((data.m_severity & (doctest::assertType::is_check | doctest::assertType::is_require)) !=
        0) {
      ++failed_assertions;
    }
  }
  void test_case_skipped(const doctest::TestCaseData&) override {}
};
REGISTER_LISTENER("kvt_fresh_process_failures", 1, FailureCounter);

}  // namespace

bool KVTInFreshProcess() {
  return std::getenv(kBodyVariable) != nullptr;
}

bool KVTRunInFreshProcess(const char* testCase, int id, const std::vector<std::string>& environment,
                          const std::function<bool()>& body) {
  if (const char* only = std::getenv(kBodyVariable)) {
    if (std::atoi(only) != id) return true;
    const int failed_before = failed_assertions.load();
    const bool passed = body() && failed_assertions.load() == failed_before;
    // Ends as a host does: background work the body started (queues, timers) is brought to
    // rest by the kit's exit hook before the exit handlers run.
    std::exit(passed ? 0 : 1);
  }
  // The filter separates patterns at commas unless they are escaped.
  std::string filter = "--test-case=";
  for (const char* c = testCase; *c != '\0'; ++c) {
    if (*c == ',') filter += '\\';
    filter += *c;
  }
  std::vector<std::string> env = environment;
  env.push_back(std::string(kBodyVariable) + "=" + std::to_string(id));
  // A hang guard, as long as the whole program's own limit (its test's TIMEOUT): a body that a
  // loaded machine slows, a map settling for minutes, is never stopped before its parent would be.
  const int kTimeoutSeconds = SanitizerBuild() ? 2400 : 1200;
  const ChildResult child = RunProgram(
      {std::filesystem::read_symlink("/proc/self/exe").native(), filter}, env, "", kTimeoutSeconds);
  if (!child.exited || child.exit_code != 0 || !child.err.empty()) {
    std::fprintf(stderr,
                 "fresh run %d of \"%s\": exit %d, signal %d%s, standard output:\n%s\n"
                 "standard error:\n%s\n",
                 id, testCase, child.exit_code, child.signal, child.timed_out ? " (timed out)" : "",
                 child.out.c_str(), child.err.c_str());
    return false;
  }
  return true;
}

}  // namespace kvt_testing
