#include "strings/escaping.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

namespace strings {
namespace {

TEST_CASE("Base64 lengths") {
  struct Case {
    size_t n;
    int padded, unpadded;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{1, 4, 2}, Case{2, 4, 3}, Case{3, 4, 4}, Case{4, 8, 6}}) {
    CAPTURE(c.n);
    CHECK(CalculateBase64EscapedLen(c.n) == c.padded);
    CHECK(CalculateWebSafeBase64EscapeWithPaddingLen(c.n) == c.padded);
    CHECK(CalculateWebSafeBase64EscapedLen(c.n) == c.unpadded);
  }
  CHECK(CalculateBase64EscapedLen(size_t{3} << 40) == 2147483647);
  std::string out;
  WebSafeBase64EscapeWithPadding("\xfb\xff", &out);
  CHECK(out == "-_8=");
}

TEST_CASE("Base32 examples") {
  struct Case {
    const char* bytes;
    const char* standard;
    const char* hex;
  };
  for (const Case& c :
       {Case{"", "", ""}, Case{"f", "MY======", "CO======"}, Case{"fo", "MZXQ====", "CPNG===="},
        Case{"foobar", "MZXW6YTBOI======", "CPNMUOJ1E8======"}}) {
    std::string out, back;
    CHECK(Base32Escape(c.bytes, &out));
    CHECK(out == c.standard);
    CHECK(Base32Unescape(out, &back));
    CHECK(back == c.bytes);
    CHECK(Base32HexEscape(c.bytes, &out));
    CHECK(out == c.hex);
    CHECK(Base32HexUnescape(out, &back));
    CHECK(back == c.bytes);
  }
  CHECK(CalculateBase32EscapedLen(6) == 16);

  std::string out = "junk";
  CHECK(Base32Unescape("my======", &out));
  CHECK(out == "f");
  CHECK(Base32Unescape("MY=A====", &out));  // cut at the first '='
  CHECK(out == "f");
  CHECK(Base32Unescape("MY", &out));  // a short group is padded
  CHECK(out == "f");
  for (const char* bad : {"1Y======", "MY=====1", "MY!", "W0======"}) {
    CAPTURE(bad);
    CHECK(!Base32Unescape(bad, &out));
    CHECK(out.empty());
    char buf[16];
    CHECK(Base32Unescape(bad, static_cast<int>(std::strlen(bad)), buf, sizeof(buf)) == -1);
  }
  CHECK(!Base32HexUnescape("W0======", &out));

  char small[4];
  CHECK(Base32Escape(reinterpret_cast<const unsigned char*>("f"), 1, small, sizeof(small)) == 0);
  CHECK(Base32Unescape("MZXW6===", 8, small, 2) == -1);  // 3 bytes into 2
  CHECK(Base32Unescape("MZXW6===", 8, small, 3) == 3);
}

TEST_CASE("Base32 matches basenc on random data") {
  if (!kvt_testing::HaveProgram("basenc")) {
    MESSAGE("basenc is not installed");
    return;
  }
  std::mt19937 rng(11);
  for (const char* option : {"--base32", "--base32hex"}) {
    const bool hex = std::string(option) == "--base32hex";
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 99u, 1000u}) {
      std::string bytes(n, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const kvt_testing::ChildResult r =
          kvt_testing::RunProgram({"basenc", option, "-w0"}, {}, bytes);
      REQUIRE(r.exit_code == 0);
      std::string ours, back;
      CHECK((hex ? Base32HexEscape(bytes, &ours) : Base32Escape(bytes, &ours)));
      CHECK(ours == r.out);
      CHECK((hex ? Base32HexUnescape(r.out, &back) : Base32Unescape(r.out, &back)));
      CHECK(back == bytes);
    }
  }
}

TEST_CASE("one Base32 group") {
  char digits[8];
  FiveBytesToEightBase32Digits(reinterpret_cast<const unsigned char*>("fooba"), digits);
  CHECK(std::string(digits, 8) == "MZXW6YTB");
  unsigned char bytes[5];
  EightBase32DigitsToFiveBytes(digits, bytes);
  CHECK(std::string(reinterpret_cast<char*>(bytes), 5) == "fooba");
  TenHexDigitsToEightBase32Digits("666F6F6261", digits);  // "fooba", upper-case hex accepted
  CHECK(std::string(digits, 8) == "MZXW6YTB");
  char hex[10];
  EightBase32DigitsToTenHexDigits("MZXW6YTB", hex);
  CHECK(std::string(hex, 10) == "666f6f6261");
}

