/*
 * Checks the validator against a second implementation that decodes code points. ReferencePrefix
 * walks a string with ReferenceCharLength, and ExpectAgrees compares the prefix it finds, and the
 * validity that follows from it, with both exported functions. One test runs through every string
 * of one, two and three bytes; the other sets four-byte combinations of range-edge bytes alone and
 * between ASCII runs.
 */
#include "messages/io/utf8_range.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace {

// An independent reading of well-formedness: decode the code point, then reject overlong
// forms, surrogates and values above U+10FFFF. Returns the character's length or 0.
size_t ReferenceCharLength(const unsigned char* s, size_t left) {
  // Reads s[0] before looking at `left`, so callers must pass at least one byte; the loop in
  // ReferencePrefix ensures that.
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  size_t length;
  uint32_t cp;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Indexed by length, so the entries for 0 and 1 only fill places. C0 A9 decodes to 0x29, below
  // the two-byte minimum of 0x80, and is rejected as overlong.
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

size_t ReferencePrefix(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = ReferenceCharLength(s + at, text.size() - at);
    // A length of 0 has to end the walk, since `at` would not advance any more.
    if (length == 0) break;
    at += length;
  }
  return at;
}

void ExpectAgrees(const std::string& text) {
  const size_t expected = ReferencePrefix(text);
  const size_t prefix = utf8_range_ValidPrefix(text.data(), text.size());
  const int valid = KVTx_utf8_range_IsValid(text.data(), text.size());
  // Only a mismatch reaches a doctest macro, so the 2^24 calls of the exhaustive test do not each
  // pay for an assertion.
  if (prefix != expected || valid != (expected == text.size() ? 1 : 0)) {
    FAIL("disagrees with the reference on " << text.size() << " bytes, prefix " << prefix
                                            << " expected " << expected);
  }
}

TEST_CASE("agrees with a decoding reference on every string of up to three bytes") {
  CHECK(KVTx_utf8_range_IsValid("", 0) == 1);
  CHECK(utf8_range_ValidPrefix("", 0) == 0);
  std::string text(3, '\0');
  for (uint32_t v = 0; v < (1u << 24); ++v) {
    text[0] = static_cast<char>(v >> 16);
    text[1] = static_cast<char>(v >> 8);
    text[2] = static_cast<char>(v);
    ExpectAgrees(text);
    // The low 16 bits are zero once per first byte, which gives each of the 256 one-byte strings
    // once; the next line does the same for the 65536 two-byte strings.
    if ((v & 0xFFFF) == 0) ExpectAgrees(text.substr(0, 1));
    if ((v & 0xFF) == 0) ExpectAgrees(text.substr(0, 2));
  }
}

TEST_CASE("agrees on four-byte edge sequences behind an ASCII run") {
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // The ASCII run takes the word-at-a-time path first.
  const std::string ascii = "0123456789abcdefg";
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        for (const unsigned char d : edges) {
          const std::string tail{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)};
          ExpectAgrees(tail);
          // The leading 17 bytes put the tail at an odd offset after two whole words, and the
          // trailing run makes a cut-off character meet ASCII instead of the end of the buffer.
          ExpectAgrees(ascii + tail + ascii);
        }
      }
    }
  }
}

}  // namespace
