/*
 * Tests the table-driven scanner and replacer, partly through UniLib and partly by direct calls.
 * The interchange rule for a single code point is first checked against fixed values; it then
 * serves as the yardstick for the scanner on each code point and, through ReferenceSpan, on random
 * text held flat and in chunks. The last tests force a replacing pass to stop for lack of room, or
 * to hand back without progress, and check what it reports.
 */
#include "corelib/strings/cord.h"
#include "testing/subprocess.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8statetable.h"

#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using KVTx_corex::Cord;
using KVTx_corex::string_view;

std::string Utf8(int cp) {
  // Four bytes hold the longest UTF-8 character; the string takes its length from the return
  // value, as no terminator is relied on.
  char buf[4];
  return std::string(buf, static_cast<size_t>(KVTx_runetochar(buf, &cp)));
}

// The interchange-valid prefix by definition: whole well-formed characters whose code points
// are fit for interchange.
size_t ReferenceSpan(string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    // The length is read from the lead byte alone. A stray continuation byte counts as 2 here and
    // is left to the validity check on the next line.
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + n > s.size() || !UniLib::IsUTF8ValidCodepoint(s.substr(i, n))) return i;
    int cp;
    charntorune(&cp, s.data() + i, static_cast<int>(n));
    if (!UniLib::KVTx_IsInterchangeValid(cp)) return i;
    i += n;
  }
  return i;
}

TEST_CASE("interchange validity of code points and of their text") {
  struct Case {
    int cp;
    bool valid;
  };
  // The values sit on both sides of the limits: FDCF and FDF0 are fit while FDD0 and FDEF between
  // them are not, and FFFD is fit while FFFE is not.
  const Case cases[] = {{0x0000, false},   {0x000B, false}, {0x007F, false},   {0x0085, false},
                        {0xFDD0, false},   {0xFDEF, false}, {0xFFFE, false},   {0x1FFFF, false},
                        {0x10FFFF, false}, {-1, false},     {0x110000, false}, {0xD800, false},
                        {0x09, true},      {0x0C, true},    {0xA0, true},      {0xFDCF, true},
                        {0xFDF0, true},    {0xFFFD, true},  {0x10FFFD, true}};
  for (const Case& c : cases) {
    CAPTURE(c.cp);
    CHECK(UniLib::KVTx_IsInterchangeValid(c.cp) == c.valid);
    // Negative values, surrogates and values past 10FFFF have no UTF-8 form, so only the integer
    // overload can be asked about them.
    if (c.cp >= 0 && c.cp <= 0x10FFFF && (c.cp < 0xD800 || c.cp > 0xDFFF)) {
      CHECK(UniLib::KVTx_IsInterchangeValid(Utf8(c.cp)) == c.valid);
    }
  }
  CHECK(!UniLib::KVTx_IsInterchangeValid(string_view("\xed\xa0\x80")));
  CHECK(UniLib::KVTx_IsInterchangeValid(string_view()));
  CHECK(UniLib::KVTx_IsInterchangeValid(Cord()));
}

TEST_CASE("the scanner agrees with the code-point rule on every code point") {
  // Each character after some ASCII, so that the fast skip and the counting rows take part.
  const std::string pad = "abcdefghijk";
  for (int cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // Zero to eleven letters in front move the character through the positions of the scanner's
    // eight-byte steps and beyond; the "z" makes the scan go on after it.
    const std::string text = pad.substr(0, static_cast<size_t>(cp % 12)) + Utf8(cp) + "z";
    const bool valid = UniLib::KVTx_IsInterchangeValid(cp);
    if (UniLib::KVTx_IsInterchangeValid(string_view(text)) != valid) {
      FAIL("U+" << std::hex << cp);
    }
  }
}

TEST_CASE("spans and coercion stop at the first character unfit for interchange") {
  // The literal is split because a hex escape would otherwise take the following "c" as another
  // digit.
  CHECK(UniLib::KVTx_SpanInterchangeValid("ab\x0b"
                                          "c") == 2);
  CHECK(UniLib::CoerceToInterchangeValid("a\x01"
                                         "b",
                                         '?') == "a?b");
  // Coercion replaces bytes, not characters, so the length is kept: the two bytes of U+0085 become
  // two question marks.
  CHECK(UniLib::CoerceToInterchangeValid("x\xc2\x85y", '?') == "x??y");
  CHECK(UniLib::CoerceToInterchangeValid("\xed\xa0\x80!", '#') == "###!");
  std::string in_place = "ok\xff";
  // Source and destination are the same buffer here.
  UniLib::CoerceToInterchangeValid(in_place, '_',
                                   std::span<char>(in_place.data(), in_place.size()));
  CHECK(in_place == "ok_");

  int consumed = -1;
  CHECK(UTF8GenericScan(&utf8acceptinterchange_obj, "a\xe2\x82", &consumed) == kExitIllFormed);
  CHECK(consumed == 1);
  // The rejection shows only on the second byte, 85, yet the count stops before C2.
  CHECK(UTF8GenericScan(&utf8acceptinterchange_obj, "abcdefgh\xc2\x85", &consumed) ==
        kExitRejected);
  CHECK(consumed == 8);
  // The lone E2 is at offset 10 of 11 bytes, in the tail too short for another eight-byte step.
  CHECK(UTF8GenericScan(&utf8acceptinterchange_obj, "abcdefghij\xe2", &consumed) == kExitIllFormed);
  CHECK(consumed == 10);

  CHECK(UniLib::IsInterchangeValid7BitAscii("tabs\tand\nlines\r\x0c and text"));
  CHECK(!UniLib::IsInterchangeValid7BitAscii("0123456789\x80"));
  // Seven digits, a tab and four more characters make 12 accepted bytes before 7F, so the stop
  // lies past the first eight.
  CHECK(UniLib::SpanInterchangeValid7BitAscii("0123456\t89ab\x7f") == 12);
  CHECK(UniLib::SpanInterchangeValid7BitAscii("01\x01") == 2);
}

