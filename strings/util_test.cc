/*
 * Pins down the string helpers by running them on short literals and comparing exact results.
 * Searches that return a pointer go mostly through Offset, which turns the pointer into an index,
 * so an expected value can be counted off the literal. Larger groups of inputs sit in tables
 * walked by one loop. The cases share no state, so they can run in any order.
 */
#include "strings/util.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <memory>
#include <string>

using KVTx_corex::string_view;

namespace {

// The offset of a result pointer into its text, or -1 for null.
long Offset(const char* text, const char* result) {
  // Null is handled first because it can't be subtracted from; -1 can't be mistaken for a match,
  // as a match lies at or after the start. The result must point into the same text.
  return result == nullptr ? -1 : result - text;
}

TEST_CASE("views compare bytes unsigned and give -1, 0 or 1") {
  const struct {
    string_view a, b;
    int expected;
  } kCases[] = {
      {"ab", "abc", -1},   {"b", "abc", 1},
      {"abc", "abc", 0},   {"", "", 0},
      {"", "a", -1},       {"\xff", "a", 1},
      {"a", "z", -1},      {"zz", "a", 1},
      {"abc", "ab", 1},    {string_view("a\0b", 3), "a", 1},
      {"\x80", "\x7f", 1},
  };
  // The "\xff" row gives 1 only when bytes are compared unsigned; as a signed char, 0xff would be
  // -1 and sort below "a".
  for (const auto& c : kCases) {
    CAPTURE(c.a);
    CAPTURE(c.b);
    CHECK(c.a.compare(c.b) == c.expected);
    // Swapping the operands must flip the sign, so each row covers both directions.
    CHECK(c.b.compare(c.a) == -c.expected);
  }
}

TEST_CASE("bounded and case-insensitive searches find the first fitting occurrence") {
  const char* text = "abcABCabc";
  // Case counts here: "Ca" matches only at 5 and 6, not the "cA" at 2.
  CHECK(Offset(text, strnstr(text, "Ca", 9)) == 5);
  CHECK(strnstr(text, "ca", 9) == nullptr);
  CHECK(Offset(text, strnstr(text, "abc", 3)) == 0);
  CHECK(strnstr(text, "abc", 2) == nullptr);  // must lie wholly within n bytes
  // "ABCa" starts at 3 and needs bytes up to 6, so a bound of 6 cuts off its last one.
  CHECK(strnstr(text, "ABCa", 6) == nullptr);
  CHECK(Offset(text, strnstr(text, "", 0)) == 0);
  CHECK(strnstr("ab\0cd", "cd", 5) == nullptr);  // stops at the NUL

  CHECK(Offset(text, gstrcasestr(text, "CA")) == 2);
  CHECK(Offset(text, gstrcasestr(text, "")) == 0);
  CHECK(gstrcasestr(text, "abd") == nullptr);
  CHECK(Offset(text, gstrncasestr(text, "cab", 6)) == 5 - 3);
  // Ignoring case, "bca" covers bytes 1 to 3: a bound of 3 is one short, and 4 just reaches it.
  CHECK(gstrncasestr(text, "bca", 3) == nullptr);
  CHECK(Offset(text, gstrncasestr(text, "bca", 4)) == 1);
}

TEST_CASE("prefix and suffix tests report the position after or at the affix") {
  const char* s = "Hello.TXT";
  // A prefix match returns the position after the prefix, so the caller can go on parsing there; a
  // suffix match returns where the suffix starts.
  CHECK(Offset(s, KVTx_strnprefix(s, 9, "Hel", 3)) == 3);
  CHECK(KVTx_strnprefix(s, 9, "hel", 3) == nullptr);
  CHECK(KVTx_strnprefix(s, 2, "Hel", 3) == nullptr);
  CHECK(Offset(s, strncaseprefix(s, 9, "hEL", 3)) == 3);
  CHECK(Offset(s, strcasesuffix(s, ".txt")) == 5);
  // A suffix longer than the text must be refused before looking in front of the text's start.
  CHECK(strcasesuffix("a", "ba") == nullptr);
  CHECK(Offset(s, strnsuffix(s, 9, ".TXT", 4)) == 5);
  CHECK(strnsuffix(s, 9, ".txt", 4) == nullptr);
  CHECK(Offset(s, strncasesuffix(s, 9, ".txt", 4)) == 5);
  // An empty suffix matches at the very end, hence 9 and not 0.
  CHECK(Offset(s, strnsuffix(s, 9, "", 0)) == 9);
}

TEST_CASE("split search finds prefix, byte and suffix together within the bound") {
  const char* s = "xx Key=Value";
  // "Key=Val" covers bytes 3 to 9. A bound of 10 therefore finds it, while 9 loses the "l" and the
  // whole match with it.
  CHECK(Offset(s, gstrncasestr_split(s, "key", '=', "VAL", 12)) == 3);
  CHECK(gstrncasestr_split(s, "key", '=', "VAL", 9) == nullptr);
  CHECK(Offset(s, gstrncasestr_split(s, "key", '=', "VAL", 10)) == 3);
  // With a null or empty prefix the match starts at the separator itself, at 6; a null or empty
  // suffix asks for nothing after it, so a bound of 7 is enough.
  CHECK(Offset(s, gstrncasestr_split(s, nullptr, '=', "", 12)) == 6);
  CHECK(Offset(s, gstrncasestr_split(s, "", '=', nullptr, 7)) == 6);
  CHECK(gstrncasestr_split(s, "kez", '=', nullptr, 12) == nullptr);
}

TEST_CASE("alphanumeric search skips punctuation and case in both texts") {
  const char* text = "see: New-York, NY";
  CHECK(Offset(text, strcasestr_alnum(text, "newyork")) == 5);
  // The comma is skipped in the needle and ", " in the text, so "k" at 12 joins up with "N" at 15.
  CHECK(Offset(text, strcasestr_alnum(text, "k,n")) == 12);
  CHECK(strcasestr_alnum(text, "yorkx") == nullptr);
  // A needle with no letters or digits acts as an empty one and matches at the start.
  CHECK(Offset(text, strcasestr_alnum(text, "--")) == 0);
}

TEST_CASE("delimited search finds the needle only as a whole item") {
  const struct {
    const char* text;
    const char* needle;
    long expected;
  } kCases[] = {
      {"ab,abc,c", "abc", 3}, {"abcd", "abc", -1}, {"abc", "abc", 0}, {"abc,d", "abc", 0},
      {"d,abc", "abc", 2},    {"x,ab", "abc", -1}, {"a,,b", "b", 3},  {"a", "", 0},
  };
  // A match needs a delimiter or an end of the text on both sides: "abc" is refused in "abcd", and
  // "ab" is passed over on the way to "abc" at 3. An empty needle gives the start, even though "a"
  // holds no empty item.
  for (const auto& c : kCases) {
    CAPTURE(c.text);
    CHECK(Offset(c.text, strstr_delimited(c.text, c.needle, ',')) == c.expected);
  }
  CHECK(strstr_delimited(nullptr, "a", ',') == nullptr);
  CHECK(strstr_delimited("a", nullptr, ',') == nullptr);
}

TEST_CASE("substrings are counted with overlaps, and an empty one is fatal") {
  // The search moves on by one byte after a match, so "aa" is found at 0, 1 and 2.
  CHECK(CountSubstring("aaaa", "aa") == 3);
  CHECK(CountSubstring("abcab", "ab") == 2);
  CHECK(CountSubstring("", "a") == 0);
  KVT_CHECK_DEATH(CountSubstring("abc", ""), "Check !substring.empty() failed");
}

TEST_CASE("n-th occurrence searches") {
  const char* s = "a.b.c";
  CHECK(Offset(s, strchrnth(s, '.', 1)) == 1);
  CHECK(Offset(s, strchrnth(s, '.', 2)) == 3);
  CHECK(strchrnth(s, '.', 3) == nullptr);
  // Asking for occurrence 0 gives the start of the text, whereas FindNth below answers npos for 0.
  CHECK(strchrnth(s, '.', 0) == s);
  CHECK(strchrnth(nullptr, '.', 1) == nullptr);
  CHECK(Offset(s, AdjustedLastPos(s, '.', 1)) == 1);
  // There are only two dots, so asking for the third settles for the last one, at 3; -1 gives the
  // last one too. Null is left for a text without the character.
  CHECK(Offset(s, AdjustedLastPos(s, '.', 3)) == 3);
  CHECK(Offset(s, AdjustedLastPos(s, '.', -1)) == 3);
  CHECK(AdjustedLastPos(s, 'x', 1) == nullptr);
  CHECK(AdjustedLastPos(nullptr, '.', 1) == nullptr);

  CHECK(FindNth("a.b.c", '.', 2) == 3);
  CHECK(FindNth("a.b.c", '.', 3) == string_view::npos);
  CHECK(FindNth("a.b.c", '.', 0) == string_view::npos);
  CHECK(ReverseFindNth("a.b.c", '.', 1) == 3);
  CHECK(ReverseFindNth("a.b.c", '.', 2) == 1);
  // The only dot is at index 0, so the backward search must end there and not wrap around to a
  // huge index.
  CHECK(ReverseFindNth(".b", '.', 2) == string_view::npos);
  CHECK(ReverseFindNth("a.b.c", '.', -1) == string_view::npos);
}

TEST_CASE("line endings are found as views into the text") {
  const string_view text = "ab\r\ncd";
  const string_view eol = strings::FindEol(text);
  // Comparing data pointers, not just contents, shows that the result refers to the text itself;
  // "\r\n" counts as one line end.
  CHECK(eol.data() == text.data() + 2);
  CHECK(eol == "\r\n");
  CHECK(strings::FindEol("ab\ncd") == "\n");
  CHECK(strings::FindEol("ab\rcd").size() == 1);
  CHECK(strings::FindEol("ab\n\r").data() == string_view("ab\n\r").data() + 2);
  const string_view none = "abc";
  // With no line end the result is an empty view at the end of the text, so its position can still
  // be used as the end of the line.
  CHECK(strings::FindEol(none).data() == none.data() + 3);
  CHECK(strings::FindEol(none).empty());
}

TEST_CASE("classification of bytes, whitespace and identifiers") {
  CHECK(KVTx_IsAscii("plain text, long enough for a word", 34));
  // The literal is split because "f" is a hex digit and would otherwise become part of the \x80
  // escape. The high byte lies at index 23, well inside the text.
  CHECK_FALSE(KVTx_IsAscii("plain text, long enough\x80"
                           "for a word",
                           34));
  CHECK_FALSE(KVTx_IsAscii("ab\xc3", 3));
  CHECK(KVTx_IsAscii("", 0));
  CHECK(strings::IsPrint("a b~"));
  CHECK_FALSE(strings::IsPrint("a\tb"));
  CHECK_FALSE(strings::IsPrint("\x7f"));
  CHECK(strings::IsPrint(""));
  CHECK(strings::ContainsWhitespace("a\vb"));
  CHECK_FALSE(strings::ContainsWhitespace("ab"));
  CHECK(strings::OnlyWhitespace(" \t\r\n\f\v"));
  // An empty text passes, as it holds no byte that breaks the rule; the same goes for the ASCII
  // and printable checks above.
  CHECK(strings::OnlyWhitespace(""));
  CHECK_FALSE(strings::OnlyWhitespace(" x "));

  const char* id = "_a1-";
  CHECK(Offset(id, AdvanceIdentifier(id)) == 3);
  CHECK(AdvanceIdentifier("1a") == nullptr);
  CHECK(IsIdentifier("_a1"));
  // AdvanceIdentifier accepts this text up to the "-", but IsIdentifier needs the identifier to
  // reach the end.
  CHECK_FALSE(IsIdentifier("_a1-"));
  CHECK_FALSE(IsIdentifier(""));
  string_view view = "abc def";
  // The view overload drops the identifier from the front of the view. What remains starts with a
  // space, so a second call fails.
  CHECK(AdvanceIdentifier(&view));
  CHECK(view == " def");
  CHECK_FALSE(AdvanceIdentifier(&view));
  CHECK(IsIdentifier(string_view("x_9")));
  CHECK_FALSE(IsIdentifier(string_view("x y")));
}

TEST_CASE("first words and separated tokens") {
  const char* s = "  first second";
  const char* end = nullptr;
  CHECK(Offset(s, ScanForFirstWord(s, &end)) == 2);
  CHECK(Offset(s, end) == 7);
  const char* untouched = s;
  // When there is no word the end pointer must keep its old value, which the comparison with s
  // checks afterwards.
  CHECK(ScanForFirstWord(" \t ", &untouched) == nullptr);
  CHECK(ScanForFirstWord(nullptr, &untouched) == nullptr);
  CHECK(untouched == s);
  KVT_CHECK_DEATH(ScanForFirstWord("a", nullptr),
                  "Check end_ptr != nullptr failed: Precondition violated");
  CHECK(strings::ScanForFirstWord("\n word rest") == "word");
  CHECK(strings::ScanForFirstWord("   ").empty());

  // The tokens are cut by writing terminators into the text, so it has to be a writable array and
  // not a literal.
  char buf[] = "a,b;;c";
  char* cursor = buf;
  CHECK(std::string(gstrsep(&cursor, ",;")) == "a");
  CHECK(std::string(gstrsep(&cursor, ",;")) == "b");
  // Two separators in a row enclose an empty token; they aren't merged.
  CHECK(std::string(gstrsep(&cursor, ",;")).empty());
  CHECK(std::string(gstrsep(&cursor, ",;")) == "c");
  // The last token sets the cursor to null, and a null cursor yields null, which ends a caller's
  // loop.
  CHECK(cursor == nullptr);
  CHECK(gstrsep(&cursor, ",") == nullptr);
}

TEST_CASE("lines are read from a C stream up to the delimiter") {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), &std::fclose);
  REQUIRE(file != nullptr);
  std::fputs("one\ntwo", file.get());
  // A stream that was written must be repositioned before it is read.
  std::rewind(file.get());
  // The old content shows that the call replaces the line and doesn't append to it.
  std::string line = "stale";
  CHECK(GetlineFromStdioFile(file.get(), &line, '\n'));
  CHECK(line == "one");
  // False means the delimiter was not reached, not that nothing was read: "two" still arrives. A
  // loop that stops on false must look at the line once more.
  CHECK_FALSE(GetlineFromStdioFile(file.get(), &line, '\n'));
  CHECK(line == "two");
  CHECK_FALSE(GetlineFromStdioFile(file.get(), &line, '\n'));
  CHECK(line.empty());
}

