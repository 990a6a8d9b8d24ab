#pragma once

// UniLib: structural UTF-8 checks, coercion of ill-formed text, character lengths, the
// escaping of UTF-8 text, interchange validity and case and width conversions. All functions
// are pure and safe to call from any thread.
//
// "Structurally valid" means a sequence of well-formed UTF-8 characters as the Unicode
// Standard defines them: no overlong forms, no surrogates, nothing above U+10FFFF, no
// character cut off by the end of the text.

#include "corelib/strings/string_view.h"

#include <unicode/uversion.h>

#include <cstdint>
#include <span>
#include <string>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

U_NAMESPACE_BEGIN
class Edits;
U_NAMESPACE_END
using OffsetMap = icu::Edits;

namespace UniLib {

using KVTx_corex::string_view;

// 1 for the bytes 09, 0A, 0C, 0D, 20-7E and A0-FF, 0 for the rest.
extern const uint8_t kValidLatin1Tbl[256];

// True when the text is structurally valid; the empty text is.
bool IsStructurallyValid(string_view text);
// The same over the cord's bytes in order, without flattening it.
bool IsStructurallyValid(const KVTx_corex::Cord& cord);

// True when the text starts with a well-formed character that is not a surrogate (bytes after
// that character are not looked at). False for the empty text.
bool IsUTF8ValidCodepoint(string_view text);

// True when every byte is marked in kValidLatin1Tbl.
bool IsValidLatin1(string_view text);

// The length of the text without an unfinished character at its end (and without surplus
// continuation bytes after its last character).
int CompleteCharLength(string_view text);

// True when the characters starting at `a` and `b` are the same bytes; the length compared is
// that of the character at `a` as told by its first byte.
bool UTF8CharEqual(const char* a, const char* b);

// Copies `src` into `dst` (which may be `src` itself) and replaces each byte that is not part
// of a well-formed character by `replace_char`, which must be printable ASCII (0x20-0x7E).
// `dst` must be at least as long as `src`. Returns the filled part of `dst`.
string_view KVTx_CoerceToStructurallyValid(string_view src, char replace_char, std::span<char> dst);
// The same into a new string.
std::string KVTx_CoerceToStructurallyValid(string_view src, char replace_char);
// The same with pointers and lengths.
string_view KVTx_CoerceToStructurallyValid(const char* src, int src_length, char replace_char,
                                           char* dst, int dst_length);

// Returns `src` itself when it is valid; otherwise a coerced copy held in `*storage`.
string_view MaybeCoerceToStructurallyValid(string_view src, std::string* storage,
                                           char replace_char);

// A copy in which every maximal ill-formed subpart is replaced by one U+FFFD, as the Unicode
// Standard recommends.
std::string CoerceToStructurallyValidWithFFFD(string_view text);
void CoerceToStructurallyValidWithFFFD(std::string* text);

// ----- Interchange validity. A code point is fit for interchange when it is tab, LF, FF, CR,
// 20-7E, A0-D7FF, E000-FDCF, or FDF0-10FFFF except U+xxFFFE and U+xxFFFF; a text when it is
// structurally valid and all its code points are.
bool KVTx_IsInterchangeValid(string_view text);
bool KVTx_IsInterchangeValid(int code_point);  // negative values are never valid
// The cord's bytes in order, without flattening it.
bool KVTx_IsInterchangeValid(const KVTx_corex::Cord& cord);
// The length of the longest interchange-valid prefix that ends at a character boundary.
int KVTx_SpanInterchangeValid(string_view text);
// The same for text whose every byte must be tab, LF, FF, CR or 20-7E.
bool IsInterchangeValid7BitAscii(string_view text);
int SpanInterchangeValid7BitAscii(string_view text);
// Copies `src` into `dst` (which may be `src`; at least as long, else fatal) with every byte
// of a character unfit for interchange, and of an ill-formed sequence, replaced by
// `replace_char` (printable ASCII, else fatal).
string_view CoerceToInterchangeValid(string_view src, char replace_char, std::span<char> dst);
std::string CoerceToInterchangeValid(string_view src, char replace_char);

// ----- Case and width conversions of UTF-8 text (utf8_conversions.cc). Ill-formed input is
// first coerced with spaces. String forms return the whole result. Buffer forms write into
// `dst`, report bytes consumed, bytes written and characters changed, and return the exit
// code of utf8statetable.h: kExitNoRoom when `dst` ran out (the caller may continue with the
// unread rest). `offset_map`, where taken, records the edits (may be null).

// Full case folding ("ß" becomes "ss").
std::string ToFolded(string_view text);
int ToFolded(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed);
// Simple lowercase (no final-sigma rule).
std::string ToLower(string_view text);
int ToLower(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed,
            OffsetMap* offset_map);
// Lowercase with full-width ASCII made plain; with `japanese`, half-width katakana made
// full-width with following sound marks joined.
std::string ToLowerHack(const char* text, int length, bool japanese,
                        OffsetMap* offset_map = nullptr);
int ToLowerHack(const char* src, int src_length, bool japanese, std::span<char> dst, int* consumed,
                int* filled, int* changed, OffsetMap* offset_map);
// Simple uppercase and titlecase.
std::string ToUpper(string_view text);
int ToUpper(string_view src, std::span<char> dst, int* consumed, int* filled, int* changed);
std::string ToTitle(string_view text);
// Full-width forms to their half-width or ASCII forms; the full-width quotation mark,
// ampersand, apostrophe and angle brackets become ASCII when `to_ascii`, else the HTML
// entity texts ("&quot;", "&amp;", "&apos;", "&lt;", "&gt;").
std::string FullwidthToHalfwidth(string_view text, bool to_ascii);
int FullwidthToHalfwidth(string_view src, bool to_ascii, std::span<char> dst, int* consumed,
                         int* filled);
// Full-width letters and digits only.
std::string FullwidthAlphanumToHalfwidth(string_view text);
int FullwidthAlphanumToHalfwidth(string_view src, std::span<char> dst, int* consumed, int* filled);
// Full-width katakana to half-width katakana (a voiced kana becomes two characters).
std::string FullwidthKatakanaToHalfwidth(string_view text);
int FullwidthKatakanaToHalfwidth(string_view src, std::span<char> dst, int* consumed, int* filled);

// The text with newline, carriage return, tab, quotes and backslash escaped by a backslash,
// printable ASCII as it is, and every other character as \uXXXX or \UXXXXXXXX (upper-case hex).
// Ill-formed bytes are first replaced by spaces.
std::string UTF8EscapeString(string_view text);

}  // namespace UniLib

// Trims partial characters at both ends of `*text` in place and returns it.
KVTx_corex::string_view UTF8TrimToChars(KVTx_corex::string_view* text);
