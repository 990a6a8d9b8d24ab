/*
 * Checks the UTF-8 conversions against short expected strings, against ICU's own character data,
 * on texts long enough to need several rounds, in buffers that are too small, and for the edits
 * they record. The tests share no state; small helpers build inputs and turn results into
 * comparable values. Many expected numbers follow from the UTF-8 lengths of the characters, so
 * changing an input means recounting them.
 */
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8statetable.h"

#include <doctest/doctest.h>
#include <unicode/edits.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using KVTx_corex::string_view;

TEST_CASE("the converters on telling inputs") {
  struct Case {
    const char* name;
    // A plain function pointer: its type picks the string overload of a UniLib function, and the
    // lambdas below convert to it because they capture nothing.
    std::string (*convert)(string_view);
    std::string in, out;
  };
  const auto lower_hack = [](string_view s) {
    return UniLib::ToLowerHack(s.data(), static_cast<int>(s.size()), false);
  };
  const auto lower_hack_ja = [](string_view s) {
    return UniLib::ToLowerHack(s.data(), static_cast<int>(s.size()), true);
  };
  const auto fw_ascii = [](string_view s) { return UniLib::FullwidthToHalfwidth(s, true); };
  const auto fw_entities = [](string_view s) { return UniLib::FullwidthToHalfwidth(s, false); };
  // Lower-casing takes no account of position or marks: a final Σ becomes σ, not ς, and İ becomes
  // a plain i, while folding keeps its dot as U+0307.
  const Case cases[] = {
      {"lower", UniLib::ToLower, "AbcÀÉΣΟΣİIẞǅＡ", "abcàéσοσiißǆａ"},
      {"lower", UniLib::ToLower,
       "A\xff"
       "B",
       "a b"},  // ill-formed bytes become spaces
      {"lowerorig", lower_hack, "ＡＢＣａ１", "abca1"},
      {"lowerorig", lower_hack, "ｶﾞ", "ｶﾞ"},
      {"lowerorigja", lower_hack_ja, "ｶﾞｳﾞﾀﾞﾊﾟｱ", "ガヴダパア"},
      {"lowerorigja", lower_hack_ja, "ｱﾞｶﾟ", "ア\u3099カ\u309A"},  // marks that cannot join stay
      {"folded", UniLib::ToFolded, "ßẞİﬁςǅ", "ssssi\u0307fiσǆ"},
      {"folded", UniLib::ToFolded, "Straße", "strasse"},
      {"upper", UniLib::ToUpper, "àσςßǆﬁıÿａ", "ÀΣΣßǄﬁIŸＡ"},
      {"upper", UniLib::ToUpper, "ǆ", "Ǆ"},
      {"title", UniLib::ToTitle, "ǆ", "ǅ"},
      {"title", UniLib::ToTitle, "abc", "ABC"},
      {"fw", fw_ascii, "ＡＢＣ１２３！\u3000", "ABC123! "},
      // Not NFKC, which would make ￣ a space and U+0304 instead of ¯.
      {"fw", fw_ascii, "￣￠｟", "\u00AF\u00A2\u2985"},
      {"fw", fw_ascii, "＜x＞", "<x>"},
      {"fw", fw_entities, "＜x＞", "&lt;x&gt;"},
      {"fw", fw_entities, "abcdefghij＂x", "abcdefghij&quot;x"},  // a second round
      {"fw", fw_entities, "abcdefghij＜x", "abcdefghij&lt;x"},
      {"fw_an", UniLib::FullwidthAlphanumToHalfwidth, "Ａ１！\u3000", "A1！\u3000"},
      {"hwk", UniLib::FullwidthKatakanaToHalfwidth, "カガ", "ｶｶﾞ"},
      {"hwk", UniLib::FullwidthKatakanaToHalfwidth, "ガ", "ｶﾞ"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CAPTURE(c.in);
    CHECK(c.convert(c.in) == c.out);
  }
}

// Appends the UTF-8 form of `c`.
void AppendUtf8(UChar32 c, std::string& out) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  // The macro does not check c, so the loop below has to skip surrogates. It advances length by
  // the bytes written, at most four.
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(bytes, static_cast<size_t>(length));
}

TEST_CASE("the full-width conversion maps exactly the wide forms to their decompositions") {
  // Built from ICU's character data, independent of the data the tables were generated from.
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
  REQUIRE(U_SUCCESS(status));
  std::string all, want;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form; a single one would make the whole input ill-formed and
    // send it through the coerced copy.
    if (U_IS_SURROGATE(c)) continue;
    AppendUtf8(c, all);
    UChar decomposition[8];
    // The raw decomposition is a single step, so ￣ gives U+00AF and not the space and U+0304 of
    // full NFKD. A character whose decomposition is not of the wide type gets -1 and is expected
    // back unchanged.
    const int32_t length = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_WIDE
                               ? unorm2_getRawDecomposition(nfkd, c, decomposition, 8, &status)
                               : -1;
    REQUIRE(U_SUCCESS(status));
    if (length < 0) {
      AppendUtf8(c, want);
      continue;
    }
    for (int32_t i = 0; i < length;) {
      UChar32 d;
      U16_NEXT(decomposition, i, length, d);
      AppendUtf8(d, want);
    }
  }
  const std::string got = UniLib::FullwidthToHalfwidth(all, true);
  // With both end iterators given, the search also stops at the end of the shorter string, so at
  // lies within both and substr cannot throw.
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).second - want.begin());
  CHECK_MESSAGE(got == want, "first difference at byte " << at << ": \"" << got.substr(at, 12)
                                                         << "\" for \"" << want.substr(at, 12)
                                                         << "\"");
}

