/*
 * Tests UniLib's structural checks, coercion, trimming and escaping against byte sequences with
 * hand-written results and a shared table of U+FFFD cases. Validity is checked on flat strings and
 * on cords, including cords whose chunk boundaries cut characters. Fatal argument checks run
 * through KVT_CHECK_DEATH, which matches the logged message. Interchange validity and the case and
 * width conversions are not exercised here.
 */
#include "corelib/strings/cord.h"
#include "testing/subprocess.h"
#include "util/utf8/internal/unilib.h"

#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using KVTx_corex::Cord;

// Pairs an input with its expected text after replacement by U+FFFD; a valid input has the two
// equal.
struct FffdCase {
  std::string_view input;
  std::string_view replaced;
};

// Also used by the byte-wise coercion test, which picks out the entries whose input needs no
// replacement.
const FffdCase kFffdCases[] = {
#include "util/utf8/internal/fffd_cases.inc"
};

// Builds a cord whose chunks end where the given strings end, so that a test decides which
// characters are cut. The padding must come off again before the append, or it would become part
// of the text.
Cord CordOfChunks(const std::vector<std::string>& chunks) {
  Cord cord;
  for (const std::string& chunk : chunks) {
    // Each chunk large enough to stay a separate node, then cut back to its own bytes.
    Cord piece(chunk + std::string(64, 'x'));
    piece.RemoveSuffix(64);
    cord.Append(piece);
  }
  return cord;
}

TEST_CASE("only well-formed sequences are structurally valid") {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xa9", true},           // é
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xed\x9f\xbf", true},       // U+D7FF, just below the surrogates
      {"\xc0\x80", false},          // overlong NUL
      {"\xc1\xbf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong three-byte form
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte form
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xed\xbf\xbf", false},      // surrogate U+DFFF
      {"\xf4\x90\x80\x80", false},  // U+110000
      {"\xf5\x80\x80\x80", false},  // lead byte beyond the range
      {"\xff", false},
      {"\x80", false},      // lone continuation byte
      {"\xe2\x82", false},  // cut off by the end
      {"a\xe2\x82"
       "b",
       false},
      {"\xc3\xa9\xa9", false},  // surplus continuation byte
  };
  // Each sequence goes through the flat check and the cord check, which must agree.
  for (const Case& c : cases) {
    CAPTURE(std::string(c.bytes));
    CHECK(UniLib::IsStructurallyValid(c.bytes) == c.valid);
    CHECK(UniLib::IsStructurallyValid(Cord(c.bytes)) == c.valid);
  }
}

TEST_CASE("cords are validated across chunk boundaries that cut characters") {
  CHECK(UniLib::IsStructurallyValid(Cord()));
  // The text has characters of one, two, three and four bytes, 12 bytes in all, so the splits
  // below cut each length at every inner position.
  const std::string text = "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";
  // Every split of the text into up to three chunks.
  for (size_t i = 0; i <= text.size(); ++i) {
    // Starting at `i` includes an empty middle chunk, and the outer bounds include empty first and
    // last chunks.
    for (size_t j = i; j <= text.size(); ++j) {
      CAPTURE(i);
      CAPTURE(j);
      const Cord cord = CordOfChunks({text.substr(0, i), text.substr(i, j - i), text.substr(j)});
      // Confirms that the helper rebuilt the text exactly, so that the validity check below judges
      // the intended bytes.
      CHECK(std::string(cord) == text);
      CHECK(UniLib::IsStructurallyValid(cord));
    }
  }
  struct Case {
    std::vector<std::string> chunks;
    bool valid;
  };
  // In the second case F0 is carried, 9F 98 is absorbed, and 80 completes the character, after
  // which only 'b' is scanned as a chunk. For C3 then A9 A9, the carry accepts two bytes and the
  // third is left over at the end, which makes the cord invalid.
  const Case cases[] = {
      {{"\xf0", "\x9f", "\x98", "\x80"}, true},  // one byte of a character per chunk
      {{"a\xf0", "\x9f\x98",
        "\x80"
        "b"},
       true},
      {{"ab", "\xe2\x82"}, false},  // ends inside a character
      {{"\xe2", "\x82"}, false},
      {{"\xe2", "\x82", "A"}, false},           // completed by a non-continuation byte
      {{"\xed", "\xa0\x80"}, false},            // a surrogate split in two
      {{"ok\xff\xff\xff\xff", "more"}, false},  // four bad bytes at a chunk's end
      {{"\xc3", "\xa9\xa9"}, false},
      {{"\xe2\x82", "\xac", "\xf0\x9f\x98", "\x80"}, true},
  };
  for (const Case& c : cases) {
    const Cord cord = CordOfChunks(c.chunks);
    CAPTURE(std::string(cord));
    CHECK(UniLib::IsStructurallyValid(cord) == c.valid);
    // The flattened copy must give the same answer, so chunking alone cannot change the result.
    CHECK(UniLib::IsStructurallyValid(std::string(cord)) == c.valid);
  }
}

