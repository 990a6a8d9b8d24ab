/*
 * Exercises the check macros from both sides. Failing statements run in a child process, and the
 * parent then inspects how the child ended and what it wrote to standard error. Passing checks run
 * in the test process itself, where a wrong failure would end the whole run. The wording of
 * operands is tested by calling MakeCheckOpString directly, which returns the text without ending
 * anything.
 */
#include "corelib/log/check.h"
#include "corelib/log/die_if_null.h"
#include "corelib/log/log.h"
#include "testing/subprocess.h"

// The framework's CHECK macros would clash with the ones under test.
#define DOCTEST_CONFIG_NO_SHORT_MACRO_NAMES
#include <doctest/doctest.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>

namespace KVTx_corex {
namespace {

// Runs `statement` in a child that must die, writing `text` to standard error.
#define ExpectDeath(statement, text)                                                               \
  do {                                                                                             \
    const auto death = kvt_testing::RunInChild([&]() { statement; });                              \
    DOCTEST_CHECK_MESSAGE(!(death.exited && death.exit_code == 0), #statement);                    \
    DOCTEST_CHECK_MESSAGE(death.err.find(text) != std::string::npos, death.err);                   \
  } while (0)

// Kept out of line so that its name appears among the frames of the stack trace.
KVTX_ATTRIBUTE_NOINLINE void FailEqualityCheckForTest(int a, int b) {
  // The parameter names a and b become part of the expected text, so renaming them breaks the test
  // below.
  CHECK_EQ(a, b) << "while loading tile " << 17;
}

DOCTEST_TEST_CASE("a failed comparison check writes the operands, a stack trace and aborts") {
  const auto child = kvt_testing::RunInChild([] { FailEqualityCheckForTest(3, 4); });
  DOCTEST_CHECK(child.Aborted());
  const std::string& err = child.err;
  // "] " closes the log prefix, so this match also proves that the check text starts right after
  // it.
  const size_t line = err.find("] Check failed: a == b (3 vs. 4) while loading tile 17\n");
  DOCTEST_REQUIRE(line != std::string::npos);
  // The fatal severity letter must be the very first character, so nothing may be written to
  // standard error before the message.
  DOCTEST_CHECK(err.substr(0, 1) == "F");
  DOCTEST_CHECK(err.find("check_test.cc:") < line);
  const size_t heading = err.find("*** Check failure stack trace: ***\n");
  DOCTEST_REQUIRE(heading != std::string::npos);
  DOCTEST_CHECK(heading > line);
  // Symbolised frames follow the heading, the failing function among them.
  const size_t frame = err.find("    @ ", heading);
  DOCTEST_CHECK(frame != std::string::npos);
  // Searching from the heading on makes sure that the name comes from a frame and not from the
  // message.
  DOCTEST_CHECK(err.find("FailEqualityCheckForTest", heading) != std::string::npos);
}

DOCTEST_TEST_CASE("quiet checks exit with status 1 and no stack trace") {
  const auto child = kvt_testing::RunInChild([] {
    const int x = 1;
    QCHECK_EQ(x, 2) << "quietly";
  });
  // exited together with code 1 tells a normal exit from death by a signal, which is how the
  // aborting forms end.
  DOCTEST_CHECK(child.exited);
  DOCTEST_CHECK(child.exit_code == 1);
  DOCTEST_CHECK(child.err.find("Check failed: x == 2 (1 vs. 2) quietly\n") != std::string::npos);
  DOCTEST_CHECK(child.err.find("stack trace") == std::string::npos);

  const auto plain = kvt_testing::RunInChild([] { QCHECK(false) << "no"; });
  DOCTEST_CHECK(plain.exited);
  DOCTEST_CHECK(plain.exit_code == 1);
  DOCTEST_CHECK(plain.err.find("Check failed: false no\n") != std::string::npos);

  // A quiet fatal log statement ends the same way, but its text has no "Check failed: " in front.
  const auto logged = kvt_testing::RunInChild([] { LOG(QFATAL) << "quit"; });
  DOCTEST_CHECK(logged.exited);
  DOCTEST_CHECK(logged.exit_code == 1);
  DOCTEST_CHECK(logged.err.find("] quit\n") != std::string::npos);
}

DOCTEST_TEST_CASE("fatal statements of every form end the process with their text") {
  ExpectDeath(CHECK(1 + 1 == 3) << "arithmetic", "Check failed: 1 + 1 == 3 arithmetic");
  // The heading must follow directly on the line after the message, for a plain fatal log as well
  // as for a check.
  ExpectDeath(LOG(FATAL) << "unreachable", "] unreachable\n*** Check failure stack trace");
  ExpectDeath(CHECK_STREQ("a", "b"), "Check failed: \"a\" == \"b\" (a vs. b)");
  ExpectDeath(DCHECK_GT(1, 2), "Check failed: 1 > 2 (1 vs. 2)");
  const char* null_text = nullptr;
  // A null C string prints as nothing in the string forms, hence "( vs. x)"; the general operand
  // text for a null char pointer is "(null)", as tested further down.
  ExpectDeath(CHECK_STREQ(null_text, "x"), "Check failed: null_text == \"x\" ( vs. x)");
  ExpectDeath(static_cast<void>(DIE_IF_NULL(null_text)),
              "Check failed: 'null_text' Must be non-null");
}

DOCTEST_TEST_CASE("passing checks evaluate their operands once and keep the caller's else") {
  int calls = 0;
  auto next = [&calls] { return ++calls; };
  // The counter yields 1, 2 and 3 in turn, so an operand evaluated twice would upset a later check
  // or the final count.
  CHECK_EQ(next(), 1);
  CHECK_LT(next(), 3);
  CHECK(next() == 3);
  DOCTEST_CHECK(calls == 3);

  bool took_else = false;
  // calls is 3 here, so the else must run. If CHECK expanded to a bare if, the else would bind to
  // that one and took_else would stay false.
  if (calls == 0)
    CHECK(false) << "never";
  else
    took_else = true;
  DOCTEST_CHECK(took_else);

  const char* null_text = nullptr;
  CHECK_STREQ(null_text, nullptr);
  CHECK_STRNE("a", "b");
  CHECK_STRCASEEQ("Tile", "tILE");
  CHECK_NE(static_cast<const void*>(&calls), nullptr);
}

DOCTEST_TEST_CASE("integers of mixed signedness compare by value") {
  const unsigned five = 5;
  const int minus_one = -1;
  // The built-in comparison would convert -1 to the largest unsigned value and find 5 smaller. The
  // next line guards the same trap for equality, where -1 would become UINT64_MAX.
  CHECK_GT(five, minus_one);
  CHECK_NE(static_cast<uint64_t>(UINT64_MAX), -1);
  ExpectDeath(CHECK_LT(five, minus_one), "Check failed: five < minus_one (5 vs. -1)");
}

// Has neither a stream operator nor a CorexStringify, so its operand text falls back to
// UNPRINTABLE.
struct Opaque {};

// Describes itself only to a string sink.
struct TileKey {
  int zoom;
  template <typename Sink>
  friend void CorexStringify(Sink& sink, const TileKey& key) {
    sink.Append("z");
    // Appends zoom plus signs: zoom 2 gives "z++" and zoom 0 gives just "z". A negative zoom would
    // turn into a huge count.
    sink.Append(static_cast<size_t>(key.zoom), '+');
  }
};

DOCTEST_TEST_CASE("the failure text shows each operand by its type") {
  using log_internal::MakeCheckOpString;
  // A printable character is quoted, while others show their numeric value, with the signedness of
  // the type named in the next case.
  DOCTEST_CHECK(std::string(MakeCheckOpString('a', static_cast<char>(7), "x == y")) ==
                "x == y ('a' vs. char value 7)");
  DOCTEST_CHECK(std::string(MakeCheckOpString(static_cast<signed char>(-1),
                                              static_cast<unsigned char>(200), "s == u")) ==
                "s == u (signed char value -1 vs. unsigned char value 200)");
  const void* null_ptr = nullptr;
  const std::string pointers =
      MakeCheckOpString(null_ptr, static_cast<const void*>(&null_ptr), "p == q");
  // The 17 characters stop at "vs" because the second address differs from run to run; the next
  // line just looks for its "0x".
  DOCTEST_CHECK(pointers.substr(0, 17) == "p == q ((null) vs");
  DOCTEST_CHECK(pointers.find("0x") != std::string::npos);
  DOCTEST_CHECK(std::string(MakeCheckOpString(true, false, "b")) == "b (1 vs. 0)");
  DOCTEST_CHECK(std::string(MakeCheckOpString(1.0 / 3, 2.5, "d")) == "d (0.333333 vs. 2.5)");
  DOCTEST_CHECK(std::string(MakeCheckOpString(std::string("s"), string_view("v"), "t")) ==
                "t (s vs. v)");
  const char* null_text = nullptr;
  DOCTEST_CHECK(std::string(MakeCheckOpString(null_text, "z", "c")) == "c ((null) vs. z)");
  DOCTEST_CHECK(std::string(MakeCheckOpString(Opaque{}, 1, "o")) == "o (UNPRINTABLE vs. 1)");
  DOCTEST_CHECK(std::string(MakeCheckOpString(TileKey{2}, TileKey{0}, "k")) == "k (z++ vs. z)");
  // Equal operands yield null, the value that ends the loop in the comparison macros.
  DOCTEST_CHECK(log_internal::Check_EQImpl(1, 1, "never") == nullptr);
}

}  // namespace
}  // namespace KVTx_corex
