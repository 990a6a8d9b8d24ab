#include "corelib/strings/escaping.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/internal/escaping.h"
#include "corelib/strings/internal/resize_uninitialized.h"
#include "corelib/strings/internal/utf8.h"
#include "corelib/strings/numbers.h"

#include <array>
#include <cstring>
#include <limits>

namespace KVTx_corex {
namespace {

// ---------------------------------------------------------------------------------------------
// Escaping.

// The C escape of one byte, in at most four characters.
struct CEscapeEntry {
  uint8_t len;
  char text[4];
};

constexpr CEscapeEntry MakeCEscapeEntry(int c) {
  switch (c) {
  case '\n':
    return {2, {'\\', 'n', 0, 0}};
  case '\r':
    return {2, {'\\', 'r', 0, 0}};
  case '\t':
    return {2, {'\\', 't', 0, 0}};
  case '"':
    return {2, {'\\', '"', 0, 0}};
  case '\'':
    return {2, {'\\', '\'', 0, 0}};
  case '\\':
    return {2, {'\\', '\\', 0, 0}};
  default:
    break;
  }
  if (c >= 0x20 && c <= 0x7E) return {1, {static_cast<char>(c), 0, 0, 0}};
  return {4,
          {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
           static_cast<char>('0' + (c & 7))}};
}

// Lengths and the characters as one little-endian word per byte value, so that each escape is
// written with a single four-byte store.
constexpr std::array<uint8_t, 256> MakeCEscapedLen() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = MakeCEscapeEntry(c).len;
  return t;
}
constexpr std::array<uint32_t, 256> MakeCEscapedWords() {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const CEscapeEntry e = MakeCEscapeEntry(c);
    uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(e.text[i]);
    t[static_cast<size_t>(c)] = w;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kCEscapedLen = MakeCEscapedLen();
constexpr std::array<uint32_t, 256> kCEscapedLittleEndianUint32Array = MakeCEscapedWords();

size_t CEscapedLength(string_view src) {
  size_t escaped_len = 0;
  // Up to this many bytes the sum of lengths of at most four cannot overflow.
  const size_t unchecked_limit = src.size() < std::numeric_limits<size_t>::max() / 4
                                     ? src.size()
                                     : std::numeric_limits<size_t>::max() / 4;
  size_t i = 0;
  for (; i < unchecked_limit; ++i) escaped_len += kCEscapedLen[static_cast<unsigned char>(src[i])];
  for (; i < src.size(); ++i) {
    const size_t char_len = kCEscapedLen[static_cast<unsigned char>(src[i])];
    if (escaped_len > std::numeric_limits<size_t>::max() - char_len) {
      raw_log_internal::RawLog(
          LogSeverity::kFatal, "third_party/corex/strings/escaping", 429, "Check %s failed: %s",
          "escaped_len <= std::numeric_limits<size_t>::max() - char_len", "escaped_len overflow");
    }
    escaped_len += char_len;
  }
  return escaped_len;
}

std::string CEscapeInternal(string_view src, bool use_hex, bool utf8_safe) {
  std::string dest;
  bool seen_hex_escape = false;
  for (char ch : src) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool is_hex_escape = false;
    switch (c) {
    case '\n':
      dest.append("\\n");
      break;
    case '\r':
      dest.append("\\r");
      break;
    case '\t':
      dest.append("\\t");
      break;
    case '\"':
      dest.append("\\\"");
      break;
    case '\'':
      dest.append("\\'");
      break;
    case '\\':
      dest.append("\\\\");
      break;
    default:
      if ((!utf8_safe || c < 0x80) &&
          (!ascii_isprint(c) || (seen_hex_escape && ascii_isxdigit(c)))) {
        if (use_hex) {
          const char esc[4] = {'\\', 'x', numbers_internal::kHexChar[c / 16],
                               numbers_internal::kHexChar[c % 16]};
          dest.append(esc, 4);
          is_hex_escape = true;
        } else {
          const char esc[4] = {'\\', static_cast<char>('0' + c / 64),
                               static_cast<char>('0' + (c % 64) / 8),
                               static_cast<char>('0' + c % 8)};
          dest.append(esc, 4);
        }
      } else {
        dest.push_back(ch);
      }
    }
    seen_hex_escape = is_hex_escape;
  }
  return dest;
}

// ---------------------------------------------------------------------------------------------
// Unescaping.

bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}

