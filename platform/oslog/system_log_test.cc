/*
 * Checks where a logged line ends up: standard error, a host's sink or the newest capture. The
 * cases that need real standard error, or that replace the process-wide sink, log in a child
 * process and compare what it wrote; the others use captures in the test process.
 */
#include "platform/oslog/system_log.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::oslog {
namespace {

TEST_CASE("lines go to standard error whole, or to the newest capture") {
  const auto child = kvt_testing::RunInChild([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([] {
        for (int i = 0; i < 200; ++i) Log(Level::kError, std::string(100, 'x'));
      });
    }
    for (auto& thread : threads) thread.join();
  });
  // The 4 × 200 lines are identical, so their order does not matter, but a line split by another
  // thread's would misplace a newline and fail the comparison.
  CHECK(child.err == [] {
    std::string want;
    for (int i = 0; i < 800; ++i) want += std::string(100, 'x') + "\n";
    return want;
  }());

  ScopedCapture outer;
  Log(Level::kInfo, "one");
  {
    ScopedCapture inner;
    Log(Level::kFault, "two");
    REQUIRE(inner.lines().size() == 1);
    CHECK(inner.lines()[0].level == Level::kFault);
  }
  // The inner capture has ended, so the outer one takes lines again. It never sees "two", since a
  // line goes to one capture only.
  Log(Level::kDebug, "three");
  CHECK(outer.messages() == std::vector<std::string>{"one", "three"});
}

TEST_CASE("a failed check of captured messages prints every line it got") {
  struct Case {
    Messages messages;
    const char* printed;
  };
  // Covers no message, one message, and several with a quote, a backslash and an empty string,
  // which still prints as a pair of quotes.
  const Case cases[] = {
      {{}, "{}"},
      {{"one"}, "{\"one\"}"},
      {{"Refused \"a\"", "C:\\dir", ""}, "{\"Refused \\\"a\\\"\", \"C:\\\\dir\", \"\"}"},
  };
  for (const Case& c : cases) {
    CHECK(std::string(doctest::toString(c.messages).c_str()) == c.printed);
  }
}

TEST_CASE("debug lines reach captures but not standard error") {
  const auto child = kvt_testing::RunInChild([] {
    Log(Level::kDebug, "hidden");
    Log(Level::kInfo, "shown");
  });
  CHECK(child.err == "shown\n");
}

TEST_CASE("a host's sink takes the lines standard error would get, until it is removed") {
  const auto child = kvt_testing::RunInChild([] {
    std::vector<std::pair<Level, std::string>> taken;
    // The sink refers to the local `taken`, so it must be removed before that goes away.
    SetSink([&](Level level, std::string_view message) { taken.emplace_back(level, message); });
    Log(Level::kError, "to the host");
    Log(Level::kDebug, "kept out");
    {
      ScopedCapture capture;  // a test's capture still comes first
      Log(Level::kError, "captured");
    }
    // An empty function removes the sink, and the next line must reach standard error.
    SetSink({});
    Log(Level::kInfo, "to standard error again");
    // The child's exit status says what the sink heard.
    std::_Exit(taken == std::vector<std::pair<Level, std::string>>{{Level::kError, "to the host"}}
                   ? 0
                   : 1);
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err == "to standard error again\n");
}

}  // namespace
}  // namespace platform::oslog
