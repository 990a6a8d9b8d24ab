/*
 * Checks how flag values are read from text and printed back, for bool, integer, floating-point,
 * string, list and log severity types. Larger sets of cases are table rows run through one loop,
 * with CAPTURE naming the row that fails. Reading goes through Parse and printing through Unparse
 * or UnparseValue, so the choice of overload by type is tested as well. Texts and error messages
 * are compared exactly, so a change of wording, spacing or precision shows up here.
 */
#include "corelib/flags/marshalling.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KVTx_corex::flags_internal {
namespace {

// Parses `text` as T; nullopt-like result as a pair (ok, value).
template <typename T>
std::pair<bool, T> ParseAs(string_view text) {
  // A failed parse may leave anything in the value, so the second member of the pair means
  // something only when the first is true.
  T value{};
  std::string error;
  const bool ok = Parse(text, &value, &error);
  return {ok, value};
}

TEST_CASE("bool texts are the five word pairs in any case, surrounding spaces ignored") {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  };
  // "on" and "off" are not among the pairs, and a space inside a word is not trimmed away.
  const Case cases[] = {
      {"1", true, true},       {"t", true, true},        {"TRUE", true, true},
      {"y", true, true},       {"  YES \t", true, true}, {"0", true, false},
      {"F", true, false},      {"false", true, false},   {"n", true, false},
      {"No", true, false},     {"on", false, false},     {"off", false, false},
      {"", false, false},      {"2", false, false},      {"yess", false, false},
      {"tr ue", false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const auto [ok, value] = ParseAs<bool>(c.text);
    CHECK(ok == c.ok);
    if (c.ok) CHECK(value == c.value);
  }
  CHECK(Unparse(true) == "true");
  CHECK(Unparse(false) == "false");
}

TEST_CASE("integers are decimal or 0x-prefixed hexadecimal, never octal") {
  struct Case {
    const char* text;
    bool ok;
    long long value;
  };
  // The two longest accepted rows are the ends of the int range; 2147483648 is one past the top
  // and must fail rather than wrap. "010" gives 10 and not 8.
  const Case ints[] = {
      {"0x1F", true, 31},
      {"-0x10", true, -16},
      {"+0X10", true, 16},
      {"010", true, 10},
      {" 42 ", true, 42},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483648LL},
      {"2147483648", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"x10", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : ints) {
    CAPTURE(c.text);
    const auto [ok, value] = ParseAs<int>(c.text);
    CHECK(ok == c.ok);
    if (c.ok) CHECK(value == c.value);
  }

  CHECK(ParseAs<short>("32767") == std::pair<bool, short>(true, 32767));
  CHECK(ParseAs<short>("-32768") == std::pair<bool, short>(true, -32768));
  // Cut to 16 bits, 70000 would become 4464 (70000 - 65536), so this check catches narrowing
  // without a range test.
  CHECK_FALSE(ParseAs<short>("70000").first);
  CHECK_FALSE(ParseAs<short>("-32769").first);
  CHECK(ParseAs<unsigned short>("65535") == std::pair<bool, unsigned short>(true, 65535));
  CHECK_FALSE(ParseAs<unsigned short>("65536").first);
  // A minus sign is refused for unsigned types; it must not wrap to 4294967295.
  CHECK_FALSE(ParseAs<unsigned int>("-1").first);
  CHECK(ParseAs<unsigned int>("0xffffffff").second == 0xffffffffu);
  // The magnitude 2^63 is one more than the largest long long, so it fits only with the minus
  // sign. The next check refuses the same magnitude without it.
  CHECK(ParseAs<long long>("-0x8000000000000000").second == std::numeric_limits<long long>::min());
  CHECK_FALSE(ParseAs<long long>("9223372036854775808").first);
  CHECK(ParseAs<unsigned long long>("18446744073709551615").second ==
        std::numeric_limits<unsigned long long>::max());
  CHECK_FALSE(ParseAs<unsigned long>("18446744073709551616").first);

  // The same edge at 128 bits: the magnitude 2^127 fits only as a negative number.
  const auto [ok128, v128] = ParseAs<int128>("-0x80000000000000000000000000000000");
  CHECK(ok128);
  CHECK(v128 == std::numeric_limits<int128>::min());
  CHECK(Unparse(v128) == "-170141183460469231731687303715884105728");
  CHECK(Unparse(std::numeric_limits<uint128>::max()) == "340282366920938463463374607431768211455");

  CHECK(Unparse(-17) == "-17");
  CHECK(Unparse(static_cast<short>(-32768)) == "-32768");
  CHECK(Unparse(std::numeric_limits<unsigned long long>::max()) == "18446744073709551615");
}

TEST_CASE("floating-point values print short when that reads back exactly, else in full") {
  CHECK(Unparse(0.1f) == "0.1");
  CHECK(Unparse(0.1) == "0.1");
  CHECK(Unparse(1e30f) == "1e+30");
  // 16777217 is not a float; the nearest float 16777216 needs 8 digits, more than six.
  CHECK(Unparse(16777216.0f) == "16777216");
  // Six digits would give "0.9", which reads back as a different float, so nine are printed.
  // Likewise 15 digits of the double sum below give "0.3", so 17 are printed.
  CHECK(Unparse(0.3f + 0.6f) == "0.900000036");
  CHECK(Unparse(0.1 + 0.2) == "0.30000000000000004");
  CHECK(Unparse(std::numeric_limits<float>::infinity()) == "inf");
  CHECK(Unparse(-std::numeric_limits<double>::infinity()) == "-inf");
  CHECK(Unparse(std::nan("")) == "nan");

  const float samples[] = {3.14159274f, 1.0f / 3.0f, 1e-38f, 123456.789f,
                           std::numeric_limits<float>::max()};
  for (float f : samples) {
    CAPTURE(f);
    const auto [ok, back] = ParseAs<float>(Unparse(f));
    CHECK(ok);
    // Exact equality is meant: the printed text must lead back to the very same float, not to a
    // near one.
    CHECK(back == f);
  }
  const auto [ok, d] = ParseAs<double>(" 2.5e3 ");
  CHECK(ok);
  CHECK(d == 2500.0);
  CHECK_FALSE(ParseAs<double>("2.5x").first);
}

TEST_CASE("strings are taken as they stand and lists split at every comma") {
  CHECK(ParseAs<std::string>("  spaced  ").second == "  spaced  ");

  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Each comma adds a piece, so "," gives two empty ones. The empty text is the exception and
  // gives no piece at all.
  const Case cases[] = {
      {"", {}}, {"a", {"a"}}, {"a,,b", {"a", "", "b"}}, {",", {"", ""}}, {" a , b", {" a ", " b"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const auto [ok, value] = ParseAs<std::vector<std::string>>(c.text);
    CHECK(ok);
    CHECK(value == c.pieces);
    CHECK(Unparse(value) == c.text);
  }
}

TEST_CASE("log severities parse from names, k-names, DFATAL and plain integers") {
  struct Case {
    const char* text;
    bool ok;
    int value;
    const char* error;
  };
  // The leading 'k' works in either case but needs a severity name after it: "k" and "kdfatal"
  // fail. 7 and -2 name no severity and are still accepted.
  const Case cases[] = {
      {"kWarning", true, 1, ""},
      {" Warning", true, 1, ""},
      {"1", true, 1, ""},
      {"info", true, 0, ""},
      {"KERROR", true, 2, ""},
      {"FATAL", true, 3, ""},
      {"DFATAL", true, 2, ""},
      {"kLogDebugFatal", true, 2, ""},
      {"7", true, 7, ""},
      {"-0x2", true, -2, ""},
      {"verbose", false, 0,
       "only integers, corex::LogSeverity enumerators, and DFATAL are accepted"},
      {"k", false, 0, "only integers, corex::LogSeverity enumerators, and DFATAL are accepted"},
      {"kdfatal", false, 0,
       "only integers, corex::LogSeverity enumerators, and DFATAL are accepted"},
      {"   ", false, 0, "no value provided"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    LogSeverity severity = LogSeverity::kInfo;
    // A fresh string for each row, so the rows that succeed also show that no error text was
    // written.
    std::string error;
    CHECK(Parse(c.text, &severity, &error) == c.ok);
    CHECK(error == c.error);
    if (c.ok) CHECK(static_cast<int>(severity) == c.value);
  }
  // Unparse has no overload for LogSeverity, so UnparseValue takes its other branch and calls
  // CorexUnparseFlag.
  CHECK(UnparseValue(LogSeverity::kInfo) == "INFO");
  CHECK(UnparseValue(LogSeverity::kFatal) == "FATAL");
  CHECK(UnparseValue(static_cast<LogSeverity>(7)) == "7");
  CHECK(UnparseValue(static_cast<LogSeverity>(-1)) == "-1");
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
