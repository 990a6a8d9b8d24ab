/*
 * Checks the exact text that the counters print at exit. Most cases pass a function without
 * captures that registers counters inside a child process; PrintedAtExit lets the child exit
 * normally and hands back its standard error for comparison with the expected table.
 */
#include "messages/debug_counter.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace KVTx_proto2 {
namespace internal {
namespace {

// Counters are process-wide and print at exit, so each case registers them in a child.
std::string PrintedAtExit(void (*register_counters)()) {
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([&] {
    register_counters();
    std::exit(0);  // runs the exit handler that prints
  });
  // A crash or a failing exit could also leave empty or partial output, so the way the child ended
  // is checked along with its text.
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  return child.err;
}

TEST_CASE("debug counters print nothing when none is registered") {
  CHECK(PrintedAtExit([] {}) == "");
  // Here the registry exists but is empty, and printing is asked for both directly and by the exit
  // handler; neither may write even the heading line.
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    CounterMap();
    PrintAllCounters();
    std::exit(0);
  });
  CHECK(child.err == "");
}

TEST_CASE("debug counters print per category with shares and a total") {
  struct Case {
    const char* name;
    void (*register_counters)();
    const char* expected;
  };
  const Case cases[] = {
      {"two keys",
       [] {
         // Static, because the function returns before std::exit runs the printing handler;
         // automatic counters would be gone by then.
         static RealDebugCounter fast("Parse.Fast");
         static RealDebugCounter slow("Parse.Slow");
         fast.Inc(3);
         slow.Inc();
       },
       "Protobuf debug counters:\n"
       "  Parse       :\n"
       "    Fast      :          3 (75.00%)\n"
       "    Slow      :          1 (25.00%)\n"
       "    Total     :          4\n"},
      {"numeric keys first, in numeric order",
       [] {
         // Registered out of order, so the output shows the sorting: 2 before 10, which a text
         // comparison would reverse, and text after numbers.
         static RealDebugCounter big("Size.big");
         static RealDebugCounter ten("Size.10");
         static RealDebugCounter two("Size.2");
         big.Inc(2);
         ten.Inc(1);
         two.Inc(1);
       },
       "Protobuf debug counters:\n"
       "  Size        :\n"
       "            2 :          1 (25.00%)\n"
       "           10 :          1 (25.00%)\n"
       "    big       :          2 (50.00%)\n"
       "    Total     :          4\n"},
      {"one key, no share and no total; a zero category neither",
       [] {
         static RealDebugCounter only("Alone.key");
         static RealDebugCounter a("Zero.a");
         static RealDebugCounter b("Zero.b");
         only.Inc(7);
       },
       "Protobuf debug counters:\n"
       "  Alone       :\n"
       "    key       :          7\n"
       "  Zero        :\n"
       "    a         :          0\n"
       "    b         :          0\n"},
      {"counters of one name add up; a name without '.' has the empty key",
       [] {
         static RealDebugCounter first("Dup.x");
         static RealDebugCounter second("Dup.x");
         static RealDebugCounter plain("Plain");
         // Everything from the second '.' on is dropped, so this counter's key is "y".
         static RealDebugCounter extra("Plain.y.z");
         first.Inc(2);
         second.Inc(3);
         plain.Inc(1);
         extra.Inc(1);
       },
       "Protobuf debug counters:\n"
       "  Dup         :\n"
       "    x         :          5\n"
       "  Plain       :\n"
       "              :          1 (50.00%)\n"
       "    y         :          1 (50.00%)\n"
       "    Total     :          2\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(PrintedAtExit(c.register_counters) == c.expected);
  }
}

}  // namespace
}  // namespace internal
}  // namespace KVTx_proto2
