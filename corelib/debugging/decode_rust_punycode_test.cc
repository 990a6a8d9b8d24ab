#include "corelib/debugging/bounded_utf8_length_sequence.h"
#include "corelib/debugging/decode_rust_punycode.h"
#include "corelib/debugging/utf8_for_code_point.h"

#include <doctest/doctest.h>

#include <cstring>
#include <memory>
#include <string>

namespace KVTx_corex::debugging_internal {
namespace {

// Decodes into a heap buffer of exactly `out_size` bytes; "-" stands for failure.
std::string Decode(const std::string& punycode, size_t out_size = 64) {
  auto in = std::make_unique<char[]>(punycode.size() + 1);
  std::memcpy(in.get(), punycode.data(), punycode.size());
  auto out = std::make_unique<char[]>(out_size);
  char* end =
      DecodeRustPunycode({in.get(), in.get() + punycode.size(), out.get(), out.get() + out_size});
  if (end == nullptr) return "-";
  REQUIRE(end < out.get() + out_size);
  CHECK(*end == '\0');
  return std::string(out.get(), end);
}

TEST_CASE("punycode identifiers decode to UTF-8") {
  struct Case {
    const char* punycode;
    const char* utf8;
  };
  const Case cases[] = {
      {"gdel_5qa", "g\xc3\xb6"
                   "del"},
      {"Mdchen_bua", "M\xc3\xa4"
                     "dchen"},
      {"tda", "\xc3\xbc"},  // no '_': everything is inserted
      {"ab_no82a", "a\xf0\x9f\x98\x80"
                   "b"},  // a four-byte code point in the middle
      {"wgv71a119e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"x_jha", "\xc3\xbf"
                "x"},
      {"", ""},
      {"_5qa", "-"},      // a separator without a basic part
      {"gdel-5qa", "-"},  // not a character of the encoding
      {"gdel_", "gdel"},  // nothing after the separator: the basic part alone
      {"gdel_5q", "-"},   // input ends inside a delta
      {"99999999", "-"},  // the code point grows past the last valid one
  };
  for (const Case& c : cases) {
    CAPTURE(c.punycode);
    CHECK(Decode(c.punycode) == c.utf8);
  }
}

TEST_CASE("punycode output must fit with its terminator") {
  // "gödel" is six bytes.
  CHECK(Decode("gdel_5qa", 7) == "g\xc3\xb6"
                                 "del");
  CHECK(Decode("gdel_5qa", 6) == "-");
  CHECK(Decode("gdel_5qa", 4) == "-");
  CHECK(Decode("", 1) == "");
  CHECK(Decode("", 0) == "-");
}

TEST_CASE("punycode identifiers hold at most 256 code points") {
  const std::string long_basic(300, 'a');
  CHECK(Decode(long_basic + "_", 400) == long_basic);
  // The same basic part with one insertion after it.
  CHECK(Decode(std::string(255, 'x') + "_jha", 400).size() == 257);
  CHECK(Decode(std::string(256, 'x') + "_jha", 400) == "-");
}

TEST_CASE("code points encode as UTF-8 and surrogates have no encoding") {
  struct Case {
    uint64_t code_point;
    const char* bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xD800, ""},
      {0xDFFF, ""},
      {0xE000, "\xee\x80\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x110000, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.code_point);
    const Utf8ForCodePoint utf8(c.code_point);
    CHECK(std::string(utf8.bytes, utf8.length) == c.bytes);
    CHECK(utf8.ok() == (c.bytes[0] != '\0'));
  }
}

TEST_CASE("length sequence gives the byte offset of each code point") {
  BoundedUtf8LengthSequence<256> lengths;
  // Building "a" "é"(2) "€"(3) "😀"(4) by insertions out of order.
  CHECK(lengths.InsertAndReturnSumOfPredecessors(0, 1) == 0);  // a
  CHECK(lengths.InsertAndReturnSumOfPredecessors(1, 4) == 1);  // a 😀
  CHECK(lengths.InsertAndReturnSumOfPredecessors(1, 2) == 1);  // a é 😀
  CHECK(lengths.InsertAndReturnSumOfPredecessors(2, 3) == 3);  // a é € 😀
  CHECK(lengths.InsertAndReturnSumOfPredecessors(4, 1) == 10);

  // Entries move across word boundaries; indexes past the end are clamped.
  BoundedUtf8LengthSequence<256> wide;
  for (uint32_t i = 0; i < 40; ++i) wide.InsertAndReturnSumOfPredecessors(0, 4);
  CHECK(wide.InsertAndReturnSumOfPredecessors(40, 1) == 160);
  CHECK(wide.InsertAndReturnSumOfPredecessors(33, 1) == 132);
  CHECK(wide.InsertAndReturnSumOfPredecessors(1000, 1) == 40 * 4 + (255 - 40));
}

}  // namespace
}  // namespace KVTx_corex::debugging_internal