// n copies of `s`.
std::string Repeat(string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST_CASE("long texts grow the output over several rounds") {
  // ΐ (2 bytes) folds to three characters of 6 bytes; ガ (3 bytes) becomes 6.
  CHECK(UniLib::ToFolded(Repeat("ΐ", 300)) == Repeat("ι\u0308\u0301", 300));
  // 600 bytes become 1200, but the first round has room for 600, so at least one more must follow.
  CHECK(UniLib::FullwidthKatakanaToHalfwidth(Repeat("ガ", 200)) == Repeat("ｶﾞ", 200));
  CHECK(UniLib::FullwidthToHalfwidth(Repeat("＆", 100), false) == Repeat("&amp;", 100));
  // Upper-case letters reach the ASCII path four at a time, other text the table.
  const std::string mixed = Repeat("Hello WORLD, ÀÉÎ and ΣΑΣ. ", 40);
  // ASCII and other letters alternate, so LowerLikeReplace switches between its two paths many
  // times.
  CHECK(UniLib::ToLower(mixed) == Repeat("hello world, àéî and σασ. ", 40));
  CHECK(UniLib::ToUpper(mixed) == Repeat("HELLO WORLD, ÀÉÎ AND ΣΑΣ. ", 40));
}

TEST_CASE("buffer forms stop at a character when the buffer is full and report their counts") {
  const std::string src = "ab" + Repeat("Σ", 5);
  std::string out(7, '\0');
  int consumed, filled, changed;
  CHECK(UniLib::ToLower(src, std::span<char>(out.data(), out.size()), &consumed, &filled, &changed,
                        nullptr) == kExitNoRoom);
  // The 2 ASCII bytes would fit into 7, but the ASCII path wants room for all 12 bytes of src
  // before it writes.
  CHECK(consumed == 0);
  out.assign(src.size(), '\0');
  CHECK(UniLib::ToLower(src, std::span<char>(out.data(), out.size()), &consumed, &filled, &changed,
                        nullptr) == kExitDone);
  CHECK(out == "ab" + Repeat("σ", 5));
  // The five Σ count; a and b were lower case already.
  CHECK(changed == 5);

  // ＂ needs 3 more bytes than it has: the pass stops before it, the rest continues.
  const std::string quotes = "x＂y";
  // A buffer as long as the input passes the size check, so it is the converter that runs out of
  // room.
  std::string buf(quotes.size(), '\0');
  CHECK(UniLib::FullwidthToHalfwidth(quotes, false, std::span<char>(buf.data(), buf.size()),
                                     &consumed, &filled) == kExitNoRoom);
  CHECK(consumed == 1);
  CHECK(filled == 1);
}

// The edits as (old length, new length, changed) triples.
std::vector<std::vector<int>> Steps(const icu::Edits& edits) {
  std::vector<std::vector<int>> out;
  UErrorCode status = U_ZERO_ERROR;
  // The coarse iterator joins adjacent changes and also returns the unchanged spans between them.
  icu::Edits::Iterator it = edits.getCoarseIterator();
  while (it.next(status)) out.push_back({it.oldLength(), it.newLength(), it.hasChange()});
  return out;
}

TEST_CASE("lowercase records its edits") {
  // The first two blocks reuse this buffer, but each block has its own Edits, since such an object
  // accumulates what is added to it.
  std::string out(32, '\0');
  int consumed, filled, changed;
  {
    // The Kelvin sign (3 bytes) becomes k: unchanged through the character less 2, deleted 2.
    icu::Edits edits;
    UniLib::ToLower("Ab\u212A"
                    "c",
                    std::span<char>(out.data(), out.size()), &consumed, &filled, &changed, &edits);
    // The old lengths add up to the 6 input bytes, the new ones to the 4 of "abkc". A to a keeps
    // its length and so is no edit.
    CHECK(Steps(edits) == std::vector<std::vector<int>>{{3, 3, 0}, {2, 0, 1}, {1, 1, 0}});
  }
  {
    // Ⱥ (2 bytes) becomes ⱥ (3 bytes): unchanged through the character, then one inserted.
    icu::Edits edits;
    UniLib::ToLower("x\u023A", std::span<char>(out.data(), out.size()), &consumed, &filled,
                    &changed, &edits);
    // The old lengths sum to the 3 bytes of x and Ⱥ, the new ones to 4.
    CHECK(Steps(edits) == std::vector<std::vector<int>>{{3, 3, 0}, {0, 1, 1}});
  }
  {
    // A joined sound mark is a deletion of its 3 bytes.
    icu::Edits edits;
    const std::string kana = "ｶﾞ!";
    CHECK(UniLib::ToLowerHack(kana.data(), static_cast<int>(kana.size()), true, &edits) == "ガ!");
    CHECK(Steps(edits) == std::vector<std::vector<int>>{{3, 3, 0}, {3, 0, 1}, {1, 1, 0}});
  }
}

}  // namespace
