#include "corelib/strings/ascii.h"

#include <doctest/doctest.h>

#include <cctype>
#include <string>

namespace KVTx_corex {
namespace {

TEST_CASE("character classes match the C locale's classes and leave high bytes unclassified") {
  for (int c = 0; c < 256; ++c) {
    CAPTURE(c);
    const unsigned char u = static_cast<unsigned char>(c);
    CHECK(ascii_isalpha(u) == (std::isalpha(c) != 0));
    CHECK(ascii_isalnum(u) == (std::isalnum(c) != 0));
    CHECK(ascii_isspace(u) == (std::isspace(c) != 0));
    CHECK(ascii_ispunct(u) == (std::ispunct(c) != 0));
    CHECK(ascii_isblank(u) == (std::isblank(c) != 0));
    CHECK(ascii_iscntrl(u) == (std::iscntrl(c) != 0));
    CHECK(ascii_isxdigit(u) == (std::isxdigit(c) != 0));
    CHECK(ascii_isdigit(u) == (std::isdigit(c) != 0));
    CHECK(ascii_tolower(u) == static_cast<char>(std::tolower(c)));
    CHECK(ascii_toupper(u) == static_cast<char>(std::toupper(c)));
    CHECK((ascii_internal::kPropertyBits[u] & 0x02) == 0);
    if (c >= 0x80) CHECK(ascii_internal::kPropertyBits[u] == 0);
  }
}

TEST_CASE("case conversion changes ASCII letters only") {
  std::string s = "Hello, World! \xC3\x89\xC3\xA9 [az] @`{";
  AsciiStrToLower(&s);
  CHECK(s == "hello, world! \xC3\x89\xC3\xA9 [az] @`{");
  AsciiStrToUpper(&s);
  CHECK(s == "HELLO, WORLD! \xC3\x89\xC3\xA9 [AZ] @`{");
}

TEST_CASE("extra white space is removed, keeping the last character of each inner run") {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a \t b  ", "a b"}, {"a \tb", "a\tb"}, {"a\n\n\nb c", "a\nb c"}, {"   ", ""}, {"", ""},
      {"abc", "abc"},        {" x ", "x"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    RemoveExtraAsciiWhitespace(&s);
    CHECK(s == c.out);
  }
}

TEST_CASE("stripping white space returns views into the input") {
  const std::string s = " \t\r\nab c\v\f ";
  CHECK(StripAsciiWhitespace(s) == string_view("ab c"));
  CHECK(StripLeadingAsciiWhitespace(s) == string_view("ab c\v\f "));
  CHECK(StripTrailingAsciiWhitespace(s) == string_view(" \t\r\nab c"));
  CHECK(StripAsciiWhitespace("   ").empty());
}

}  // namespace
}  // namespace KVTx_corex