int HexDigitToInt(char c) {
  return strings_internal::kHexValueStrict[static_cast<unsigned char>(c)];
}

// A \u or \U escape may not name a UTF-16 surrogate, which is not a character of its own.
bool IsSurrogate(char32_t c, string_view src, std::string* error) {
  if (c >= 0xD800 && c <= 0xDFFF) {
    if (error != nullptr) {
      *error = "invalid surrogate character (0xD800-DFFF): \\";
      error->append(src.data(), src.size());
    }
    return true;
  }
  return false;
}

void SetError(std::string* error, string_view a, string_view b = "", string_view c = "") {
  if (error == nullptr) return;
  error->assign(a.data(), a.size());
  error->append(b.data(), b.size());
  error->append(c.data(), c.size());
}

// ---------------------------------------------------------------------------------------------
// Base64 decoding.

constexpr std::array<signed char, 256> MakeUnBase64(const char* alphabet) {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) {
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
  return t;
}
constexpr std::array<signed char, 256> kUnBase64 =
    MakeUnBase64("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr std::array<signed char, 256> kUnWebSafeBase64 =
    MakeUnBase64("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

bool IsPad(char c) {
  return c == '=' || c == '.';
}

// Decodes into `dest` (capacity `szdest`; null only validates) and stores the decoded length
// in *len. White space is skipped anywhere; padding, when present, must be complete.
bool Base64UnescapeInternal(const char* src, size_t szsrc, char* dest, size_t szdest,
                            const std::array<signed char, 256>& unbase64, size_t* len) {
  size_t destidx = 0;
  const char* p = src;
  const char* const end = src + szsrc;
  uint32_t group = 0;  // the data characters of the group in progress, six bits each
  int in_group = 0;

  // Writes the low `bytes` bytes of `bits`, most significant first.
  const auto emit = [&](uint32_t bits, int bytes) {
    if (dest != nullptr) {
      if (szdest - destidx < static_cast<size_t>(bytes)) return false;
      for (int i = 0; i < bytes; ++i) {
        dest[destidx + static_cast<size_t>(i)] = static_cast<char>(bits >> (8 * (bytes - 1 - i)));
      }
    }
    destidx += static_cast<size_t>(bytes);
    return true;
  };

  while (p < end) {
    // Fast path: four data characters at once.
    if (in_group == 0 && end - p >= 4) {
      const int a = unbase64[static_cast<unsigned char>(p[0])];
      const int b = unbase64[static_cast<unsigned char>(p[1])];
      const int c = unbase64[static_cast<unsigned char>(p[2])];
      const int d = unbase64[static_cast<unsigned char>(p[3])];
      if ((a | b | c | d) >= 0) {
        const uint32_t bits = (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
                              (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
        if (!emit(bits, 3)) return false;
        p += 4;
        continue;
      }
    }
    const char ch = *p;
    const int v = unbase64[static_cast<unsigned char>(ch)];
    if (v >= 0) {
      group = (group << 6) | static_cast<uint32_t>(v);
      if (++in_group == 4) {
        if (!emit(group, 3)) return false;
        group = 0;
        in_group = 0;
      }
      ++p;
      continue;
    }
    if (ascii_isspace(static_cast<unsigned char>(ch))) {
      ++p;
      continue;
    }
    if (IsPad(ch)) break;
    return false;
  }

  // A partial group: two characters carry one byte, three carry two. The spare low bits of
  // the last character are ignored.
  int expected_pad = 0;
  switch (in_group) {
  case 0:
    break;
  case 1:
    return false;
  case 2:
    if (!emit(group >> 4, 1)) return false;
    expected_pad = 2;
    break;
  case 3:
    if (!emit(group >> 2, 2)) return false;
    expected_pad = 1;
    break;
  }

  int pads = 0;
  for (; p < end; ++p) {
    if (IsPad(*p)) {
      ++pads;
    } else if (!ascii_isspace(static_cast<unsigned char>(*p))) {
      return false;
    }
  }
  if (pads != 0 && pads != expected_pad) return false;
  *len = destidx;
  return true;
}

bool Base64UnescapeToString(string_view src, std::string* dest,
                            const std::array<signed char, 256>& unbase64) {
  // Four characters give at most three bytes.
  const size_t dest_len = src.size() - src.size() / 4;
  strings_internal::STLStringResizeUninitialized(dest, dest_len);
  size_t len = 0;
  const bool ok =
      Base64UnescapeInternal(src.data(), src.size(), dest->data(), dest_len, unbase64, &len);
  if (!ok) {
    dest->clear();
    return false;
  }
  dest->erase(len);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void CEscapeAndAppendInternal(string_view src, std::string* dest) {
  const size_t escaped_len = CEscapedLength(src);
  if (escaped_len == src.size()) {
    dest->append(src.data(), src.size());
    return;
  }
  const size_t cur_dest_len = dest->size();
  // Three characters of slack let every escape be stored as a whole four-byte word.
  const size_t new_dest_len = cur_dest_len + escaped_len + 3;
  if (!(new_dest_len > cur_dest_len)) {
    raw_log_internal::RawLog(LogSeverity::kFatal, "third_party/corex/strings/escaping", 448,
                             "Check %s failed: %s", "new_dest_len > cur_dest_len",
                             "std::string size overflow");
  }
  strings_internal::STLStringResizeUninitialized(dest, new_dest_len);
  char* append_ptr = dest->data() + cur_dest_len;
  for (char c : src) {
    const unsigned char u = static_cast<unsigned char>(c);
    std::memcpy(append_ptr, &kCEscapedLittleEndianUint32Array[u], 4);
    append_ptr += kCEscapedLen[u];
  }
  dest->erase(cur_dest_len + escaped_len);
}

std::string CEscape(string_view src) {
  std::string dest;
  CEscapeAndAppendInternal(src, &dest);
  return dest;
}

std::string CHexEscape(string_view src) {
  return CEscapeInternal(src, true, false);
}
std::string Utf8SafeCEscape(string_view src) {
  return CEscapeInternal(src, false, true);
}
std::string Utf8SafeCHexEscape(string_view src) {
  return CEscapeInternal(src, true, true);
}

bool CUnescapeInternal(string_view source, bool leave_nulls_escaped, std::string* dest,
                       std::string* error) {
  // Output never runs ahead of input (no escape decodes to more bytes than it is written
  // with), so the destination may hold the source itself. Any other overlap is decoded from a
  // copy.
  std::string copy;
  const char* const dest_begin = dest->data();
  const char* const dest_end = dest_begin + dest->size();
  if (!source.empty() && source.data() != dest_begin && source.data() < dest_end &&
      source.data() + source.size() > dest_begin) {
    copy.assign(source.data(), source.size());
    source = copy;
  }
  size_t skip = 0;
  if (!source.empty() && source.data() == dest_begin) {
    // Unescaping in place: the text before the first backslash is already where it belongs.
    skip = source.find('\\');
    if (skip == string_view::npos) skip = source.size();
  }
  strings_internal::STLStringResizeUninitialized(dest, source.size());

  char* d = dest->data() + skip;
  const char* p = source.data() + skip;
  const char* const end = source.data() + source.size();
  while (p < end) {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    if (++p >= end) {
      SetError(error, "String cannot end with \\");
      return false;
    }
    switch (*p) {
    case 'a':
      *d++ = '\a';
      break;
    case 'b':
      *d++ = '\b';
      break;
    case 'f':
      *d++ = '\f';
      break;
    case 'n':
      *d++ = '\n';
      break;
    case 'r':
      *d++ = '\r';
      break;
    case 't':
      *d++ = '\t';
      break;
    case 'v':
      *d++ = '\v';
      break;
    case '\\':
      *d++ = '\\';
      break;
    case '?':
      *d++ = '\?';
      break;
    case '\'':
      *d++ = '\'';
      break;
    case '"':
      *d++ = '\"';
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // One to three octal digits.
      const char* const octal_start = p;
      unsigned int ch = static_cast<unsigned int>(*p - '0');
      if (p + 1 < end && IsOctalDigit(p[1])) ch = ch * 8 + static_cast<unsigned int>(*++p - '0');
      if (p + 1 < end && IsOctalDigit(p[1])) ch = ch * 8 + static_cast<unsigned int>(*++p - '0');
      const string_view text(octal_start, static_cast<size_t>(p + 1 - octal_start));
      if (ch > 0xFF) {
        SetError(error, "Value of \\", text, " exceeds 0xff");
        return false;
      }
      if (leave_nulls_escaped && ch == 0) {
        *d++ = '\\';
        std::memmove(d, text.data(), text.size());
        d += text.size();
        break;
      }
      *d++ = static_cast<char>(ch);
      break;
    }
    case 'x':
    case 'X': {
      if (p + 1 >= end) {
        SetError(error, "String cannot end with \\x");
        return false;
      }
      if (!ascii_isxdigit(static_cast<unsigned char>(p[1]))) {
        SetError(error, "\\x cannot be followed by a non-hex digit");
        return false;
      }
      // Every hexadecimal digit belongs to the escape. The value stops growing once it is
      // out of range, so that a long run cannot wrap around into a valid byte.
      const char* const hex_start = p;
      unsigned int ch = 0;
      while (p + 1 < end && ascii_isxdigit(static_cast<unsigned char>(p[1]))) {
        if (ch <= 0xFF)
          ch = (ch << 4) + static_cast<unsigned int>(HexDigitToInt(*++p));
        else
          ++p;
      }
      const string_view text(hex_start, static_cast<size_t>(p + 1 - hex_start));
      if (ch > 0xFF) {
        SetError(error, "Value of \\", text, " exceeds 0xff");
        return false;
      }
      if (leave_nulls_escaped && ch == 0) {
        *d++ = '\\';
        std::memmove(d, text.data(), text.size());
        d += text.size();
        break;
      }
      *d++ = static_cast<char>(ch);
      break;
    }
    case 'u': {
      // Exactly four hexadecimal digits.
      const char* const hex_start = p;
      if (end - p <= 4) {
        SetError(error, "\\u must be followed by 4 hex digits");
        return false;
      }
      char32_t rune = 0;
      for (int i = 0; i < 4; ++i) {
        if (!ascii_isxdigit(static_cast<unsigned char>(p[1]))) {
          SetError(error, "\\u must be followed by 4 hex digits: \\",
                   string_view(hex_start, static_cast<size_t>(p + 1 - hex_start)));
          return false;
        }
        rune = (rune << 4) + static_cast<char32_t>(HexDigitToInt(*++p));
      }
      const string_view text(hex_start, static_cast<size_t>(p + 1 - hex_start));
      if (leave_nulls_escaped && rune == 0) {
        *d++ = '\\';
        std::memmove(d, text.data(), text.size());
        d += text.size();
        break;
      }
      if (IsSurrogate(rune, text, error)) return false;
      d += strings_internal::EncodeUTF8Char(d, rune);
      break;
    }
    case 'U': {
      // Exactly eight hexadecimal digits, at most 0x10FFFF.
      const char* const hex_start = p;
      if (end - p <= 8) {
        SetError(error, "\\U must be followed by 8 hex digits");
        return false;
      }
      char32_t rune = 0;
      for (int i = 0; i < 8; ++i) {
        if (!ascii_isxdigit(static_cast<unsigned char>(p[1]))) {
          SetError(error, "\\U must be followed by 8 hex digits: \\",
                   string_view(hex_start, static_cast<size_t>(p + 1 - hex_start)));
          return false;
        }
        const char32_t newrune = (rune << 4) + static_cast<char32_t>(HexDigitToInt(*++p));
        if (newrune > 0x10FFFF) {
          SetError(error, "Value of \\",
                   string_view(hex_start, static_cast<size_t>(p + 1 - hex_start)),
                   " exceeds Unicode limit (0x10FFFF)");
          return false;
        }
        rune = newrune;
      }
      const string_view text(hex_start, static_cast<size_t>(p + 1 - hex_start));
      if (leave_nulls_escaped && rune == 0) {
        *d++ = '\\';
        std::memmove(d, text.data(), text.size());
        d += text.size();
        break;
      }
      if (IsSurrogate(rune, text, error)) return false;
      d += strings_internal::EncodeUTF8Char(d, rune);
      break;
    }
    default:
      SetError(error, "Unknown escape sequence: \\", string_view(p, 1));
      return false;
    }
    ++p;
  }
  dest->erase(static_cast<size_t>(d - dest->data()));
  return true;
}

bool CUnescape(string_view source, std::string* dest, std::string* error) {
  return CUnescapeInternal(source, false, dest, error);
}

void Base64Escape(string_view src, std::string* dest) {
  strings_internal::Base64EscapeInternal(reinterpret_cast<const unsigned char*>(src.data()),
                                         src.size(), dest, true, strings_internal::kBase64Chars);
}

std::string Base64Escape(string_view src) {
  std::string dest;
  Base64Escape(src, &dest);
  return dest;
}

void WebSafeBase64Escape(string_view src, std::string* dest) {
  strings_internal::Base64EscapeInternal(reinterpret_cast<const unsigned char*>(src.data()),
                                         src.size(), dest, false,
                                         strings_internal::kWebSafeBase64Chars);
}

std::string WebSafeBase64Escape(string_view src) {
  std::string dest;
  WebSafeBase64Escape(src, &dest);
  return dest;
}

void WebSafeBase64Escape(const unsigned char* src, int szsrc, std::string* dest, bool do_padding) {
  if (szsrc < 0) return;
  strings_internal::Base64EscapeInternal(src, static_cast<size_t>(szsrc), dest, do_padding,
                                         strings_internal::kWebSafeBase64Chars);
}

int Base64Escape(const unsigned char* src, int szsrc, char* dest, int szdest) {
  if (szsrc < 0 || szdest < 0) return 0;
  return static_cast<int>(strings_internal::Base64EscapeInternal(
      src, static_cast<size_t>(szsrc), dest, static_cast<size_t>(szdest),
      strings_internal::kBase64Chars, true));
}

int WebSafeBase64Escape(const unsigned char* src, int szsrc, char* dest, int szdest,
                        bool do_padding) {
  if (szsrc < 0 || szdest < 0) return 0;
  return static_cast<int>(strings_internal::Base64EscapeInternal(
      src, static_cast<size_t>(szsrc), dest, static_cast<size_t>(szdest),
      strings_internal::kWebSafeBase64Chars, do_padding));
}

bool Base64Unescape(string_view src, std::string* dest) {
  return Base64UnescapeToString(src, dest, kUnBase64);
}

bool WebSafeBase64Unescape(string_view src, std::string* dest) {
  return Base64UnescapeToString(src, dest, kUnWebSafeBase64);
}

int WebSafeBase64Unescape(const char* src, int szsrc, char* dest, int szdest) {
  if (szsrc < 0 || szdest < 0) return -1;
  size_t len = 0;
  if (!Base64UnescapeInternal(src, static_cast<size_t>(szsrc), dest, static_cast<size_t>(szdest),
                              kUnWebSafeBase64, &len)) {
    return -1;
  }
  return static_cast<int>(len);
}

bool HexStringToBytes(string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::string output;
  const size_t num_bytes = hex.size() / 2;
  strings_internal::STLStringResizeUninitialized(&output, num_bytes);
  char* out = output.data();
  for (size_t i = 0; i < num_bytes; ++i) {
    const int hi = strings_internal::kHexValueStrict[static_cast<unsigned char>(hex[2 * i])];
    const int lo = strings_internal::kHexValueStrict[static_cast<unsigned char>(hex[2 * i + 1])];
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<char>((hi << 4) | lo);
  }
  *bytes = std::move(output);
  return true;
}

void HexStringToBytesInternal(const char* from, char* to, size_t num) {
  for (size_t i = 0; i < num; ++i) {
    to[i] = static_cast<char>(
        (strings_internal::kHexValueLenient[static_cast<unsigned char>(from[2 * i])] << 4) +
        strings_internal::kHexValueLenient[static_cast<unsigned char>(from[2 * i + 1])]);
  }
}

std::string HexStringToBytes(string_view from) {
  std::string result;
  const size_t num = from.size() / 2;
  strings_internal::STLStringResizeUninitialized(&result, num);
  HexStringToBytesInternal(from.data(), result.data(), num);
  return result;
}

std::string BytesToHexString(string_view from) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result, 2 * from.size());
  char* out = result.data();
  for (unsigned char c : from) {
    std::memcpy(out, &numbers_internal::kHexTable[c * 2], 2);
    out += 2;
  }
  return result;
}

}  // namespace KVTx_corex
