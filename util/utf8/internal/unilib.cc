/*
 * Checks, repairs and escapes UTF-8 text. Two scanners with one signature, ValidPrefix and
 * InterchangeValidPrefix, report how many leading bytes are acceptable; cord validation and
 * coercion take either one as a function pointer, so one loop serves both kinds of validity.
 * Coercion finds the first byte the scanner refuses, replaces it and scans on behind it.
 * CoerceCopy makes its fatal argument checks before it writes a byte. Escaping coerces its input
 * first and then decodes it rune by rune. The only state kept here is constant tables.
 */
#include "util/utf8/internal/unilib.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/utf8_range.h"
#include "util/utf8/internal/utf8statetable.h"

#include <cstring>

namespace UniLib {
namespace {

// The location reported by the fatal argument checks below.
constexpr char kSource[] = "util/utf8/internal/unilib";

// Character length by the first byte's upper nibble; continuation bytes count as 1.
constexpr uint8_t kUTF8LenTbl[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

// The array also holds a terminating NUL, so the append that uses it passes the length 3.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Gives the range scanner the signature that CoerceInPlace and CordIsValid expect.
size_t ValidPrefix(const char* data, size_t length) {
  return utf8_range_ValidPrefix(data, length);
}

// Replaces, from `start` on, every byte of `text` where `prefix` (the valid prefix of a
// buffer) stops. A character that is rejected as a whole is replaced byte by byte: the scan
// stops at its first byte, and every later byte of it is a continuation byte, which cannot
// start a valid prefix.
void CoerceInPlace(char* text, size_t length, size_t start, char replace_char,
                   size_t (*prefix)(const char*, size_t) = &ValidPrefix) {
  size_t position = start;
  while (position < length) {
    position += prefix(text + position, length - position);
    if (position == length) break;
    text[position++] = replace_char;
  }
}

// The length of the maximal ill-formed subpart at the start of `s` (which is not valid
// there): the longest prefix that could still begin a well-formed character, at least 1.
size_t MaximalSubpartLength(const unsigned char* s, size_t left) {
  const unsigned char lead = s[0];
  // Continuation bytes, C0, C1 and F5-FF start no well-formed character, so each is a subpart of
  // its own. With one byte left there is no second byte to look at.
  if (lead < 0xC2 || lead > 0xF4 || left < 2) return 1;
  if (lead <= 0xDF) return IsContinuation(s[1]) ? 2 : 1;
  // Four lead bytes narrow the range of the second byte: a lower one after E0 or F0 would be
  // overlong, a higher one after ED would be a surrogate, and a higher one after F4 would pass
  // U+10FFFF. For E0 80 80 the result is therefore 1, and each of the three bytes ends up as its
  // own U+FFFD.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (s[1] < low || s[1] > high) return 1;
  if (lead <= 0xEF) return 2;  // a third continuation byte would have made it valid
  // F1 80 80 followed by E1 gives 3, while F1 80 followed by 41 gives 2.
  if (left < 3 || !IsContinuation(s[2])) return 2;
  return 3;
}

// Whether the cord's bytes, taken in order, are valid by `prefix` (the longest valid prefix of
// a buffer that ends at a character boundary), without flattening the cord.
bool CordIsValid(const KVTx_corex::Cord& cord, size_t (*prefix)(const char*, size_t)) {
  // Up to 3 bytes of a character that a chunk boundary cut, completed from the next chunks.
  char carry[8];
  // At the top of the loop this is at most 3, and the carried bytes are ones the scanner has not
  // accepted. They may be a cut character or plain bad bytes; which of the two shows only when
  // more bytes arrive or the cord ends.
  size_t carried = 0;
  for (string_view chunk : cord.Chunks()) {
    if (carried > 0) {
      const size_t wanted = 4 - carried;
      // The chunk cannot fill the buffer to four bytes, so it is absorbed whole and the accepted
      // part is dropped. For chunks F0, 9F, 98, 80 the carry grows to three bytes, and the last
      // chunk takes the path below.
      if (chunk.size() < wanted) {
        std::memcpy(carry + carried, chunk.data(), chunk.size());
        carried += chunk.size();
        const size_t valid = prefix(carry, carried);
        // Source and destination can overlap here, which memcpy does not allow.
        std::memmove(carry, carry + valid, carried - valid);
        carried -= valid;
        continue;
      }
      std::memcpy(carry + carried, chunk.data(), wanted);
      // Four bytes hold any character, so a carried start that is still not accepted can never
      // become valid.
      const size_t valid = prefix(carry, 4);
      // The carried bytes must start a character that this chunk completes.
      if (valid <= carried) return false;
      // Bytes already accepted through the carry must not be scanned again. With C3 carried and a
      // chunk A9 E2 82 AC, the carry is C3 A9 E2 82, two bytes are valid, and one byte leaves the
      // chunk, which then starts at E2.
      chunk.remove_prefix(valid - carried);
      carried = 0;
    }
    const size_t valid = prefix(chunk.data(), chunk.size());
    const size_t rest = chunk.size() - valid;
    // A character cut by the chunk's end leaves at most 3 bytes, so a longer rest holds an error.
    // This also keeps the copy below within the carry buffer.
    if (rest > 3) return false;
    std::memcpy(carry, chunk.data() + valid, rest);
    carried = rest;
  }
  // Bytes still carried belong to a character that no chunk completed.
  return carried == 0;
}

// Drops the scanner's exit code because the callers need only the accepted length.
size_t InterchangeValidPrefix(const char* data, size_t length) {
  int consumed;
  UTF8GenericScan(&utf8acceptinterchange_obj, string_view(data, length), &consumed);
  return static_cast<size_t>(consumed);
}

// Bytes fit for interchange that need no table: tab, LF, FF, CR and 20-7E.
bool Is7BitInterchange(unsigned char c) {
  return (c >= 0x20 && c <= 0x7E) || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
}

// Whether all 8 bytes of w lie in 20-7E.
bool AllPrintableAscii(uint64_t w) {
  // A byte below 20 gets its top bit set by the subtraction (1F - 20 gives FF), and 7F and above
  // by one of the two operations (7F + 01 gives 80, FF - 20 gives DF). Borrows and carries arise
  // only from bytes out of range, so they cannot make a good word fail or hide the lowest bad
  // byte.
  return (((w - 0x2020202020202020ull) | (w + 0x0101010101010101ull)) & 0x8080808080808080ull) == 0;
}

void CheckReplaceChar(char replace_char, int line, const char* condition) {
  // Bytes from 80 up are refused whether char is signed or not: they are either negative or above
  // 7E.
  if (replace_char < 0x20 || replace_char > 0x7E) {
    KVTx_corex::raw_log_internal::InternalLog(KVTx_corex::LogSeverity::kFatal, kSource, line,
                                              KVTx_corex::StrCat("Check failed: ", condition));
  }
}

// Copies `src` into `dst` and coerces it by `prefix`; the argument checks report `line` and the
// line after it.
string_view CoerceCopy(string_view src, char replace_char, std::span<char> dst,
                       size_t (*prefix)(const char*, size_t), int line) {
  if (dst.size() < src.size()) {
    KVTx_corex::raw_log_internal::InternalLog(
        KVTx_corex::LogSeverity::kFatal, kSource, line,
        KVTx_corex::StrCat("Check failed: dst.length() >= src.length() (", dst.size(), " vs. ",
                           src.size(), ")"));
  }
  // Runs before the text is looked at, so a bad replacement is fatal even for empty or valid text.
  CheckReplaceChar(replace_char, line + 1, "replace_char >= 0x20 && replace_char <= 0x7E");
  // Keeps memmove and the scanner away from an empty view, whose pointer may be null.
  if (src.empty()) return string_view(dst.data(), 0);
  // In-place calls pass the same pointer twice and need no copy; memmove also allows buffers that
  // overlap in part.
  if (dst.data() != src.data()) std::memmove(dst.data(), src.data(), src.size());
  CoerceInPlace(dst.data(), src.size(), 0, replace_char, prefix);
  return string_view(dst.data(), src.size());
}

}  // namespace

// clang-format off
const uint8_t kValidLatin1Tbl[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0,  // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 20
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0,  // 70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // A0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // B0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // C0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // D0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // E0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // F0
};
// clang-format on

bool IsStructurallyValid(string_view text) {
  return KVTx_utf8_range_IsValid(text.data(), text.size()) != 0;
}

bool IsStructurallyValid(const KVTx_corex::Cord& cord) {
  return CordIsValid(cord, &ValidPrefix);
}

bool IsUTF8ValidCodepoint(string_view text) {
  if (text.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // Only as many bytes as the first one announces are scanned, so later bytes cannot affect the
  // result. Stray continuation bytes count as 2 and F8-FF as 4 here, but the scan then rejects
  // them.
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() < length) return false;
  // Well-formed characters exclude surrogates and everything above U+10FFFF.
  return ValidPrefix(text.data(), length) == length;
}

bool IsValidLatin1(string_view text) {
  for (const char c : text) {
    if (kValidLatin1Tbl[static_cast<unsigned char>(c)] == 0) return false;
  }
  return true;
}

int CompleteCharLength(string_view text) {
  const size_t size = text.size();
  // An ASCII byte at the end is a complete character, so nothing needs cutting.
  if (size == 0 || static_cast<unsigned char>(text[size - 1]) < 0x80) {
    return static_cast<int>(size);
  }
  size_t lead = size - 1;
  // Walks back to the byte that starts the last character. Text made up of continuation bytes
  // alone has no such byte and gives 0.
  while (IsContinuation(static_cast<unsigned char>(text[lead]))) {
    if (lead == 0) return 0;
    --lead;
  }
  const size_t length = kUTF8LenTbl[static_cast<unsigned char>(text[lead]) >> 4];
  // For 61 62 E2 82 the lead is at 2 and needs 3 bytes, but the size is 4, so the cut is at 2. For
  // C3 A9 A9 the character ends at 2 and the surplus byte is dropped. Whether the character is
  // well formed is not checked.
  return static_cast<int>(lead + length > size ? lead : lead + length);
}

// Both pointers must have as many readable bytes as the first byte of `a` announces, since no
// length is passed.
bool UTF8CharEqual(const char* a, const char* b) {
  const size_t length = kUTF8LenTbl[static_cast<unsigned char>(a[0]) >> 4];
  return std::memcmp(a, b, length) == 0;
}

string_view KVTx_CoerceToStructurallyValid(string_view src, char replace_char,
                                           std::span<char> dst) {
  return CoerceCopy(src, replace_char, dst, &ValidPrefix, 162);
}

std::string KVTx_CoerceToStructurallyValid(string_view src, char replace_char) {
  std::string result(src);
  KVTx_CoerceToStructurallyValid(result, replace_char,
                                 std::span<char>(result.data(), result.size()));
  return result;
}

string_view KVTx_CoerceToStructurallyValid(const char* src, int src_length, char replace_char,
                                           char* dst, int dst_length) {
  // Must come before the casts below, which would turn a negative length into a huge size_t.
  if (src_length < 0 || dst_length < 0) {
    KVTx_corex::raw_log_internal::InternalLog(
        KVTx_corex::LogSeverity::kFatal, kSource, 162,
        KVTx_corex::StrCat("Check failed: lengths are not negative (", src_length, ", ", dst_length,
                           ")"));
  }
  return KVTx_CoerceToStructurallyValid(string_view(src, static_cast<size_t>(src_length)),
                                        replace_char,
                                        std::span<char>(dst, static_cast<size_t>(dst_length)));
}

string_view MaybeCoerceToStructurallyValid(string_view src, std::string* storage,
                                           char replace_char) {
  const size_t valid = ValidPrefix(src.data(), src.size());
  if (valid == src.size()) return src;
  // Reached only for invalid text, so an unprintable replacement goes unnoticed as long as the
  // input is valid.
  CheckReplaceChar(replace_char, 185, "0x20 <= replace_char && replace_char <= 0x7E");
  storage->assign(src.data(), src.size());
  (*storage)[valid] = replace_char;
  // The byte at `valid` was replaced just above, so the scan resumes behind it. The returned view
  // points into `*storage` and lasts only until that string changes.
  CoerceInPlace(storage->data(), storage->size(), valid + 1, replace_char);
  return *storage;
}

std::string CoerceToStructurallyValidWithFFFD(string_view text) {
  std::string result;
  result.reserve(text.size() + 10);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t position = 0;
  while (position < text.size()) {
    const size_t valid = ValidPrefix(text.data() + position, text.size() - position);
    result.append(text.data() + position, valid);
    position += valid;
    if (position == text.size()) break;
    result.append(kReplacement, 3);
    // The input 61 F1 80 80 E1 80 C2 62 has subparts of 3, 2 and 1 bytes, so it becomes 'a', three
    // U+FFFD and 'b'. The step is at least 1, which keeps the loop moving.
    position += MaximalSubpartLength(bytes + position, text.size() - position);
  }
  return result;
}

void CoerceToStructurallyValidWithFFFD(std::string* text) {
  // Valid text is left alone, without building a copy.
  if (IsStructurallyValid(*text)) return;
  *text = CoerceToStructurallyValidWithFFFD(string_view(*text));
}

std::string UTF8EscapeString(string_view text) {
  std::string storage;
  // `valid` may point into `storage`, so `storage` must outlive the loop and stay unchanged.
  const string_view valid = MaybeCoerceToStructurallyValid(text, &storage, ' ');
  std::string result;
  result.reserve(valid.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  size_t position = 0;
  while (position < valid.size()) {
    int rune;
    // Capping the count at 4, the longest character, keeps the cast to int in range for text of
    // any size.
    const int length = charntorune(&rune, valid.data() + position,
                                   static_cast<int>(std::min<size_t>(valid.size() - position, 4)));
    position += static_cast<size_t>(length > 0 ? length : 1);
    switch (rune) {
    case '\n':
      result += "\\n";
      continue;
    case '\r':
      result += "\\r";
      continue;
    case '\t':
      result += "\\t";
      continue;
    case '"':
      result += "\\\"";
      continue;
    case '\'':
      result += "\\'";
      continue;
    case '\\':
      result += "\\\\";
      continue;
    default:
      break;
    }
    if (rune >= 0x20 && rune <= 0x7E) {
      result += static_cast<char>(rune);
      continue;
    }
    const bool wide = rune > 0xFFFF;
    result += wide ? "\\U" : "\\u";
    for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) result += kHex[(rune >> shift) & 0xF];
  }
  return result;
}

bool KVTx_IsInterchangeValid(string_view text) {
  int consumed;
  return UTF8GenericScan(&utf8acceptinterchange_obj, text, &consumed) == kExitDone;
}

bool KVTx_IsInterchangeValid(int code_point) {
  // The sign test must come first: the byte test narrows its argument, so -247 would turn into 09
  // and pass as a tab.
  if (code_point < 0x20) return code_point >= 0 && Is7BitInterchange(code_point);
  if (code_point <= 0x7E) return true;
  if (code_point < 0xA0) return false;
  if (code_point <= 0xD7FF) return true;
  if (code_point < 0xE000) return false;
  if (code_point <= 0xFDCF) return true;
  if (code_point < 0xFDF0 || code_point > 0x10FFFF) return false;
  // Masking out the lowest bit catches the last two code points of every plane at once: 1FFFE and
  // 1FFFF both give FFFE, while FFFD gives FFFC and passes.
  return (code_point & 0xFFFE) != 0xFFFE;
}

bool KVTx_IsInterchangeValid(const KVTx_corex::Cord& cord) {
  return CordIsValid(cord, &InterchangeValidPrefix);
}

int KVTx_SpanInterchangeValid(string_view text) {
  int consumed;
  UTF8GenericScan(&utf8acceptinterchange_obj, text, &consumed);
  return consumed;
}

int SpanInterchangeValid7BitAscii(string_view text) {
  const unsigned char* const p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // `i` never exceeds `n`, so the unsigned difference cannot wrap.
  while (n - i >= 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (!AllPrintableAscii(w)) {
      // Tabs and line ends fail the word test but pass the byte test.
      size_t k = 0;
      while (k < 8 && Is7BitInterchange(p[i + k])) ++k;
      // `k` stopped at the first unfit byte, so the span ends exactly there; with k at 8 the word
      // is accepted after all.
      if (k < 8) return static_cast<int>(i + k);
    }
    i += 8;
  }
  while (i < n && Is7BitInterchange(p[i])) ++i;
  return static_cast<int>(i);
}

bool IsInterchangeValid7BitAscii(string_view text) {
  return static_cast<size_t>(SpanInterchangeValid7BitAscii(text)) == text.size();
}

string_view CoerceToInterchangeValid(string_view src, char replace_char, std::span<char> dst) {
  return CoerceCopy(src, replace_char, dst, &InterchangeValidPrefix, 278);
}

std::string CoerceToInterchangeValid(string_view src, char replace_char) {
  std::string result(src);
  CoerceToInterchangeValid(result, replace_char, std::span<char>(result.data(), result.size()));
  return result;
}

}  // namespace UniLib

KVTx_corex::string_view UTF8TrimToChars(KVTx_corex::string_view* text) {
  // The end is trimmed first. Text made of continuation bytes alone is then already empty when the
  // loop below looks at its front.
  const int complete = UniLib::CompleteCharLength(*text);
  text->remove_suffix(text->size() - static_cast<size_t>(complete));
  // The view 80 80 7A loses two bytes and leaves "z". Ill-formed bytes further inside stay as they
  // are.
  while (!text->empty() && (static_cast<unsigned char>(text->front()) & 0xC0) == 0x80) {
    text->remove_prefix(1);
  }
  return *text;
}
