#pragma once

// Conversions between arbitrary bytes and printable text: C-style escaping, Base64 in the
// standard and the web-safe alphabets, and hexadecimal strings.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <string>

namespace KVTx_corex {

// C-style escaping: \n \r \t \" \' \\ as backslash escapes, every other byte outside 0x20 to
// 0x7E as a backslash and three octal digits.
std::string CEscape(string_view src);

// As CEscape, with \x and two hexadecimal digits for the other bytes. A hexadecimal digit
// right after such an escape is escaped too, so that it cannot be read as part of it.
std::string CHexEscape(string_view src);

// As CEscape and CHexEscape, but bytes 0x80 to 0xFF pass unchanged, so UTF-8 text stays
// readable.
std::string Utf8SafeCEscape(string_view src);
std::string Utf8SafeCHexEscape(string_view src);

// Undoes C-style escaping, including \x with any number of digits, \u with four and \U with
// eight (encoded as UTF-8). Returns false on a malformed escape, with a message in *error
// when `error` is not null; *dest then holds partial output.
bool CUnescape(string_view source, std::string* dest, std::string* error = nullptr);

// Base64 with "=" padding (standard alphabet) or without (web-safe alphabet).
void Base64Escape(string_view src, std::string* dest);
std::string Base64Escape(string_view src);
void WebSafeBase64Escape(string_view src, std::string* dest);
std::string WebSafeBase64Escape(string_view src);

// Web-safe Base64 with optional padding; a negative length does nothing.
void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding);

// Encode into a caller's buffer; return the length written, or 0 when a length is negative or
// the buffer is too small.
int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest);
int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest,
                        bool do_padding);

// Decode Base64 in the standard or web-safe alphabet. White space is skipped anywhere, and
// padding ("=" or ".") is optional but must be complete when present. On failure *dest is
// cleared.
bool Base64Unescape(string_view src, std::string* dest);
bool WebSafeBase64Unescape(string_view src, std::string* dest);

// Decodes into a caller's buffer; returns the decoded length, or -1 on failure or a negative
// size.
int WebSafeBase64Unescape(const char* src, int szsrc, char* dest, int szdest);

// Strict: every character must be a hexadecimal digit and the length even. On failure *bytes
// is untouched.
bool HexStringToBytes(string_view hex, std::string* bytes);

// Lenient: non-hexadecimal characters count as 0 and an odd last character is ignored.
std::string HexStringToBytes(string_view from);

// Two lower-case hexadecimal digits per byte.
std::string BytesToHexString(string_view from);

// Building blocks for other string utilities.

// Appends the C-escaped form of `src` (as CEscape) to *dest.
void CEscapeAndAppendInternal(string_view src, std::string* dest);

// As CUnescape; with `leave_nulls_escaped`, escapes that decode to a zero byte are kept as
// they were written.
bool CUnescapeInternal(string_view source, bool leave_nulls_escaped, std::string* dest,
                       std::string* error);

// Fills `num` bytes from 2 x `num` hexadecimal digits, leniently.
void HexStringToBytesInternal(const char* from, char* to, size_t num);

}  // namespace KVTx_corex
