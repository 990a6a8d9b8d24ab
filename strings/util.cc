/*
 * Implements small text helpers on top of a few file-local byte functions. Case folding,
 * whitespace and identifier tests go through the ascii_ functions, so the C locale has no
 * influence on them. The case-insensitive searches work on explicit lengths, which their callers
 * obtain with strlen or strnlen before any comparison starts. Searches return pointers or views
 * into the caller's text, so a result is valid only as long as that text. Nothing is remembered
 * between calls; gstrsep keeps its progress in the caller's pointer.
 */
#include "strings/util.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/ascii.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

using KVTx_corex::string_view;

namespace {

// The cast keeps bytes from 0x80 up from becoming negative where char is signed; the same holds
// for the three tests below.
inline char Lower(char c) {
  return KVTx_corex::ascii_tolower(static_cast<unsigned char>(c));
}

inline bool IsSpace(char c) {
  return KVTx_corex::ascii_isspace(static_cast<unsigned char>(c));
}

inline bool IsIdentifierStart(char c) {
  return KVTx_corex::ascii_isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// NUL is not an identifier character, so a loop over terminated text that uses this test stops at
// the terminator by itself.
inline bool IsIdentifierChar(char c) {
  return KVTx_corex::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Case-insensitive equality of n bytes (NULs compare like any other byte).
bool CaseEqual(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The first case-insensitive occurrence of needle[0, n) in text[0, len).
const char* CaseFind(const char* text, size_t len, const char* needle, size_t n) {
  if (n == 0) return text;
  // This test must come before `last` is computed, because len - n would wrap around for a needle
  // longer than the text.
  if (n > len) return nullptr;
  // Both forms of the first byte are worked out once, so that most positions are rejected without
  // calling CaseEqual. For a byte that is not a letter the two are equal.
  const char first_lower = Lower(needle[0]);
  const char first_upper = KVTx_corex::ascii_toupper(static_cast<unsigned char>(needle[0]));
  const char* const last = text + (len - n);
  for (const char* p = text; p <= last; ++p) {
    if ((*p == first_lower || *p == first_upper) && CaseEqual(p + 1, needle + 1, n - 1)) {
      return p;
    }
  }
  return nullptr;
}

}  // namespace

// ----- bounded searches and affixes ------------------------------------------------------------

const char* strnstr(const char* haystack, const char* needle, size_t haystack_len) {
  if (*needle == '\0') return haystack;
  // strnlen stops at the NUL or at the bound, whichever comes first, so the haystack need not be
  // terminated within haystack_len bytes.
  const string_view text(haystack, strnlen(haystack, haystack_len));
  const size_t pos = text.find(needle);
  return pos == string_view::npos ? nullptr : haystack + pos;
}

const char* KVTx_strnprefix(const char* s, size_t s_len, const char* prefix, size_t prefix_len) {
  if (s_len < prefix_len) return nullptr;
  // The zero length is tested first because memcmp requires valid pointers even when it compares
  // no bytes.
  return prefix_len == 0 || std::memcmp(s, prefix, prefix_len) == 0 ? s + prefix_len : nullptr;
}

const char* strncaseprefix(const char* s, size_t s_len, const char* prefix, size_t prefix_len) {
  if (s_len < prefix_len) return nullptr;
  return CaseEqual(s, prefix, prefix_len) ? s + prefix_len : nullptr;
}

const char* strcasesuffix(const char* s, const char* suffix) {
  return strncasesuffix(s, std::strlen(s), suffix, std::strlen(suffix));
}

const char* strnsuffix(const char* s, size_t s_len, const char* suffix, size_t suffix_len) {
  // Without this test s_len - suffix_len would wrap and `start` would point outside the text.
  if (s_len < suffix_len) return nullptr;
  const char* start = s + (s_len - suffix_len);
  return suffix_len == 0 || std::memcmp(start, suffix, suffix_len) == 0 ? start : nullptr;
}

const char* strncasesuffix(const char* s, size_t s_len, const char* suffix, size_t suffix_len) {
  if (s_len < suffix_len) return nullptr;
  const char* start = s + (s_len - suffix_len);
  return CaseEqual(start, suffix, suffix_len) ? start : nullptr;
}

const char* gstrcasestr(const char* haystack, const char* needle) {
  return CaseFind(haystack, std::strlen(haystack), needle, std::strlen(needle));
}

const char* gstrncasestr(const char* haystack, const char* needle, size_t len) {
  // Cutting the haystack down first means that a match must end within `len`; one that only begins
  // there is not found.
  return CaseFind(haystack, strnlen(haystack, len), needle, std::strlen(needle));
}

const char* gstrncasestr_split(const char* str, const char* prefix, char c, const char* suffix,
                               size_t len) {
  // A null affix gets length 0, and CaseEqual then reads nothing through the pointer.
  const size_t prefix_len = prefix == nullptr ? 0 : std::strlen(prefix);
  const size_t suffix_len = suffix == nullptr ? 0 : std::strlen(suffix);
  const size_t text_len = strnlen(str, len);
  // Guarantees that the subtraction for `last` cannot go below zero. For prefix "ab", '=', suffix
  // "x" and the text "zab=x", the sum is 4 against 5 bytes, `last` is 5 - 1 - 1 = 3, the '=' is
  // found at p = 3 and the result is offset 3 - 2 = 1.
  if (prefix_len + 1 + suffix_len > text_len) return nullptr;
  // `p` is where `c` must stand; the whole pattern must end within the text.
  const size_t last = text_len - 1 - suffix_len;
  for (size_t p = prefix_len; p <= last; ++p) {
    if (str[p] == c && CaseEqual(str + p - prefix_len, prefix, prefix_len) &&
        CaseEqual(str + p + 1, suffix, suffix_len)) {
      return str + p - prefix_len;
    }
  }
  return nullptr;
}

const char* strcasestr_alnum(const char* haystack, const char* needle) {
  const auto alnum = [](char ch) {
    return KVTx_corex::ascii_isalnum(static_cast<unsigned char>(ch));
  };
  // Leading punctuation of the needle is dropped once, so `first` is its first letter or digit and
  // each attempt can start from there.
  const char* first = needle;
  while (*first != '\0' && !alnum(*first)) ++first;
  if (*first == '\0') return haystack;

  for (const char* start = haystack; *start != '\0'; ++start) {
    if (Lower(*start) != Lower(*first)) continue;  // a non-alphanumeric start never matches
    const char* h = start + 1;
    const char* n = first + 1;
    // Both texts advance to their next letter or digit before they are compared. The needle is
    // skipped first, so trailing punctuation in it still counts as a full match. With needle "a b"
    // and haystack "x-A.b", the match starts at offset 2, the 'A'.
    for (;;) {
      while (*n != '\0' && !alnum(*n)) ++n;
      if (*n == '\0') return start;
      while (*h != '\0' && !alnum(*h)) ++h;
      if (*h == '\0') return nullptr;  // later starts have even less text left
      if (Lower(*h) != Lower(*n)) break;
      ++h;
      ++n;
    }
  }
  return nullptr;
}

const char* strstr_delimited(const char* haystack, const char* needle, char delimiter) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  const size_t needle_len = std::strlen(needle);
  if (needle_len == 0) return haystack;
  for (const char* item = haystack;;) {
    const char* end = std::strchr(item, delimiter);
    const size_t item_len = end == nullptr ? std::strlen(item) : static_cast<size_t>(end - item);
    // Comparing lengths first makes this a whole-item match: looking for "a" in "ab,a" passes over
    // "ab" and returns offset 3. A needle that contains the delimiter cannot match.
    if (item_len == needle_len && std::memcmp(item, needle, needle_len) == 0) return item;
    // With NUL as the delimiter strchr finds the terminator, and stepping past it would leave the
    // string.
    if (end == nullptr || delimiter == '\0') return nullptr;
    item = end + 1;
  }
}

int CountSubstring(string_view text, string_view substring) {
  KVTX_RAW_CHECK(!substring.empty(), "");
  int count = 0;
  // The search resumes one byte after the last match, not after its end, which is what counts
  // overlaps: "aa" occurs in "aaa" at 0 and 1, so the result is 2.
  for (size_t pos = text.find(substring); pos != string_view::npos;
       pos = text.find(substring, pos + 1)) {
    ++count;
  }
  return count;
}

// ----- occurrences -------------------------------------------------------------------------

const char* strchrnth(const char* s, char c, int n) {
  if (s == nullptr || n <= 0) return s;
  const char* p = s;
  for (;;) {
    p = std::strchr(p, c);
    if (p == nullptr) return nullptr;
    if (--n == 0) return p;
    if (*p == '\0') return nullptr;  // c is the NUL: only one occurrence
    ++p;
  }
}

const char* AdjustedLastPos(const char* s, char c, int n) {
  if (s == nullptr) return nullptr;
  // The test on n is needed because strchrnth returns `s` itself for n <= 0, which would pass for
  // a found position. With '.' and n = 3, "a.b.c" has too few dots and falls through to the last
  // one, at offset 3.
  if (n > 0) {
    if (const char* nth = strchrnth(s, c, n)) return nth;
  }
  return std::strrchr(s, c);
}

size_t FindNth(string_view s, char c, int n) {
  if (n <= 0) return string_view::npos;
  size_t pos = s.find(c);
  while (pos != string_view::npos && --n > 0) pos = s.find(c, pos + 1);
  return pos;
}

size_t ReverseFindNth(string_view s, char c, int n) {
  if (n <= 0) return string_view::npos;
  size_t pos = s.rfind(c);
  while (pos != string_view::npos && --n > 0) {
    // At position 0 nothing is left to search, and pos - 1 would wrap to npos, making rfind start
    // again from the end.
    if (pos == 0) return string_view::npos;
    pos = s.rfind(c, pos - 1);
  }
  return pos;
}

// ----- classification ------------------------------------------------------------------------

bool KVTx_IsAscii(const char* s, size_t len) {
  // Eight bytes per step: any byte with its top bit set shows in the OR of the words.
  uint64_t bits = 0;
  size_t i = 0;
  // memcpy reads the word without requiring `s` to be aligned. The last 0 to 7 bytes are ORed into
  // the lowest byte of `bits`, whose top bit the mask also covers, so byte order does not matter.
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, s + i, 8);
    bits |= word;
  }
  for (; i < len; ++i) bits |= static_cast<unsigned char>(s[i]);
  return (bits & 0x8080808080808080ull) == 0;
}

