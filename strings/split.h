#pragma once

// Splitting and tokenising: one-token-at-a-time scanners over NUL-terminated text, key-value
// splitting, CSV lines, splitting with backslash escapes, structured lines with bracket pairs,
// range and number lists, and line wrapping with a cut marker.
//
// The char-pointer forms write into the caller's buffer (they cut it with NUL bytes). Results
// are appended to the output containers unless a function says it clears them. Whitespace is
// tab, newline, vertical tab, form feed, carriage return and space.

#include "corelib/strings/charset.h"
#include "corelib/strings/string_view.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace strings {

// Appended where text was shortened.
inline constexpr char kCutStr[] = "...";

// ----- one token at a time ---------------------------------------------------------------
// `*source` points at the unread rest of a NUL-terminated text, or is null when the text is
// used up; `delim` is a NUL-terminated set of delimiter bytes.

// The text up to the first delimiter; `*source` moves just past it, or becomes null when
// there is none. A null `*source` gives an empty string. Adjacent delimiters give empty tokens.
std::string SplitOneStringToken(const char** source, const char* delim);

// Parse a number at `*source` and store it at once. They fail (false, `*source` unchanged,
// the output already written) when nothing parses or the number is followed by something
// other than a delimiter or the end; otherwise `*source` moves past the delimiter (or
// becomes null at the end). A null `*source` gives false.
// Base 0: "0x" prefixes hexadecimal, a leading 0 octal. 32-bit values saturate.
bool SplitOneIntToken(const char** source, const char* delim, int* value);
bool SplitOneInt32Token(const char** source, const char* delim, int32_t* value);
bool SplitOneUint32Token(const char** source, const char* delim, uint32_t* value);
bool SplitOneInt64Token(const char** source, const char* delim, int64_t* value);
bool SplitOneUint64Token(const char** source, const char* delim, uint64_t* value);
bool SplitOneDoubleToken(const char** source, const char* delim, double* value);
bool SplitOneFloatToken(const char** source, const char* delim, float* value);
// Base 10.
bool SplitOneDecimalIntToken(const char** source, const char* delim, int* value);
bool SplitOneDecimalInt32Token(const char** source, const char* delim, int32_t* value);
bool SplitOneDecimalUint32Token(const char** source, const char* delim, uint32_t* value);
bool SplitOneDecimalInt64Token(const char** source, const char* delim, int64_t* value);
bool SplitOneDecimalUint64Token(const char** source, const char* delim, uint64_t* value);
// Base 16.
bool SplitOneHexUint32Token(const char** source, const char* delim, uint32_t* value);
bool SplitOneHexUint64Token(const char** source, const char* delim, uint64_t* value);

// ----- whole lines -----------------------------------------------------------------------

// Parses "from-to" from the text up to its first whitespace: "3-7" sets both, "-7" only `to`,
// "3-" and "5" only `from`; empty text sets nothing. Returns false, storing nothing, when a
// non-empty part is not a decimal int32.
bool SplitRange(KVTx_corex::string_view text, int* from, int* to);

// Clears `key` and `values`. The key is the text before the first key-value delimiter; the
// run of key-value delimiters after it is skipped and the rest is the value, split at any
// value-value delimiter (empty pieces dropped) when there are such delimiters. False when
// there is no key-value delimiter, nothing follows it, or no value piece remains.
bool SplitStringIntoKeyValues(KVTx_corex::string_view line,
                              KVTx_corex::string_view key_value_delimiters,
                              KVTx_corex::string_view value_value_delimiters, std::string* key,
                              std::vector<std::string>* values);

// Clears `pairs`, then adds one (key, value) pair per non-empty piece of `line` split at any
// pair delimiter. A piece without a proper key and value still adds its pair (what was found,
// else empty) and makes the result false.
bool SplitStringIntoKeyValuePairs(KVTx_corex::string_view line,
                                  KVTx_corex::string_view key_value_delimiters,
                                  KVTx_corex::string_view key_value_pair_delimiters,
                                  std::vector<std::pair<std::string, std::string>>* pairs);

