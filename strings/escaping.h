#pragma once

// Escaping and binary-to-text encodings: CSV, C and shell escaping, quoted-printable and
// Q-encoding decoding, Base32 in both alphabets of RFC 4648 (standard and extended hex),
// Base64 lengths and web-safe Base64 with padding, hexadecimal and binary digit strings,
// file-name escaping and line-ending clean-up.
//
// All functions are stateless and safe on any thread. Functions with a std::string* output
// replace its contents unless they say they append. Decoders of outside text report malformed
// input through their result (false, -1 or 0); the lenient ones (hexadecimal, binary digits,
// quoted-printable) never fail and read nothing past their input.

#include "corelib/strings/string_view.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace strings {

using KVTx_corex::string_view;

// ----- Base64 lengths, clamped to 2147483647.
int CalculateBase64EscapedLen(size_t input_len, bool do_padding);
int CalculateBase64EscapedLen(size_t input_len);         // with padding
int CalculateWebSafeBase64EscapedLen(size_t input_len);  // without padding
int CalculateWebSafeBase64EscapeWithPaddingLen(size_t input_len);

// `dest` becomes the web-safe Base64 text of `src`, padded with '='.
void WebSafeBase64EscapeWithPadding(string_view src, std::string* dest);

// ----- Base32 (RFC 4648).
extern const char kBase32Alphabet[];    // "A"-"Z", "2"-"7"
extern const char Base32HexAlphabet[];  // "0"-"9", "A"-"V"
// The digit value of each upper-case alphabet character, 0 for '=', -1 for the rest.
extern const std::array<signed char, 256> kBase32InverseAlphabet;
extern const std::array<signed char, 256> kBase32HexInverseAlphabet;

// ceil(8n / 5) rounded up to a multiple of 8.
size_t CalculateBase32EscapedLen(size_t n);

// Every 5 bytes give 8 digits; a last group of 1-4 bytes gives 2, 4, 5 or 7 digits filled up to
// 8 with '='. Returns the characters written, or 0 when `dest` is too small (or `src` empty).
size_t Base32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest);
size_t Base32HexEscape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest);
size_t GeneralBase32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest,
                           const char* alphabet);
// String forms; on failure `dest` is cleared and the result is false.
bool Base32Escape(string_view src, std::string* dest);
bool Base32HexEscape(string_view src, std::string* dest);

// Groups of 8 characters (a short last group padded with '='), letters in either case; each
// group gives 5 bytes cut at its first '='. Any character outside the alphabet and '=' fails.
// Returns the bytes written, -1 on failure (also when `dest` is too small), 0 for empty input.
int Base32Unescape(const char* src, int slen, char* dest, int szdest);
int Base32HexUnescape(const char* src, int slen, char* dest, int szdest);
int GeneralBase32Unescape(const char* src, int slen, char* dest, int szdest,
                          const signed char* inverse_alphabet);
// String forms; on failure `dest` is cleared and the result is false.
bool Base32Unescape(string_view src, std::string* dest);
bool Base32HexUnescape(string_view src, std::string* dest);

// One group: 5 bytes to 8 digits and back, without checks (digits must be upper-case members
// of the alphabet or '=').
void GeneralFiveBytesToEightBase32Digits(const unsigned char* in, char* out, const char* alphabet);
void GeneralEightBase32DigitsToFiveBytes(const char* in, unsigned char* out,
                                         const signed char* inverse_alphabet);
void FiveBytesToEightBase32Digits(const unsigned char* in, char* out);
void EightBase32DigitsToFiveBytes(const char* in, unsigned char* out);
// 10 hexadecimal digits (lenient) to 8 Base32 digits, and back (lower-case hex).
void TenHexDigitsToEightBase32Digits(const char* in, char* out);
void EightBase32DigitsToTenHexDigits(const char* in, char* out);

// ----- Hexadecimal.
// 2n lower-case digits, no NUL.
void b2a_hex(const uint8_t* src, char* dest, size_t n);
void b2a_hex(const uint8_t* src, std::string* dest, size_t n);
// 2n digits to n bytes; a character that is not a hex digit counts as 0.
void a2b_hex(const char* src, uint8_t* dest, size_t n);
void a2b_hex(const char* src, char* dest, size_t n);
void a2b_hex(const char* src, std::string* dest, size_t n);
// The lower-case hex of the first min(size, max_bytes) bytes; a negative count is fatal.
void ByteStringToAscii(string_view src, int64_t max_bytes, std::string* dest);

// ----- Binary digit strings.
// 8 characters '0' or '1' per byte, most significant bit first when msb_first.
std::string b2a_bin(const std::string& bytes, bool msb_first);
// Every 8 characters (a short last group included) make one byte; anything but '0' is a 1
// bit; a NUL ends its group.
std::string a2b_bin(const std::string& digits, bool msb_first);

// ----- File names. Both append to `dest`.
// '-', '.', digits, letters and '_' stay, '/' becomes '~', every other byte '%' and two
// lower-case hex digits.
void EscapeFileName(string_view src, std::string* dest);
// '~' becomes '/', '%' with two more characters the byte they spell (leniently).
void UnescapeFileName(string_view src, std::string* dest);

// ----- URL query values: the text as one query value, so that it cannot end the value, start
// another parameter or a fragment, or change the path: letters, digits, '-', '.', '_' and '~'
// stay, every other byte becomes '%' and two upper-case hex digits ("a&b" -> "a%26b").
std::string PercentEncodeQueryValue(string_view src);

// ----- CSV: copies `src` doubling each '"' and NUL-terminates; returns the escaped length, or
// -1 when it and the NUL do not fit `dest_size` bytes.
int64_t EscapeStrForCSV(const char* src, char* dest, int64_t dest_size);

// ----- C escapes.
void CEscapeAndAppend(string_view src, std::string* dest);
// C unescaping that keeps escaped NUL bytes escaped, so the result stays a usable C string.
bool CUnescapeForNullTerminatedString(string_view src, std::string* dest, std::string* error);

// ----- Shell: the text as it is when it needs no quoting, else in single quotes, or (when it
// holds a single quote) in double quotes with '"', '$', '\' and '`' backslashed.
std::string ShellEscape(string_view src);

// ----- Mail encodings (decoding only), stopping at a NUL byte.
// "=XX" gives the byte, '=' before a newline or CR LF is a soft line break, any other '='
// is dropped.
std::string QuotedPrintableUnescape(string_view src);
// The same with '_' as a space and only CR LF as a soft line break.
std::string QEncodingUnescape(string_view src);

// ----- Line endings: CR LF and a lone CR become LF; with auto_end_last_line a non-empty text
// ends with LF.
void CleanStringLineEndings(std::string* text, bool auto_end_last_line);
// The same, appending the cleaned `src` to `dest`.
void CleanStringLineEndings(const std::string& src, std::string* dest, bool auto_end_last_line);

}  // namespace strings