const char* AdvanceIdentifier(const char* str) {
  if (str == nullptr || !IsIdentifierStart(*str)) return nullptr;
  ++str;
  while (IsIdentifierChar(*str)) ++str;
  return str;
}

// A null `str` gives a null `end` and so false; otherwise the identifier must reach right up to
// the terminator.
bool IsIdentifier(const char* str) {
  const char* end = AdvanceIdentifier(str);
  return end != nullptr && *end == '\0';
}

bool AdvanceIdentifier(string_view* str) {
  if (str->empty() || !IsIdentifierStart(str->front())) return false;
  size_t i = 1;
  while (i < str->size() && IsIdentifierChar((*str)[i])) ++i;
  str->remove_prefix(i);
  return true;
}

// `str` is a by-value copy, so advancing it does not move the caller's view.
bool IsIdentifier(string_view str) {
  return AdvanceIdentifier(&str) && str.empty();
}

// ----- words and lines -------------------------------------------------------------------

const char* ScanForFirstWord(const char* s, const char** end_ptr) {
  KVTX_RAW_CHECK(end_ptr != nullptr, "Precondition violated");
  if (s == nullptr) return nullptr;
  while (IsSpace(*s)) ++s;
  if (*s == '\0') return nullptr;
  // The byte at `s` is already known to be part of the word, so the scan for its end can start one
  // further on.
  const char* end = s + 1;
  while (*end != '\0' && !IsSpace(*end)) ++end;
  *end_ptr = end;
  return s;
}