TEST_CASE("copies made with new[] are terminated and padded") {
  std::unique_ptr<char[]> whole(strdup_with_new("abc"));
  CHECK(std::string(whole.get()) == "abc");
  std::unique_ptr<char[]> part(strndup_with_new("abcdef", 2));
  CHECK(std::string(part.get()) == "ab");
  std::unique_ptr<char[]> padded(strndup_with_new("a", 4));
  // Asking for 4 characters of "a" gives 5 bytes: the letter, three bytes of padding and the
  // terminator.
  CHECK(std::string(padded.get(), 5) == std::string("a\0\0\0\0", 5));
  CHECK(strdup_with_new(nullptr) == nullptr);
  CHECK(strndup_with_new(nullptr, 3) == nullptr);
}

TEST_CASE("separators are inserted at every interval but never at the end") {
  const struct {
    const char* text;
    int interval;
    const char* separator;
    const char* expected;
  } kCases[] = {
      {"abcdefg", 3, "-", "abc-def-g"},
      {"abcdef", 3, "-", "abc-def"},
      {"abc", 3, "-", "abc"},
      {"abcd", 1, "::", "a::b::c::d"},
      {"abcd", 0, "-", "abcd"},
      {"abcd", 2, "", "abcd"},
      {"", 2, "-", ""},
  };
  // "abcdef" with interval 3 gets one separator, since none follows the last group; an interval of
  // 0 leaves the text as it was.
  for (const auto& c : kCases) {
    std::string s = c.text;
    UniformInsertString(&s, c.interval, c.separator);
    CHECK(s == c.expected);
  }
}