// Splits a CSV line in place. Leading whitespace of each column and (for unquoted columns)
// trailing whitespace are dropped. With the delimiter ',' a column that starts with a double
// quote runs to the closing quote, with "" read as one quote, and anything between the
// closing quote and the next comma is dropped; other delimiters never quote. A line that ends
// with the delimiter gets a final empty column; an empty line gives none.
void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols);
void SplitCSVLine(char* line, std::vector<char*>* cols);
void SplitCSVLineWithDelimiterForStrings(KVTx_corex::string_view line, char delimiter,
                                         std::vector<std::string>* cols);

// Splits at the delimiter(s), where a backslash makes a following delimiter or backslash
// ordinary (a backslash before any other byte is kept with it). The backslash itself may not
// be a delimiter (a fatal check). The plain forms drop empty tokens; AllowEmpty keeps them,
// including a final one ("" gives one empty token, "a," gives "a" and "").
void SplitStringWithEscaping(KVTx_corex::string_view full, char delim,
                             std::vector<std::string>* result);
void SplitStringWithEscaping(KVTx_corex::string_view full, const KVTx_corex::CharSet& delims,
                             std::vector<std::string>* result);
void SplitStringWithEscapingAllowEmpty(KVTx_corex::string_view full, char delim,
                                       std::vector<std::string>* result);
void SplitStringWithEscapingAllowEmpty(KVTx_corex::string_view full,
                                       const KVTx_corex::CharSet& delims,
                                       std::vector<std::string>* result);
void SplitStringWithEscapingToSet(KVTx_corex::string_view full, char delim,
                                  std::set<std::string>* result);
void SplitStringWithEscapingToSet(KVTx_corex::string_view full, const KVTx_corex::CharSet& delims,
                                  std::set<std::string>* result);

// Splits at `delimiter` outside brackets. `symbol_pairs` lists opening and closing bytes in
// pairs ("()[]"); an odd last byte pairs with itself (a quote). The char-pointer forms cut
// the line in place and return null on success, else the unexpected closer or the end of a
// line with unclosed brackets; the view forms report the same as a bool. The WithEscapes
// forms treat the byte after a backslash as ordinary. `cols` must not be null (a fatal check).
char* SplitStructuredLine(char* line, char delimiter, KVTx_corex::string_view symbol_pairs,
                          std::vector<char*>* cols);
char* SplitStructuredLineWithEscapes(char* line, char delimiter,
                                     KVTx_corex::string_view symbol_pairs,
                                     std::vector<char*>* cols);
bool SplitStructuredLine(KVTx_corex::string_view line, char delimiter,
                         KVTx_corex::string_view symbol_pairs,
                         std::vector<KVTx_corex::string_view>* cols);
bool SplitStructuredLineWithEscapes(KVTx_corex::string_view line, char delimiter,
                                    KVTx_corex::string_view symbol_pairs,
                                    std::vector<KVTx_corex::string_view>* cols);

// Reads whitespace-separated leading decimal numbers (the 32-bit form clamps each); stops at
// the first that does not parse or that is not followed by whitespace. Returns the position
// after the last number parsed.
const char* SplitLeadingDec32Values(const char* text, std::vector<int>* result);
const char* SplitLeadingDec64Values(const char* text, std::vector<int64_t>* result);

// Wraps `text` into lines of at most `width` bytes, breaking at whitespace near the end of a
// line (the whitespace starts the next line) or hard when there is none. With max_lines > 0
// at most that many lines, the last of a cut text ending in "..." when width > 3.
void SplitStringToLines(KVTx_corex::string_view text, int width, int max_lines,
                        std::vector<std::string>* result);

// Shortens `str` to at most `max_length` bytes, at whitespace near the end when there is
// some, with "..." (counted in the length) when max_length > 3.
void ClipString(std::string* str, int max_length);

}  // namespace strings