char* gstrsep(char** stringp, const char* delim) {
  char* start = *stringp;
  if (start == nullptr) return nullptr;
  // strcspn stops at the first delimiter or at the NUL, so `end` is always a readable position.
  // The delimiter is overwritten in place, which requires writable text. Adjacent delimiters give
  // empty tokens: "a,,b" yields "a", "" and "b".
  char* end = start + std::strcspn(start, delim);
  if (*end == '\0') {
    *stringp = nullptr;
  } else {
    *end = '\0';
    *stringp = end + 1;
  }
  return start;
}

bool GetlineFromStdioFile(FILE* file, std::string* line, char delim) {
  line->clear();
  for (;;) {
    // The result stays an int until EOF has been ruled out; as a char, a 0xFF byte could look like
    // EOF. The delimiter is compared as a char so that values above 0x7F match too. A last line
    // without a delimiter returns false with its text in `line`: "a\nb" gives true with "a", then
    // false with "b".
    const int c = std::getc(file);
    if (c == EOF) return false;
    if (static_cast<char>(c) == delim) return true;
    line->push_back(static_cast<char>(c));
  }
}

// ----- copies and formatting ---------------------------------------------------------------

char* strdup_with_new(const char* s) {
  if (s == nullptr) return nullptr;
  return strndup_with_new(s, std::strlen(s));
}

