#pragma once

// UniLib: structural UTF-8 checks, coercion of ill-formed text, character lengths and the
// escaping of UTF-8 text. All functions are pure and safe to call from any thread.
//
// "Structurally valid" means a sequence of well-formed UTF-8 characters as the Unicode
// Standard defines them: no overlong forms, no surrogates, nothing above U+10FFFF, no
// character cut off by the end of the text.

#include "corelib/strings/string_view.h"

#include <cstdint>
#include <span>
#include <string>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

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

// The text with newline, carriage return, tab, quotes and backslash escaped by a backslash,
// printable ASCII as it is, and every other character as \uXXXX or \UXXXXXXXX (upper-case hex).
// Ill-formed bytes are first replaced by spaces.
std::string UTF8EscapeString(string_view text);

}  // namespace UniLib

// Trims partial characters at both ends of `*text` in place and returns it.
KVTx_corex::string_view UTF8TrimToChars(KVTx_corex::string_view* text);