TEST_CASE("replacing ill-formed subparts by U+FFFD matches the Unicode practice") {
  for (const FffdCase& c : kFffdCases) {
    CAPTURE(std::string(c.input));
    CHECK(UniLib::CoerceToStructurallyValidWithFFFD(c.input) == c.replaced);
    // The in-place overload returns early for valid text, so it is run on each entry too.
    std::string in_place(c.input);
    UniLib::CoerceToStructurallyValidWithFFFD(&in_place);
    CHECK(in_place == c.replaced);
  }
  // The subparts are F1 80 80, E1 80 and C2: six bad bytes, but three replacements.
  CHECK(UniLib::CoerceToStructurallyValidWithFFFD("\x61\xf1\x80\x80\xe1\x80\xc2\x62") ==
        "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
        "b");
  CHECK(UniLib::CoerceToStructurallyValidWithFFFD("\xff") == "\xef\xbf\xbd");
}

TEST_CASE("byte-wise coercion replaces every bad byte and keeps the length") {
  const std::string bad = "\x61\xf1\x80\x80\xe1\x80\xc2\x62";
  // The same bytes give six marks here, one for each bad byte, so the text keeps its length of 8.
  CHECK(UniLib::KVTx_CoerceToStructurallyValid(bad, '?') == "a??????b");
  CHECK(UniLib::KVTx_CoerceToStructurallyValid("\xe2\x82\x41", '?') == "??A");

  SUBCASE("in place") {
    std::string text = bad;
    const std::string_view result = UniLib::KVTx_CoerceToStructurallyValid(
        text, '*', std::span<char>(text.data(), text.size()));
    // The view must point at the caller's own buffer and not at a copy.
    CHECK(result.data() == text.data());
    CHECK(text == "a******b");
  }
  SUBCASE("into a larger buffer, with pointers and lengths") {
    char buffer[16] = {};
    const std::string_view result = UniLib::KVTx_CoerceToStructurallyValid(
        bad.data(), static_cast<int>(bad.size()), ' ', buffer, sizeof(buffer));
    // The buffer has 16 bytes, but the view covers only the 8 that were filled.
    CHECK(result == "a      b");
    CHECK(result.data() == buffer);
  }
  SUBCASE("only an invalid text is copied") {
    std::string storage = "untouched";
    const std::string_view valid = "caf\xc3\xa9";
    // The replacement \x01 is not printable, yet the call succeeds, because valid text returns
    // before the replacement is checked.
    const std::string_view same = UniLib::MaybeCoerceToStructurallyValid(valid, &storage, '\x01');
    CHECK(same.data() == valid.data());
    CHECK(same.size() == valid.size());
    CHECK(storage == "untouched");
    const std::string_view coerced = UniLib::MaybeCoerceToStructurallyValid(bad, &storage, '#');
    CHECK(coerced == "a######b");
    // The view refers to `storage`, so it may be used only while that string is left unchanged.
    CHECK(coerced.data() == storage.data());
  }
  SUBCASE("a valid random table case is left as it is") {
    for (const FffdCase& c : kFffdCases) {
      if (c.input != c.replaced) continue;
      CHECK(UniLib::KVTx_CoerceToStructurallyValid(c.input, '?') == c.input);
    }
  }
}

TEST_CASE("coercion refuses a short destination or an unprintable replacement") {
  // The message gives the destination size first, then the source size.
  KVT_CHECK_DEATH(
      {
        char small[2];
        UniLib::KVTx_CoerceToStructurallyValid("abc", '?', std::span<char>(small, 2));
      },
      "Check failed: dst.length() >= src.length() (2 vs. 3)");
  // "abc" needs no repair, but this function checks the replacement before it scans.
  KVT_CHECK_DEATH(UniLib::KVTx_CoerceToStructurallyValid("abc", '\n'),
                  "Check failed: replace_char >= 0x20 && replace_char <= 0x7E");
  // The input must be invalid here, because this function checks the replacement only when it has
  // something to replace. 7F is the first value above the allowed range.
  KVT_CHECK_DEATH(
      {
        std::string storage;
        UniLib::MaybeCoerceToStructurallyValid("\xff", &storage, '\x7f');
      },
      "Check failed: 0x20 <= replace_char && replace_char <= 0x7E");
}