TEST_CASE("random text: spans match the definition, cords match flat text") {
  // The fixed seed gives the same texts on each run.
  std::mt19937 rng(17);
  const int pieces[] = {'a',    ' ',    '\t',   0x0B,   0x7F,   0x85,    0xA0,    0x3B1,   0xD7FF,
                        0xE000, 0xFDD0, 0xFDF0, 0xFFFD, 0xFFFF, 0x10000, 0x1FFFE, 0x10FFFD};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      const unsigned r = rng() % 10;
      // About one piece in ten is a raw byte, three in ten are runs of up to eight letters that
      // exercise the fast skip, and the rest are code points from the list.
      if (r == 0) {
        text += static_cast<char>(rng());  // any byte, often ill-formed
      } else if (r < 4) {
        text += std::string(rng() % 9, 'x');
      } else {
        text += Utf8(pieces[rng() % std::size(pieces)]);
      }
    }
    CAPTURE(text);
    const size_t span = ReferenceSpan(text);
    CHECK(static_cast<size_t>(UniLib::KVTx_SpanInterchangeValid(text)) == span);
    // The same bytes cut into chunks anywhere.
    Cord cord;
    size_t pos = 0;
    while (pos < text.size()) {
      // Chunks of one to five bytes can cut a character in two, which must not change the verdict.
      const size_t take = std::min<size_t>(text.size() - pos, 1 + rng() % 5);
      // The 64 dashes are cut off again, so the piece holds just the chunk though it was built
      // from a longer string.
      Cord piece(text.substr(pos, take) + std::string(64, '-'));
      piece.RemoveSuffix(64);
      cord.Append(piece);
      pos += take;
    }
    // A cord is valid as a whole exactly when the reference span covers the entire text.
    CHECK(UniLib::KVTx_IsInterchangeValid(cord) == (span == text.size()));
  }
}

TEST_CASE("a pass stops at once when the output is shorter than the input") {
  char out[2];
  // Starting at -1 shows that the counts are really written on this early return.
  int c = -1, f = -1, k = -1;
  CHECK(UTF8GenericReplaceInternal(&utf8cvtupper_obj, "abc", std::span<char>(out, 2), true, &c, &f,
                                   &k, nullptr) == kExitNoRoom);
  CHECK(c == 0);
  CHECK(f == 0);
}

TEST_CASE("a pass that would shrink the room below the unread input stops before the character") {
  // ＂ (3 bytes) becomes "&quot;" (6 bytes): with 2 bytes of room to spare it cannot fit.
  const std::string src = "ab\xef\xbc\x82"
                          "cd";
  // The source has 7 bytes and the output 9. After the quote is read 4 bytes are free; swapping
  // its 3 bytes for 6 would leave 1 for the 2 unread bytes, so the pass stops at offset 2. One
  // more byte of output leaves exactly 2, and the text fits.
  std::string out(src.size() + 2, '\0');
  int c, f, k;
  CHECK(UTF8GenericReplaceInternal(&utf8cvtfw_obj, src, std::span<char>(out.data(), out.size()),
                                   false, &c, &f, &k, nullptr) == kExitNoRoom);
  CHECK(c == 2);
  CHECK(f == 2);
  out.assign(src.size() + 3, '\0');
  CHECK(UTF8GenericReplaceInternal(&utf8cvtfw_obj, src, std::span<char>(out.data(), out.size()),
                                   false, &c, &f, &k, nullptr) == kExitDone);
  CHECK(out.substr(0, static_cast<size_t>(f)) == "ab&quot;cd");
  CHECK(k == 1);
}

// The lowercase tables leave ASCII to their driver's fast path.
void LowercaseAsciiWithoutDriver() {
  char out[8];
  int c, f, k;
  // The table hands back on the first "a" with nothing consumed, which trips the progress check
  // inside the pass.
  UTF8GenericReplace(&utf8cvtlower_obj, "abc", std::span<char>(out, 8), true, &c, &f, &k,
                     nullptr);
}

TEST_CASE("a pass that hands back before consuming anything is fatal") {
  KVT_CHECK_DEATH(LowercaseAsciiWithoutDriver(),
                  "Internal error: GenericReplace source pointer did not advance.");
}

}  // namespace
