/*
 * Checks the formatter against expected output written out by hand, moving from single conversions
 * through argument binding and failures to the other destinations and preparsed formats. A failure
 * looks different at each destination: StrFormat gives an empty string, StrAppendFormat leaves its
 * target as it was, SNPrintF and FPrintF return -1 with errno set, and a stream gets its fail bit.
 * The test cases share no variables, so each can be run or changed alone.
 */
#include "corelib/strings/str_format.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace KVTx_corex {
namespace {

TEST_CASE("integer conversions pad, sign and prefix like printf") {
  struct Case {
    std::string actual;
    const char* expected;
  };
  // Some rules meet here. A precision on an integer is a minimum digit count and switches zero
  // fill off, so "%08.3d" of 7 is five spaces and "007". Hexadecimal follows the argument's own
  // type: -1 gives two digits as a signed char, eight as an int and sixteen as a long. "+" wins
  // over " ", and neither signs an unsigned value.
  const Case cases[] = {
      {StrFormat("%5d", 42), "   42"},
      {StrFormat("%-5d|", 42), "42   |"},
      {StrFormat("%05d", -42), "-0042"},
      {StrFormat("%.3d", 7), "007"},
      {StrFormat("[%.0d]", 0), "[]"},
      {StrFormat("%+d", 5), "+5"},
      {StrFormat("% d", 5), " 5"},
      {StrFormat("%+ d", 5), "+5"},
      {StrFormat("%-+8.3d|", 7), "+007    |"},
      {StrFormat("%08.3d", 7), "     007"},
      {StrFormat("%x", -1), "ffffffff"},
      {StrFormat("%x", static_cast<signed char>(-1)), "ff"},
      {StrFormat("%x", -1L), "ffffffffffffffff"},
      {StrFormat("%#x", 0), "0"},
      {StrFormat("%#x", 255), "0xff"},
      {StrFormat("%#010X", 255), "0X000000FF"},
      {StrFormat("%#o", 8), "010"},
      {StrFormat("%#o", 0), "0"},
      {StrFormat("%#.0o", 0), "0"},
      {StrFormat("%X", 255), "FF"},
      {StrFormat("%u", -1), "4294967295"},
      {StrFormat("%+u", 5u), "5"},
      {StrFormat("%d", LLONG_MIN), "-9223372036854775808"},
      {StrFormat("%lld", 42), "42"},  // the length modifier does not change how 42 is read
      {StrFormat("%hhd", 300), "300"},
      {StrFormat("%d", int128(-1) << 100), "-1267650600228229401496703205376"},
      {StrFormat("%x", ~uint128(0)), "ffffffffffffffffffffffffffffffff"},
      {StrFormat("%o", uint128(1) << 127), "2000000000000000000000000000000000000000000"},
      {StrFormat("%5c|%-3c|", 'q', 'r'), "    q|r  |"},
      {StrFormat("%c", 65), "A"},
      {StrFormat("%lc", 0x263A), "\xE2\x98\xBA"},
      {StrFormat("%3lc|", L'x'), "  x|"},
      {StrFormat("%v %v", -3, 7u), "-3 7"},
      {StrFormat("%f", 2), "2.000000"},
  };
  for (const Case& c : cases) CHECK(c.actual == c.expected);
}

TEST_CASE("strings, pointers and bools") {
  const char* null_text = nullptr;
  void* null_ptr = nullptr;
  const std::string hello = "hello";
  const std::string_view view = "view";
  CHECK(StrFormat("[%s]", null_text) == "[]");
  // Null text counts as empty text and is still padded to the width, unlike a null pointer under
  // "%p" below.
  CHECK(StrFormat("[%3s]", null_text) == "[   ]");
  CHECK(StrFormat("[%s]", nullptr) == "[]");
  CHECK(StrFormat("%.2s", "hello") == "he");
  CHECK(StrFormat("%-6s|", "ab") == "ab    |");
  CHECK(StrFormat("%06s|", "ab") == "    ab|");
  CHECK(StrFormat("%s %.3s %v", hello, hello, view) == "hello hel view");
  CHECK(StrFormat("%8.2s|", string_view("xyz")) == "      xy|");
  // Wide text comes out as UTF-8 under "%s" and "%ls" alike: U+00E9 becomes the two bytes C3 A9.
  CHECK(StrFormat("%s/%ls", L"wide", std::wstring(L"\u00e9t\u00e9")) == "wide/\xC3\xA9t\xC3\xA9");
  CHECK(StrFormat("%v", std::wstring_view(L"ok")) == "ok");

  // A precision bounds the scan, so the text need not be terminated within it.
  const char unterminated[3] = {'a', 'b', 'c'};
  // The cast drops the array's extent, which leaves the precision as the only bound on the read.
  CHECK(StrFormat("%.3s", static_cast<const char*>(unterminated)) == "abc");

  CHECK(StrFormat("%p", null_ptr) == "(nil)");
  CHECK(StrFormat("%10p|%-10p|", null_ptr, null_ptr) == "(nil)|(nil)|");
  CHECK(StrFormat("%p", reinterpret_cast<void*>(0x1234)) == "0x1234");
  CHECK(StrFormat("%10p|", reinterpret_cast<void*>(0x1234)) == "    0x1234|");
  // Zero fill goes between the prefix and the digits, and the prefix counts toward the width: 2 +
  // 4 zeros + 4 digits = 10.
  CHECK(StrFormat("%010p", reinterpret_cast<void*>(0x1234)) == "0x00001234");
  // The sign flags do not apply to pointers.
  CHECK(StrFormat("%+p", reinterpret_cast<void*>(0x10)) == "0x10");
  // The address differs between runs, so only the prefix can be compared.
  CHECK(StrFormat("%p", "text").substr(0, 2) == "0x");

  CHECK(StrFormat("%v %v", true, false) == "true false");
  CHECK(StrFormat("%d %x", true, false) == "1 0");
}

TEST_CASE("positional arguments and star widths") {
  CHECK(StrFormat("%1$s %1$s %2$d", "a", 3) == "a a 3");
  CHECK(StrFormat("%2$s %1$s", "world", "hello") == "hello world");
  // A negative star width means left alignment at its absolute value, so -4 pads "7" to four
  // columns on the right.
  CHECK(StrFormat("%*d|", -4, 7) == "7   |");
  CHECK(StrFormat("%*d|", 4, 7) == "   7|");
  CHECK(StrFormat("%.*f", 2, 3.14159) == "3.14");
  CHECK(StrFormat("%.*f", -1, 3.14159) == "3.141590");  // a negative precision means none
  CHECK(StrFormat("%-*d|", 3, 1) == "1  |");
  // Position 1 holds the value and position 2 the width: 5 printed in three columns.
  CHECK(StrFormat("%1$*2$d|", 5, 3) == "  5|");
  // 128-bit widths and precisions, clamped to the int range like 64-bit ones.
  CHECK(StrFormat("%*d|", int128(4), 7) == "   7|");
  CHECK(StrFormat("%*d|", int128(-4), 7) == "7   |");
  CHECK(StrFormat("%.*d|", uint128(3), 7) == "007|");
  CHECK(StrFormat("%.*d|", -(int128(1) << 100), 7) == "7|");
}

TEST_CASE("malformed formats and mismatched arguments fail without partial output") {
  // Numbered and sequential arguments cannot be mixed, in either order; "%3$d" asks for a third
  // argument where two are passed; and "%v" takes no flag, width or length modifier. "abc%" shows
  // that literal text ahead of the error is dropped too.
  const char* const bad_formats[] = {"%",   "abc%", "%y",  "%1234567890d", "%d %1$d", "%1$d %d",
                                     "%-v", "%5v",  "%lv", "%n",           "%3$d"};
  for (const char* format : bad_formats) {
    // Names the format in a failure message, since every pass of the loop fails at the same check.
    CAPTURE(format);
    CHECK(StrFormat(format, 1, 2) == "");
  }
  CHECK(StrFormat("%s", 1) == "");
  CHECK(StrFormat("%d", "x") == "");
  CHECK(StrFormat("%v", 'c') == "");
  CHECK(StrFormat("%v", static_cast<signed char>(-5)) == "");
  CHECK(StrFormat("%v", static_cast<unsigned char>(200)) == "");
  // The other conversions of a character type still read it as a number or a character.
  CHECK(StrFormat("%d %c", static_cast<signed char>(-5), static_cast<unsigned char>('A')) ==
        "-5 A");
  CHECK(StrFormat("%c", 1.5) == "");
  CHECK(StrFormat("%p", 1) == "");
  CHECK(StrFormat("%*d", 1.5, 1) == "");
  // 0xD800 is half of a surrogate pair and has no UTF-8 form of its own, so the conversion fails
  // instead of writing invalid bytes.
  CHECK(StrFormat("%lc", 0xD800) == "");
  CHECK(StrFormat("%ls", std::wstring(L"a\xDC00")) == "");
  CHECK(StrFormat("%d") == "");

  std::string s = "keep";
  // "%d" accepts 1 before "%s" refuses 2, so the check below also covers output formatted ahead of
  // the failure.
  StrAppendFormat(&s, "%d %s", 1, 2);
  CHECK(s == "keep");
  StrAppendFormat(&s, "+%d", 5);
  CHECK(s == "keep+5");

  // Output past the sink's buffer has already gone to the string when the failure is found.
  std::string big(3000, 'x');
  CHECK(StrFormat("%s%s%d", big, big, "no") == "");
}

TEST_CASE("SNPrintF cuts, terminates and returns the full length") {
  // Filled with a character other than the terminator, so that a missing terminator cannot pass
  // unnoticed.
  char buf[4] = {'#', '#', '#', '#'};
  CHECK(SNPrintF(buf, sizeof(buf), "%s", "hello") == 5);
  CHECK(std::string(buf) == "hel");
  CHECK(SNPrintF(buf, sizeof(buf), "%d", 12) == 2);
  CHECK(std::string(buf) == "12");
  // A null buffer of size 0 only measures the output.
  CHECK(SNPrintF(nullptr, 0, "%05d", 1) == 5);

  char big[64];
  std::string long_text(5000, 'y');
  CHECK(SNPrintF(big, sizeof(big), "%s", long_text) == 5000);
  CHECK(std::string(big) == long_text.substr(0, 63));

  errno = 0;
  // Refilled so that the strlen check below holds only if the failing call terminates the buffer
  // as well.
  std::memset(buf, '#', sizeof(buf));
  CHECK(SNPrintF(buf, sizeof(buf), "ab%", 1) == -1);
  CHECK(errno == EINVAL);
  CHECK(std::strlen(buf) < sizeof(buf));
}

TEST_CASE("FPrintF reports bytes written and write errors") {
  std::FILE* file = std::tmpfile();
  REQUIRE(file != nullptr);
  CHECK(FPrintF(file, "%s=%d\n", "x", 42) == 5);
  // A stream open for both reading and writing must be repositioned between a write and a read;
  // this also goes back to the first byte.
  std::rewind(file);
  char line[16] = {};
  REQUIRE(std::fgets(line, sizeof(line), file) != nullptr);
  CHECK(std::string(line) == "x=42\n");
  errno = 0;
  CHECK(FPrintF(file, "%", 1) == -1);
  CHECK(errno == EINVAL);
  std::fclose(file);

  // A stream opened for reading refuses writes.
  std::FILE* read_only = std::fopen("/dev/null", "r");
  REQUIRE(read_only != nullptr);
  errno = 0;
  CHECK(FPrintF(read_only, "%s", "data") == -1);
  // The error of the stream itself comes through here, distinct from the EINVAL of a bad format.
  CHECK(errno == EBADF);
  std::fclose(read_only);
}

TEST_CASE("StreamFormat prints into a stream and sets the fail bit on failure") {
  std::ostringstream os;
  os << StreamFormat("%08x", 0xbeefu) << "/"
     << StreamFormat("%s %d %d %d %d %d", "a", 1, 2, 3, 4, 5);
  CHECK(os.str() == "0000beef/a 1 2 3 4 5");
  // Checked before the bad format, because the fail bit stays set once raised.
  CHECK(os.good());
  os << StreamFormat("%d", "bad");
  CHECK(os.fail());
}

TEST_CASE("parsed formats are checked against their conversions once") {
  auto format = ParsedFormat<'s', 'd'>::New("%s has %d items");
  REQUIRE(format != nullptr);
  CHECK(StrFormat(*format, "list", 3) == "list has 3 items");
  CHECK(StrFormat(*format, "set", 0) == "set has 0 items");

  CHECK(ParsedFormat<'d'>::New("%s") == nullptr);
  CHECK(ParsedFormat<'d'>::New("%d %d") == nullptr);    // position 2 has no set
  CHECK(ParsedFormat<'d', 'd'>::New("%d") == nullptr);  // position 2 unused
  CHECK(ParsedFormat<'d', 'd'>::NewAllowIgnored("%d") != nullptr);
  // A star takes a position of its own, so the precision and the value need two entries.
  CHECK(ParsedFormat<'*', 'f'>::New("%.*f") != nullptr);
  CHECK(ParsedFormat<>::New("plain") != nullptr);
  CHECK(ParsedFormat<'d'>::New("plain") == nullptr);
  CHECK(ParsedFormat<'d'>::NewAllowIgnored("plain") != nullptr);
  CHECK(ParsedFormat<'d'>::New("%") == nullptr);

  // Copies own their text.
  auto copy = std::make_unique<str_format_internal::ParsedFormatBase>(*format);
  // With the source destroyed first, a copy that still pointed into its text would read freed
  // memory in the next check.
  format.reset();
  CHECK(StrFormat(*copy, "x", 1) == "x has 1 items");
}

TEST_CASE("a summary shows each conversion bound to its argument") {
  using str_format_internal::FormatArgImpl;
  const int w = 5;
  const int a = 7;
  const double d = 1.5;
  const FormatArgImpl ints[] = {FormatArgImpl(w), FormatArgImpl(a)};
  // The star has used up the first argument, and the summary shows its value 5 as the width.
  CHECK(str_format_internal::Summarize("a %-+*d b", ints) == "a {7:-+5d} b");
  CHECK(str_format_internal::Summarize("x %1$d %2$05d %2$.3x", ints) == "x {5:d} {7:05d} {7:.3x}");
  // The values are shown as "%d" shows them, which a double refuses.
  const FormatArgImpl with_double[] = {FormatArgImpl(d)};
  CHECK(str_format_internal::Summarize("%.2f", with_double) == "");
  CHECK(str_format_internal::Summarize("%d", std::span<const FormatArgImpl>()) == "");
}

TEST_CASE("output larger than the internal buffer arrives whole") {
  const std::string piece(700, 'p');
  const std::string out = StrFormat("%s|%s|%2000d|%-1500s|", piece, piece, 1, "z");
  // The third piece starts at 700 + 1 + 700 + 1 = 1402. Its 1999 blanks put the digit at 3401 and
  // the bar at 3402, so "z" is at 3403; the offsets below depend on these lengths.
  REQUIRE(out.size() == 700 + 1 + 700 + 1 + 2000 + 1 + 1500 + 1);
  CHECK(out.substr(0, 700) == piece);
  CHECK(out.substr(1402, 1999) == std::string(1999, ' '));
  CHECK(out[3401] == '1');
  CHECK(out.substr(3403, 1) == "z");
  CHECK(out.back() == '|');
}

}  // namespace
}  // namespace KVTx_corex