TEST_CASE("single code points and Latin-1 text are checked") {
  CHECK_FALSE(UniLib::IsUTF8ValidCodepoint(""));
  CHECK(UniLib::IsUTF8ValidCodepoint("\x41\xff"));  // only the first character counts
  CHECK(UniLib::IsUTF8ValidCodepoint("\xef\xbf\xbd"));
  CHECK(UniLib::IsUTF8ValidCodepoint("\xf4\x8f\xbf\xbf"));
  CHECK_FALSE(UniLib::IsUTF8ValidCodepoint("\xed\xa0\x80"));
  CHECK_FALSE(UniLib::IsUTF8ValidCodepoint("\xe2\x82"));
  CHECK_FALSE(UniLib::IsUTF8ValidCodepoint("\x80"));

  CHECK(UniLib::IsValidLatin1(""));
  CHECK(UniLib::IsValidLatin1("Caf\xe9\t\r\n\x0c\xa0\xff"));
  // These bytes lie at the edges of the ranges that kValidLatin1Tbl marks 0: 0B, for example, sits
  // between the accepted 0A and 0C, and 9F comes just before A0.
  for (const char bad : {'\x00', '\x08', '\x0b', '\x0e', '\x1f', '\x7f', '\x80', '\x9f'}) {
    CAPTURE(static_cast<int>(static_cast<unsigned char>(bad)));
    // Appending a char keeps the NUL case in the string, where a C string literal would end at it.
    CHECK_FALSE(UniLib::IsValidLatin1(std::string("ok") + bad));
  }
}

TEST_CASE("unfinished characters are cut from the ends") {
  struct Case {
    std::string_view text;
    int complete;
    std::string_view trimmed;
  };
  // The two expected results differ for 80 80 'z': the complete length is 3 because the text ends
  // in ASCII, and only the trim removes the two leading bytes.
  const Case cases[] = {
      {"", 0, ""},
      {"ab", 2, "ab"},
      {"\x61\x62\xe2\x82", 2, "ab"},
      {"\xc3\xa9\xa9", 2, "\xc3\xa9"},
      {"\xc3\xa9", 2, "\xc3\xa9"},
      {"\x80\x80", 0, ""},
      {"\x80\x80z", 3, "z"},
      {"\xa9\xc3\xa9", 3, "\xc3\xa9"},
      {"\xf0\x9f\x98", 0, ""},
      {"a\xf0\x9f\x98\x80", 5, "a\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.text));
    CHECK(UniLib::CompleteCharLength(c.text) == c.complete);
    // The trim changes the view it is given, so each case works on a copy, and both that view and
    // the returned one are checked.
    KVTx_corex::string_view view = c.text;
    const KVTx_corex::string_view returned = UTF8TrimToChars(&view);
    CHECK(view == c.trimmed);
    CHECK(returned == c.trimmed);
  }
  CHECK(UniLib::UTF8CharEqual("\xc3\xa9x", "\xc3\xa9y"));
  CHECK_FALSE(UniLib::UTF8CharEqual("\xc3\xa9", "\xc3\xa8"));
  // 'a' announces a length of 1, so the differing second byte is not compared.
  CHECK(UniLib::UTF8CharEqual("ab", "ac"));
}

TEST_CASE("escaping writes control, quote and non-ASCII characters as escapes") {
  CHECK(UniLib::UTF8EscapeString("\xc3\xa9\n") == "\\u00E9\\n");
  CHECK(UniLib::UTF8EscapeString("\xf0\x9f\x98\x80") == "\\U0001F600");
  CHECK(UniLib::UTF8EscapeString("tab\there \"q\" 'a' \\ \r") ==
        "tab\\there \\\"q\\\" \\'a\\' \\\\ \\r");
  // 7F is ASCII but lies outside 20-7E, so it is escaped like a control character.
  CHECK(UniLib::UTF8EscapeString(std::string("\x01\x7f", 2)) == "\\u0001\\u007F");
  CHECK(UniLib::UTF8EscapeString("a\xffz") == "a z");  // ill-formed bytes become spaces
  // U+FFFF is structurally valid, so it is escaped as itself and not replaced by spaces, although
  // it is unfit for interchange.
  CHECK(UniLib::UTF8EscapeString("\xef\xbf\xbf") == "\\uFFFF");
}

}  // namespace
