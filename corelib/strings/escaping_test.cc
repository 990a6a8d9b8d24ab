/*
 * Exercises the text conversions with doctest: fixed tables pin exact output, error messages and
 * the destination's state after a failure, while seeded random bytes check that decoding undoes
 * encoding. Base64 output is also compared with the external base64 tool where that program is
 * found. The escaped-length calculation and the UTF-8 encoders are tested directly, with
 * EncodeUTF8Char as the reference for WideToUtf8. The test cases share no state, and each random
 * one seeds its own generator.
 */
#include "corelib/strings/escaping.h"
#include "corelib/strings/internal/escaping.h"
#include "corelib/strings/internal/utf8.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <limits>
#include <random>
#include <string>

namespace KVTx_corex {
namespace {

// The length runs from 0 to `max_len` inclusive, so empty input can turn up. Each byte keeps the
// low eight bits of one draw, so NULs and bytes above 0x7F occur too.
std::string RandomBytes(std::mt19937& rng, size_t max_len) {
  std::string s(rng() % (max_len + 1), '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_CASE("C escaping in octal and hexadecimal forms") {
  // The literal is split because a C++ \x escape takes as many hexadecimal digits as follow:
  // "\x01a" would be the single byte 0x1A.
  CHECK(CEscape("\x01"
                "a") == "\\001a");
  CHECK(CHexEscape("\x01"
                   "a") == "\\x01\\x61");
  CHECK(CHexEscape("\x01g") == "\\x01g");
  CHECK(CEscape("\t\n\r\"'\\") == "\\t\\n\\r\\\"\\'\\\\");
  CHECK(CEscape("\xff\x7f ~") == "\\377\\177 ~");
  CHECK(CEscape("plain text") == "plain text");
  CHECK(CEscape("") == "");
  CHECK(CEscape(std::string("\0", 1)) == "\\000");
  CHECK(CEscape("\xC3\xA9") == "\\303\\251");
  CHECK(Utf8SafeCEscape("\xC3\xA9\x01") == "\xC3\xA9\\001");
  CHECK(Utf8SafeCHexEscape("\xC3\xA9\x01"
                           "b") == "\xC3\xA9\\x01\\x62");
  std::string appended = "prefix ";
  CEscapeAndAppendInternal("\n", &appended);
  CHECK(appended == "prefix \\n");
}

TEST_CASE("escaping and unescaping round-trip arbitrary bytes") {
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    const std::string bytes = RandomBytes(rng, 40);
    // The hexadecimal form is the delicate one: CUnescape reads any number of digits after \x, so
    // the bytes 01 61 survive only because the "a" is written as \x61.
    for (const std::string& escaped : {CEscape(bytes), CHexEscape(bytes)}) {
      std::string back;
      REQUIRE(CUnescape(escaped, &back));
      CHECK(back == bytes);
    }
  }
}

TEST_CASE("unescaping decodes every escape kind") {
  struct Case {
    const char* in;
    // A std::string, because one expected value begins with a NUL. That row also shows that an
    // octal escape takes at most three digits: \1234 is \123, byte 0x53, followed by a plain 4.
    std::string out;
  } cases[] = {
      {"\\a\\b\\f\\n\\r\\t\\v\\\\\\?\\'\\\"", "\a\b\f\n\r\t\v\\?'\""},
      {"\\0\\12\\1234", std::string("\0\n\x53"
                                    "4",
                                    4)},
      {"\\x41\\X4a\\x0041", "AJA"},
      {"\\u00e9\\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"no escapes", "no escapes"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out, error;
    CAPTURE(c.in);
    REQUIRE(CUnescape(c.in, &out, &error));
    CHECK(out == c.out);
  }
}

TEST_CASE("unescaping reports each malformed escape with its message") {
  // Octal 400 is 256, one past the largest byte. The 18-digit \x row overflows 64 bits, and its
  // low 64 bits are 0x41, so a decoder that let the value wrap would accept it as "A".
  struct Case {
    const char* in;
    const char* error;
  } cases[] = {
      {"abc\\", "String cannot end with \\"},
      {"\\x", "String cannot end with \\x"},
      {"\\xg", "\\x cannot be followed by a non-hex digit"},
      {"\\400", "Value of \\400 exceeds 0xff"},
      {"\\x100", "Value of \\x100 exceeds 0xff"},
      {"\\x100000000000000041", "Value of \\x100000000000000041 exceeds 0xff"},
      {"\\u12", "\\u must be followed by 4 hex digits"},
      {"\\u12g45", "\\u must be followed by 4 hex digits: \\u12"},
      {"\\U1234", "\\U must be followed by 8 hex digits"},
      {"\\U0001F60x0", "\\U must be followed by 8 hex digits: \\U0001F60"},
      {"\\U00110000", "Value of \\U00110000 exceeds Unicode limit (0x10FFFF)"},
      {"\\uD800", "invalid surrogate character (0xD800-DFFF): \\uD800"},
      {"\\U0000DFFF", "invalid surrogate character (0xD800-DFFF): \\U0000DFFF"},
      {"\\q", "Unknown escape sequence: \\q"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    CAPTURE(c.in);
    CHECK_FALSE(CUnescape(c.in, &out, &error));
    CHECK(error == c.error);
    CHECK_FALSE(CUnescape(c.in, &out));  // no message wanted
  }
}

TEST_CASE("unescaping in place and keeping escaped NULs on request") {
  std::string s = "prefix\\tmiddle\\x41";
  REQUIRE(CUnescape(s, &s));
  CHECK(s == "prefix\tmiddleA");

  std::string long_text(100, 'a');
  long_text += "\\n";
  // The view starts in the middle of the destination: 52 of its 102 characters, which must decode
  // to 51 characters at the front of the same string. Clearing the destination before reading
  // would lose the source.
  const string_view tail(long_text.data() + 50, long_text.size() - 50);
  REQUIRE(CUnescape(tail, &long_text));
  CHECK(long_text == std::string(50, 'a') + "\n");

  std::string out;
  // The three spellings of zero keep their own text, while \101, which is not zero, still becomes
  // "A".
  REQUIRE(CUnescapeInternal("a\\0b\\x00-\\u0000\\101", true, &out, nullptr));
  CHECK(out == "a\\0b\\x00-\\u0000A");
}

TEST_CASE("Base64 of the documented examples") {
  CHECK(Base64Escape("a") == "YQ==");
  CHECK(WebSafeBase64Escape("a") == "YQ");
  CHECK(Base64Escape("") == "");
  // The 16 bits regroup as 62, 63 and 60, the last filled up with two zero bits. Values 62 and 63
  // are where the alphabets differ: + and / against - and _.
  CHECK(Base64Escape("\xfb\xff") == "+/8=");
  CHECK(WebSafeBase64Escape("\xfb\xff") == "-_8");
  std::string padded;
  WebSafeBase64Escape(reinterpret_cast<const unsigned char*>("\xfb\xff"), 2, &padded, true);
  CHECK(padded == "-_8=");
  std::string untouched = "x";
  WebSafeBase64Escape(reinterpret_cast<const unsigned char*>("a"), -1, &untouched, true);
  CHECK(untouched == "x");

  // "Y" holds six bits, too few for a byte. "YR==" decodes although the four bits left over from R
  // are not zero. "YWJj=" fails because a full group of four takes no padding.
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"YQ", true, "a"},        {"YQ==", true, "a"},
      {" Y Q = = ", true, "a"}, {"YQ=", false, ""},
      {"Y", false, ""},         {"YQ==YQ==", false, ""},
      {"YQ..", true, "a"},      {"YR==", true, "a"},
      {"YWI=", true, "ab"},     {"YWJj", true, "abc"},
      {"YWJj=", false, ""},     {"YW*j", false, ""},
      {"", true, ""},           {"YQ=.", true, "a"},
      {"YWJjZA", true, "abcd"}, {"\tY\nW\rJ\fj\v", true, "abc"},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty string makes the failing rows prove that the destination was
    // cleared.
    std::string out = "previous";
    CAPTURE(c.in);
    CHECK(Base64Unescape(c.in, &out) == c.ok);
    CHECK(out == c.out);
  }
  std::string web;
  CHECK(WebSafeBase64Unescape("-_8", &web));
  CHECK(web == "\xfb\xff");
  CHECK_FALSE(Base64Unescape("-_8", &web));
  CHECK(web.empty());
}

TEST_CASE("Base64 into caller buffers refuses buffers that are too small") {
  const unsigned char src[] = {'a', 'b'};
  char buf[8];
  // Two bytes need four characters with padding and three without. An exact fit succeeds, so no
  // room is needed for a terminating NUL, and the text must be read by its length.
  CHECK(Base64Escape(src, 2, buf, 4) == 4);
  CHECK(std::string(buf, 4) == "YWI=");
  CHECK(Base64Escape(src, 2, buf, 3) == 0);
  CHECK(WebSafeBase64Escape(src, 2, buf, 3, false) == 3);
  CHECK(WebSafeBase64Escape(src, 2, buf, 3, true) == 0);
  CHECK(Base64Escape(src, -1, buf, 8) == 0);

  char out[4];
  CHECK(WebSafeBase64Unescape("YWJj", 4, out, 4) == 3);
  CHECK(std::string(out, 3) == "abc");
  CHECK(WebSafeBase64Unescape("YWJj", 4, out, 2) == -1);
  CHECK(WebSafeBase64Unescape("YWJj", 4, nullptr, 0) == 3);  // validation only
  CHECK(WebSafeBase64Unescape("YWJj", -1, out, 4) == -1);
  CHECK(WebSafeBase64Unescape("Y", 1, out, 4) == -1);

  CHECK(strings_internal::CalculateBase64EscapedLenInternal(4, true) == 8);
  CHECK(strings_internal::CalculateBase64EscapedLenInternal(4, false) == 6);
  CHECK(strings_internal::CalculateBase64EscapedLenInternal(5, false) == 7);
  // The longest input whose padded form fits in 64 bits is 3 x 0x3FFFFFFFFFFFFFFF =
  // 0xBFFFFFFFFFFFFFFD bytes. One byte more needs another group of four characters, and
  // 0xFFFFFFFFFFFFFFFC + 4 wraps to 0.
  KVT_CHECK_DEATH(strings_internal::CalculateBase64EscapedLenInternal(0xBFFFFFFFFFFFFFFEull, true),
                  "[third_party/corex/strings/internal/escaping : 43] RAW: Check input_len <= "
                  "kMaxSize failed: CalculateBase64EscapedLenInternal() overflow");
}

TEST_CASE("Base64 round-trips and agrees with the base64 tool on random data") {
  std::mt19937 rng(2);
  std::string all_input;
  std::string all_expected_lines;
  for (int i = 0; i < 500; ++i) {
    const std::string bytes = RandomBytes(rng, 70);
    const std::string encoded = Base64Escape(bytes);
    std::string back;
    REQUIRE(Base64Unescape(encoded, &back));
    CHECK(back == bytes);
    std::string web_back;
    REQUIRE(WebSafeBase64Unescape(WebSafeBase64Escape(bytes), &web_back));
    CHECK(web_back == bytes);
  }
  if (!kvt_testing::HaveProgram("base64")) return;
  for (int i = 0; i < 20; ++i) {
    const std::string bytes = RandomBytes(rng, 3000);
    // -w 0 turns off line wrapping, so the output can be compared as it is.
    const kvt_testing::ChildResult r = kvt_testing::RunProgram({"base64", "-w", "0"}, {}, bytes);
    REQUIRE(r.exited);
    REQUIRE(r.exit_code == 0);
    CHECK(Base64Escape(bytes) == r.out);
    // The tool's line-wrapped form decodes too, line breaks being white space.
    const kvt_testing::ChildResult wrapped = kvt_testing::RunProgram({"base64"}, {}, bytes);
    std::string back;
    REQUIRE(Base64Unescape(wrapped.out, &back));
    CHECK(back == bytes);
  }
}

TEST_CASE("hexadecimal strings") {
  std::string bytes = "unchanged";
  CHECK(HexStringToBytes("4a4B", &bytes));
  CHECK(bytes == "JK");
  bytes = "unchanged";
  CHECK_FALSE(HexStringToBytes("4g", &bytes));
  CHECK_FALSE(HexStringToBytes("abc", &bytes));
  CHECK_FALSE(HexStringToBytes("\xff\xff", &bytes));
  CHECK(bytes == "unchanged");
  CHECK(HexStringToBytes("", &bytes));
  CHECK(bytes.empty());
  // One argument selects the lenient overload: "g" counts as 0, which gives 0x40.
  CHECK(HexStringToBytes("4g") == "\x40");
  CHECK(HexStringToBytes("4a4") == "J");
  CHECK(BytesToHexString("\x00\xff\x10J") == "");
  CHECK(BytesToHexString(std::string("\x00\xff\x10J", 4)) == "00ff104a");
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    const std::string b = RandomBytes(rng, 30);
    std::string back;
    REQUIRE(HexStringToBytes(BytesToHexString(b), &back));
    CHECK(back == b);
  }
}

TEST_CASE("UTF-8 encoding of code points and of wide characters") {
  using strings_internal::EncodeUTF8Char;
  using strings_internal::ShiftState;
  using strings_internal::WideToUtf8;
  char buf[4];
  CHECK(std::string(buf, EncodeUTF8Char(buf, U'A')) == "A");
  CHECK(std::string(buf, EncodeUTF8Char(buf, 0x7FF)) == "\xDF\xBF");
  CHECK(std::string(buf, EncodeUTF8Char(buf, 0x20AC)) == "\xE2\x82\xAC");
  CHECK(std::string(buf, EncodeUTF8Char(buf, 0x10FFFF)) == "\xF4\x8F\xBF\xBF");

  ShiftState s;
  std::string out;
  // A surrogate pair takes two calls with two bytes out of each: D83D gives F0 9F, then DE00 gives
  // 98 80. The third byte mixes bits of both halves, so both calls must share the same `s`.
  size_t n = WideToUtf8(static_cast<wchar_t>(0xD83D), buf, s);
  REQUIRE(n == 2);
  out.append(buf, n);
  CHECK(s.saw_high_surrogate);
  n = WideToUtf8(static_cast<wchar_t>(0xDE00), buf, s);
  REQUIRE(n == 2);
  out.append(buf, n);
  CHECK(out == "\xF0\x9F\x98\x80");  // U+1F600
  CHECK_FALSE(s.saw_high_surrogate);

  ShiftState fresh;
  CHECK(WideToUtf8(static_cast<wchar_t>(0xDE00), buf, fresh) == std::numeric_limits<size_t>::max());
  CHECK(WideToUtf8(static_cast<wchar_t>(0x110000), buf, fresh) ==
        std::numeric_limits<size_t>::max());
  // Every non-surrogate code point agrees with the direct encoder.
  for (uint32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    // The step is 1 below 0x3000, which crosses the limits between one, two and three bytes, and
    // 97 from there on. Surrogates are left out because WideToUtf8 takes them as halves of a pair.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char a[4], b[4];
    ShiftState st;
    const size_t na = EncodeUTF8Char(a, cp);
    const size_t nb = WideToUtf8(static_cast<wchar_t>(cp), b, st);
    REQUIRE(na == nb);
    CHECK(std::string(a, na) == std::string(b, nb));
  }
}

}  // namespace
}  // namespace KVTx_corex