char* strndup_with_new(const char* s, size_t n) {
  if (s == nullptr) return nullptr;
  char* copy = new char[n + 1];
  // strncpy stops reading at the NUL, so `s` may be shorter than n, but it adds no terminator when
  // the source has n bytes or more; the next line supplies it.
  std::strncpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

void UniformInsertString(std::string* s, int interval, const char* separator) {
  if (interval <= 0 || separator == nullptr) return;
  const size_t step = static_cast<size_t>(interval);
  const size_t separator_len = std::strlen(separator);
  if (s->empty() || separator_len == 0 || s->size() <= step) return;

  // The -1 avoids counting a separator after the last group: 7 characters in steps of 3 need (7 -
  // 1) / 3 = 2, and 6 characters need only 1.
  const size_t inserts = (s->size() - 1) / step;
  std::string out;
  out.reserve(s->size() + inserts * separator_len);
  for (size_t pos = 0; pos < s->size(); pos += step) {
    if (pos != 0) out.append(separator, separator_len);
    // append shortens the last group by itself when fewer than `step` characters remain.
    out.append(*s, pos, step);
  }
  s->swap(out);
}

int SafeSnprintf(char* str, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(str, size, format, args);
  va_end(args);
  // vsnprintf returns the length without the NUL, so n must be strictly less than size: in 4 bytes
  // "abc" gives 3 and "abcd" gives 0. Empty output also gives 0, so the result alone does not tell
  // it from a failure.
  return n >= 0 && static_cast<size_t>(n) < size ? n : 0;
}

// ----- successors --------------------------------------------------------------------------

std::string ImmediateSuccessor(string_view key) {
  std::string out;
  out.reserve(key.size() + 1);
  out.append(key.data(), key.size());
  out.push_back('\0');
  return out;
}

void KVTx_PrefixSuccessor(std::string* prefix) {
  // A 0xFF byte cannot be raised, so the increment moves to the byte before it: "a\xFF" becomes
  // "b". Without the unsigned cast, a signed char holding that byte would be -1 and the comparison
  // would fail.
  while (!prefix->empty() && static_cast<unsigned char>(prefix->back()) == 0xFF) {
    prefix->pop_back();
  }
  if (!prefix->empty()) prefix->back() = static_cast<char>(prefix->back() + 1);
}

void FindShortestSeparator(string_view start, string_view limit, std::string* separator) {
  const size_t common = start.size() < limit.size() ? start.size() : limit.size();
  size_t i = 0;
  while (i < common && start[i] == limit[i]) ++i;
  // The differing byte must not be the last one of `start`, so that cutting there really shortens
  // the result, and it must not be 0xFF, which would wrap to 0. From "abcdef" and "abzz", i is 2,
  // 'c' becomes 'd' and the separator is "abd".
  if (i < common && i + 1 < start.size() && static_cast<unsigned char>(start[i]) != 0xFF) {
    std::string candidate(start.data(), i);
    candidate.push_back(static_cast<char>(start[i] + 1));
    // Raising the byte may reach the limit itself: "abc1" and "abd" give the candidate "abd",
    // which is not below the limit, so `start` is used whole.
    if (string_view(candidate) < limit) {
      separator->swap(candidate);
      return;
    }
  }
  separator->assign(start.data(), start.size());
}

namespace strings {

string_view FindEol(string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') return s.substr(i, 1);
    // The length is checked before looking at the next byte, so a '\r' that ends the view is a
    // one-byte line ending.
    if (s[i] == '\r') return s.substr(i, i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1);
  }
  return s.substr(s.size());
}

bool IsPrint(string_view s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
  }
  return true;
}

bool ContainsWhitespace(string_view s) {
  for (char c : s) {
    if (IsSpace(c)) return true;
  }
  return false;
}

bool OnlyWhitespace(string_view s) {
  for (char c : s) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

string_view ScanForFirstWord(string_view input) {
  size_t start = 0;
  while (start < input.size() && IsSpace(input[start])) ++start;
  size_t end = start;
  while (end < input.size() && !IsSpace(input[end])) ++end;
  // When there is only whitespace, start and end both equal the size, and substr accepts that
  // position and returns an empty view at the end of the input.
  return input.substr(start, end - start);
}

}  // namespace strings
