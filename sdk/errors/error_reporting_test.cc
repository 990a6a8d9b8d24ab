/*
 * Checks the exact log lines, the returned answers and the crash behaviour of error reporting, and
 * the domains and offline codes of class errors. The reporting tests run in child processes,
 * because the test-environment setting and the engine hooks belong to a whole process and the log
 * is read from the child's standard error. The class-error tests need none of this and run in
 * place.
 */
#include "base/report_error.h"
#include "platform/oslog/system_log.h"
#include "sdk/errors/class_errors.h"
#include "sdk/errors/error_reporting.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace {

// Runs `body` in a child whose test-environment answer is `testing`; the child exits 0 when
// `body` returns true. What it wrote to the system log is its standard error.
kvt_testing::ChildResult InChild(bool testing, bool (*body)()) {
  // The variable is set before `body` runs, so that its first report already sees it.
  return kvt_testing::RunInChild([=] {
    ::setenv("ZJCS_IS_TEST_ENVIRONMENT", testing ? "YES" : "NO", 1);
    // Without exit handlers: a leak check in a forked child sees the parent's threads' memory.
    std::_Exit(body() ? 0 : 1);
  });
}

TEST_CASE("reports take one of three line forms and answer whether tests run") {
  const auto child = InChild(false, [] {
    // Each call gives one line, in order, of the text expected below; the last has an empty
    // message, which leaves two spaces before the brace.
    const bool a = KVTReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "m");
    const bool b = KVTReportErrorInternal(false, "g", "f.cc", 12, "c", "%@", "m");
    const bool c = KVTReportErrorInternal(false, "g", "f.cc", 12, nullptr, "m");
    const bool d = KVTReportErrorInternal(false, nullptr, "f.cc", 12, nullptr, "");
    return !a && !b && !c && !d;
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err == "((null)) was false: m\n"
                     "f.cc:12: (c) was false: m { in function g }\n"
                     "f.cc:12: m { in function g }\n"
                     "f.cc:12:  { in function (null) }\n");
}

TEST_CASE("under tests only forced reports are written, and every report answers YES") {
  const auto child = InChild(true, [] {
    // This call writes nothing, so "forced" is the only line expected, yet both calls answer true.
    const bool quiet = KVTReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "quiet");
    const bool forced = KVTReportErrorInternal(true, nullptr, nullptr, 0, nullptr, "forced");
    return quiet && forced;
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err == "((null)) was false: forced\n");
}

TEST_CASE("engine reports take the same path once the hooks are installed") {
  const auto child = InChild(true, [] {
    // Comes before the installation: the default handler writes the line and answers false
    // although the child counts as a test.
    const bool before = KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "a %d", 1);
    KVTInstallEngineReportHooks();
    const bool quiet = KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "b %d", 2);
    const bool forced = KVTCReportErrorInternal(true, "g", "f.cc", 3, nullptr, "c %d", 3);
    // Log messages have no force flag and are written under tests as well.
    KVTCLogInternal(nullptr, nullptr, 0, "plain %s", "line");
    return !before && quiet && forced;
  });
  CHECK(child.exit_code == 0);
  // The standard-error default knows nothing of tests; the installed hooks do.
  CHECK(child.err == "((null)) was false: a 1\nf.cc:3: c 3 { in function g }\nplain line\n");
}

TEST_CASE("a crash-and-record stops the process with a trap and writes nothing") {
  // Uses RunInChild directly, as the body never returns an answer; the child must end by a signal
  // and not by exiting.
  const auto child =
      kvt_testing::RunInChild([] { KVTCrashAndRecordInternal(nullptr, nullptr, 0, "x"); });
  CHECK(!child.exited);
  CHECK(child.signal != 0);
  CHECK(child.err.empty());
}

class Fetcher : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};
class SubFetcher final : public Fetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};
constinit const platform::foundation::ObjectClass Fetcher::kClass{
    "Fetcher", &platform::foundation::Object::kClass};
// The second member names the parent class; the test below relies on this link to show that it is
// not followed.
constinit const platform::foundation::ObjectClass SubFetcher::kClass{"SubFetcher",
                                                                     &Fetcher::kClass};

TEST_CASE("class errors carry the reporting class's domain, exactly") {
  const auto error = KVTMakeClassError(SubFetcher::kClass, 3);
  CHECK(error.domain() == "com.orbano.Maps.SubFetcher");
  CHECK(error.code() == 3);
  CHECK(KVTIsErrorFromClass(error, SubFetcher::kClass));
  CHECK(!KVTIsErrorFromClass(error, Fetcher::kClass));
}

TEST_CASE("offline errors are the URL errors of a missing network") {
  using platform::foundation::Error;
  for (int64_t code : {-1020, -1019, -1018, -1009, -1006, -1005, -1004, -1003}) {
    CAPTURE(code);
    CHECK(KVTIsOfflineError(Error(platform::foundation::kURLErrorDomain, code)));
  }
  // -1001 and -1021 lie just outside the accepted codes at either end; the last check pairs an
  // accepted code with another domain.
  CHECK(!KVTIsOfflineError(Error(platform::foundation::kURLErrorDomain, -1001)));
  CHECK(!KVTIsOfflineError(Error(platform::foundation::kURLErrorDomain, -1021)));
  CHECK(!KVTIsOfflineError(Error(platform::foundation::kPOSIXErrorDomain, -1009)));
}

}  // namespace