TEST_CASE("hexadecimal and binary digit strings") {
  std::string out;
  b2a_hex(reinterpret_cast<const uint8_t*>("\x01\xab\xff"), &out, 3);
  CHECK(out == "01abff");
  uint8_t bytes[3];
  a2b_hex("01ABzz", bytes, 3);  // 'z' counts as 0
  CHECK(bytes[0] == 0x01);
  CHECK(bytes[1] == 0xab);
  CHECK(bytes[2] == 0x00);
  a2b_hex("4142", &out, 2);
  CHECK(out == "AB");
  ByteStringToAscii("\x01\x02\x03", 2, &out);
  CHECK(out == "0102");
  ByteStringToAscii("\x01", 9, &out);
  CHECK(out == "01");
  KVT_CHECK_DEATH(ByteStringToAscii("x", -1, &out), "bytes_to_read >= 0");

  CHECK(a2b_bin("10000000", true) == "\x80");
  CHECK(a2b_bin("10000000", false) == "\x01");
  CHECK(a2b_bin("1x", true) == "\xc0");  // anything but '0' is a 1 bit, short groups count
  CHECK(a2b_bin(std::string("11\0"
                            "11111"
                            "1",
                            9),
                true) == std::string("\xc0\x80", 2));
  CHECK(b2a_bin("\x80\x01", true) == "1000000000000001");
  CHECK(b2a_bin("\x80", false) == "00000001");
}

TEST_CASE("file names, CSV, shell and C escapes") {
  std::string out = ">";
  EscapeFileName("a/b c", &out);
  CHECK(out == ">a~b%20c");
  std::string back;
  UnescapeFileName("a~b%20c%4", &back);  // a '%' without two more characters stays
  CHECK(back == "a/b c%4");

  char dest[8];
  CHECK(EscapeStrForCSV("a\"b", dest, 5) == 4);
  CHECK(std::string(dest) == "a\"\"b");
  CHECK(EscapeStrForCSV("a\"b", dest, 4) == -1);
  CHECK(EscapeStrForCSV("", dest, 1) == 0);

  CHECK(ShellEscape("abc") == "abc");
  CHECK(ShellEscape("a b") == "'a b'");
  CHECK(ShellEscape("") == "''");
  CHECK(ShellEscape("it's $x") == "\"it's \\$x\"");

  std::string c;
  CEscapeAndAppend("a\n", &c);
  CHECK(c == "a\\n");
  std::string unescaped, error;
  CHECK(CUnescapeForNullTerminatedString("x\\0y\\n", &unescaped, &error));
  CHECK(unescaped == "x\\0y\n");
}

TEST_CASE("quoted-printable and Q-encoding") {
  struct Case {
    std::string in, qp, q;
  };
  const Case cases[] = {
      {"a=3Db=\r\nc", "a=bc", "a=bc"},
      {"x=\ny", "xy", "x\ny"},  // only quoted-printable knows the bare newline break
      {"a_b=5f", "a_b_", "a b_"},
      {"tail=4", "tail4", "tail4"},  // '=' among the last two characters is dropped
      {"z=G1", "zG1", "zG1"},
      {std::string("ab\0cd", 5), "ab", "ab"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    CHECK(QuotedPrintableUnescape(c.in) == c.qp);
    CHECK(QEncodingUnescape(c.in) == c.q);
  }
}

TEST_CASE("line endings") {
  std::string text = "a\r\nb\rc";
  CleanStringLineEndings(&text, true);
  CHECK(text == "a\nb\nc\n");
  // Long runs without control bytes take the word-wide path.
  std::string long_text = "0123456789abcdef\r\r\n0123456789abcdefgh";
  CleanStringLineEndings(&long_text, false);
  CHECK(long_text == "0123456789abcdef\n\n0123456789abcdefgh");
  std::string dest = "x";
  CleanStringLineEndings("p\rq", &dest, false);
  CHECK(dest == "xp\nq");
  std::string empty;
  CleanStringLineEndings(&empty, true);
  CHECK(empty.empty());
}

TEST_CASE("a query value cannot rewrite the query, fragment or path") {
  // Expected values from python3's urllib.parse.quote(s.encode(), safe="-._~").
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"cafe", "cafe"},
      {"A-Z_0.9~", "A-Z_0.9~"},
      {"a&b#c", "a%26b%23c"},
      {"x?y/z%", "x%3Fy%2Fz%25"},
      {"caf\xc3\xa9 bar", "caf%C3%A9%20bar"},
      {"", ""},
  };
  for (const auto& c : cases) {
    CAPTURE(c.in);
    CHECK(PercentEncodeQueryValue(c.in) == c.out);
  }
  CHECK(PercentEncodeQueryValue(std::string_view("a\0b", 3)) == "a%00b");
}

}  // namespace
}  // namespace strings
