#pragma once

// Small text functions: bounded and case-insensitive searches over NUL-terminated text, affix
// tests, n-th occurrence searches, identifier and whitespace tests, copies made with new[],
// word and line scanning, lexicographic successors, a snprintf that reports truncation as 0,
// and reading a line from a C stream.
//
// The C-style functions take NUL-terminated text and return pointers into it (null when not
// found); a length argument bounds the bytes they look at. Case-insensitive comparisons fold
// ASCII A-Z only. Whitespace is tab, newline, vertical tab, form feed, carriage return and
// space.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdio>
#include <string>

// ----- bounded searches and affixes ------------------------------------------------------------

// The first occurrence of `needle` that lies wholly within the first `haystack_len` bytes of
// `haystack` (the search also stops at its NUL). An empty needle gives `haystack`.
const char* strnstr(const char* haystack, const char* needle, size_t haystack_len);

// The position just after `prefix` in `s` when `s` begins with it, else null.
const char* KVTx_strnprefix(const char* s, size_t s_len, const char* prefix, size_t prefix_len);
const char* strncaseprefix(const char* s, size_t s_len, const char* prefix, size_t prefix_len);

// Where `suffix` starts in `s` when `s` ends with it, else null.
const char* strcasesuffix(const char* s, const char* suffix);
const char* strnsuffix(const char* s, size_t s_len, const char* suffix, size_t suffix_len);
const char* strncasesuffix(const char* s, size_t s_len, const char* suffix, size_t suffix_len);

// The first case-insensitive occurrence of `needle`; an empty needle gives `haystack`.
const char* gstrcasestr(const char* haystack, const char* needle);
// The same, at positions where the whole needle fits in the first `len` bytes.
const char* gstrncasestr(const char* haystack, const char* needle, size_t len);

// The first place within the first `len` bytes of `str` where `prefix`, the byte `c` and
// `suffix` follow each other (prefix and suffix compared ignoring case; either may be null or
// empty). Returns the start of the prefix, or null.
const char* gstrncasestr_split(const char* str, const char* prefix, char c, const char* suffix,
                               size_t len);

// The first occurrence of `needle` when every character other than letters and digits is
// skipped in both texts and case is ignored; returns where the match starts in `haystack`. A
// needle with no letters or digits gives `haystack`.
const char* strcasestr_alnum(const char* haystack, const char* needle);

// `needle` as a whole item of the `delimiter`-separated list `haystack`: returns where that
// item starts, else null. Null arguments give null; an empty needle gives `haystack`.
const char* strstr_delimited(const char* haystack, const char* needle, char delimiter);

// Occurrences of `substring` in `text`, overlapping ones included. The substring must not be
// empty (a fatal check).
int CountSubstring(KVTx_corex::string_view text, KVTx_corex::string_view substring);

// ----- occurrences -------------------------------------------------------------------------

// The n-th occurrence of `c` in `s` (n counts from 1); null when there are fewer. `s` itself
// when `s` is null or n <= 0.
const char* strchrnth(const char* s, char c, int n);

// The n-th occurrence of `c` when n > 0 and there are that many, else the last one (null when
// there is none). A null `s` gives null.
const char* AdjustedLastPos(const char* s, char c, int n);

// The position of the n-th occurrence of `c`, counted from the start or from the end;
// npos when there are fewer or n <= 0.
size_t FindNth(KVTx_corex::string_view s, char c, int n);
size_t ReverseFindNth(KVTx_corex::string_view s, char c, int n);

// ----- classification ------------------------------------------------------------------------

// Whether every byte is below 0x80.
bool KVTx_IsAscii(const char* s, size_t len);

// When `str` starts with a letter or '_': the position after the longest run of letters,
// digits and '_'. Else null (also for null `str`).
const char* AdvanceIdentifier(const char* str);
// Whether the whole of `str` is an identifier.
bool IsIdentifier(const char* str);
// Moves the start of `*str` past a leading identifier; returns whether there was one.
bool AdvanceIdentifier(KVTx_corex::string_view* str);
bool IsIdentifier(KVTx_corex::string_view str);

// ----- words and lines -------------------------------------------------------------------

// Skips leading whitespace and returns the start of the first word, storing the position
// after it (the next whitespace or the NUL) in `*end_ptr`. Null, with `*end_ptr` untouched,
// when only whitespace remains or `s` is null. `end_ptr` must not be null (a fatal check).
const char* ScanForFirstWord(const char* s, const char** end_ptr);

// The current token of `*stringp`, cut with a NUL at the first byte of `delim`; `*stringp`
// moves past that byte, or becomes null when the text ends. Null when `*stringp` is null.
char* gstrsep(char** stringp, const char* delim);

// Clears `line`, then reads bytes until `delim` (true; the delimiter is not stored) or until
// end of file or an error (false; what was read stays in `line`).
bool GetlineFromStdioFile(FILE* file, std::string* line, char delim);

// ----- copies and formatting ---------------------------------------------------------------

// A NUL-terminated copy in a new[] array (the whole string, or n bytes padded with NULs when
// the source is shorter); null for null input. Free with delete[].
char* strdup_with_new(const char* s);
char* strndup_with_new(const char* s, size_t n);

// Inserts `separator` after every `interval` characters, never at the end ("abcdefg", 3, "-"
// gives "abc-def-g"). Nothing happens when interval <= 0, the text or the separator is empty,
// or the text is not longer than `interval`.
void UniformInsertString(std::string* s, int interval, const char* separator);

// The length vsnprintf reports when the whole output fit in `size` bytes; 0 when it was cut
// or formatting failed.
int SafeSnprintf(char* str, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ----- successors (key ranges in sorted containers) ----------------------------------------

// The smallest string greater than `key`: the key followed by one NUL byte.
std::string ImmediateSuccessor(KVTx_corex::string_view key);

// In place: the smallest string greater than every string that begins with `*prefix`.
// Trailing 0xFF bytes are removed and the last remaining byte raised by one. A prefix made
// only of 0xFF bytes (or empty) becomes empty, meaning "no upper bound".
void KVTx_PrefixSuccessor(std::string* prefix);

// A short string that is at least `start` and below `limit` (when `start` < `limit`), for
// index separators; otherwise `start` itself.
void FindShortestSeparator(KVTx_corex::string_view start, KVTx_corex::string_view limit,
                           std::string* separator);

namespace strings {

// The first line ending as a view into `s`: "\r\n", or a lone "\n" or "\r". An empty view at
// the end of `s` when there is none.
KVTx_corex::string_view FindEol(KVTx_corex::string_view s);

// Every byte in 0x20-0x7E (true for empty text).
bool IsPrint(KVTx_corex::string_view s);
bool ContainsWhitespace(KVTx_corex::string_view s);
// True for empty text.
bool OnlyWhitespace(KVTx_corex::string_view s);

// The first whitespace-separated word, empty when there is none.
KVTx_corex::string_view ScanForFirstWord(KVTx_corex::string_view input);

}  // namespace strings