TEST_CASE("safe snprintf reports a cut output as 0") {
  char buf[4];
  // Four bytes hold three characters and the terminator, so "123" fits and returns 3, while "1234"
  // returns 0 where plain snprintf would return 4.
  CHECK(SafeSnprintf(buf, sizeof(buf), "%s", "abcde") == 0);
  CHECK(SafeSnprintf(buf, sizeof(buf), "%d", 123) == 3);
  CHECK(std::string(buf) == "123");
  CHECK(SafeSnprintf(buf, sizeof(buf), "%d", 1234) == 0);
}

TEST_CASE("successors bound key ranges") {
  // Appending a zero byte gives the smallest string above "ab"; nothing sorts between the two.
  CHECK(ImmediateSuccessor("ab") == std::string("ab\0", 3));
  CHECK(string_view("ab") < string_view(ImmediateSuccessor("ab")));

  const struct {
    std::string prefix, expected;
  } kPrefixCases[] = {
      {"ab\xff\xff", "ac"}, {"\xff\xff", ""}, {"", ""}, {"a\x01", "a\x02"}, {"a\xfe", "a\xff"},
  };
  // Trailing 0xff bytes can't be raised, so they are dropped and the byte before them goes up:
  // "ab\xff\xff" becomes "ac". If nothing remains, the empty result means there is no upper bound.
  for (const auto& c : kPrefixCases) {
    std::string s = c.prefix;
    KVTx_PrefixSuccessor(&s);
    CHECK(s == c.expected);
  }

  const struct {
    const char* start;
    const char* limit;
    const char* expected;
  } kSeparatorCases[] = {
      {"abcd", "abzz", "abd"},  // differing byte raised
      {"abc", "abd", "abc"},    // the differing byte is the last of start
      {"abcd", "abd", "abcd"},  // raising would reach the limit
      {"ab", "abc", "ab"},      // one is a prefix of the other
      {"zz", "aa", "zz"},       // start above limit
  };
  // The result must stay at or above start and, when start is below limit, under limit: "abcd" and
  // "abzz" differ at "c", which becomes "d", and the rest is dropped.
  for (const auto& c : kSeparatorCases) {
    std::string out = "junk";
    FindShortestSeparator(c.start, c.limit, &out);
    CHECK(out == c.expected);
  }
  std::string out;
  FindShortestSeparator("a\xff"
                        "b",
                        "a\x01", &out);
  CHECK(out == "a\xff"
               "b");  // 0xFF is not raised (it would wrap below the start)
}

}  // namespace
