#include "strings/escaping.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/internal/escaping.h"
#include "corelib/strings/numbers.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace strings {

const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
const char Base32HexAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

namespace {

constexpr std::array<signed char, 256> MakeInverse(const char* alphabet) {
  std::array<signed char, 256> t{};
  for (signed char& v : t) v = -1;
  for (int i = 0; i < 32; ++i)
    t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  t['='] = 0;
  return t;
}

// Bytes a group of 8 digits keeps, by the position of its first '=' (8: none).
constexpr int kBase32NumUnescapedBytes[9] = {0, 5, 1, 5, 2, 3, 5, 4, 5};
// Digits a last group of 1-4 bytes gives.
constexpr size_t kDigitsForBytes[5] = {0, 2, 4, 5, 7};

int ClampToInt(size_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

constexpr std::array<signed char, 256> kBase32InverseAlphabet =
    MakeInverse("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
constexpr std::array<signed char, 256> kBase32HexInverseAlphabet =
    MakeInverse("0123456789ABCDEFGHIJKLMNOPQRSTUV");

// ----- Base64 lengths

int CalculateBase64EscapedLen(size_t input_len, bool do_padding) {
  return ClampToInt(
      KVTx_corex::strings_internal::CalculateBase64EscapedLenInternal(input_len, do_padding));
}
int CalculateBase64EscapedLen(size_t input_len) {
  return CalculateBase64EscapedLen(input_len, true);
}
int CalculateWebSafeBase64EscapedLen(size_t input_len) {
  return CalculateBase64EscapedLen(input_len, false);
}
int CalculateWebSafeBase64EscapeWithPaddingLen(size_t input_len) {
  return CalculateBase64EscapedLen(input_len, true);
}

void WebSafeBase64EscapeWithPadding(string_view src, std::string* dest) {
  KVTx_corex::WebSafeBase64Escape(reinterpret_cast<const unsigned char*>(src.data()),
                                  static_cast<int>(src.size()), dest, true);
}

// ----- Base32

size_t CalculateBase32EscapedLen(size_t n) {
  return (n + 4) / 5 * 8;
}

void GeneralFiveBytesToEightBase32Digits(const unsigned char* in, char* out, const char* alphabet) {
  uint64_t v = 0;
  for (int i = 0; i < 5; ++i) v = (v << 8) | in[i];
  for (int i = 7; i >= 0; --i) {
    out[i] = alphabet[v & 31];
    v >>= 5;
  }
}

void GeneralEightBase32DigitsToFiveBytes(const char* in, unsigned char* out,
                                         const signed char* inverse_alphabet) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v = (v << 5) | static_cast<uint64_t>(inverse_alphabet[static_cast<unsigned char>(in[i])] & 31);
  }
  for (int i = 4; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

void FiveBytesToEightBase32Digits(const unsigned char* in, char* out) {
  GeneralFiveBytesToEightBase32Digits(in, out, kBase32Alphabet);
}

void EightBase32DigitsToFiveBytes(const char* in, unsigned char* out) {
  GeneralEightBase32DigitsToFiveBytes(in, out, kBase32InverseAlphabet.data());
}

void TenHexDigitsToEightBase32Digits(const char* in, char* out) {
  unsigned char bytes[5];
  KVTx_corex::HexStringToBytesInternal(in, reinterpret_cast<char*>(bytes), 5);
  FiveBytesToEightBase32Digits(bytes, out);
}

void EightBase32DigitsToTenHexDigits(const char* in, char* out) {
  unsigned char bytes[5];
  EightBase32DigitsToFiveBytes(in, bytes);
  b2a_hex(bytes, out, 5);
}

size_t GeneralBase32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest,
                           const char* alphabet) {
  if (szsrc == 0 || szdest < CalculateBase32EscapedLen(szsrc)) return 0;
  char* out = dest;
  for (; szsrc >= 5; szsrc -= 5, src += 5, out += 8) {
    GeneralFiveBytesToEightBase32Digits(src, out, alphabet);
  }
  if (szsrc != 0) {
    unsigned char last[5] = {};
    std::memcpy(last, src, szsrc);
    GeneralFiveBytesToEightBase32Digits(last, out, alphabet);
    std::fill(out + kDigitsForBytes[szsrc], out + 8, '=');
    out += 8;
  }
  return static_cast<size_t>(out - dest);
}

size_t Base32Escape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest) {
  return GeneralBase32Escape(src, szsrc, dest, szdest, kBase32Alphabet);
}
size_t Base32HexEscape(const unsigned char* src, size_t szsrc, char* dest, size_t szdest) {
  return GeneralBase32Escape(src, szsrc, dest, szdest, Base32HexAlphabet);
}

namespace {

bool Base32EscapeString(string_view src, std::string* dest, const char* alphabet) {
  dest->resize(CalculateBase32EscapedLen(src.size()));
  const size_t n = GeneralBase32Escape(reinterpret_cast<const unsigned char*>(src.data()),
                                       src.size(), dest->data(), dest->size(), alphabet);
  if (n == 0 && !src.empty()) {
    dest->clear();
    return false;
  }
  dest->resize(n);
  return true;
}

bool Base32UnescapeString(string_view src, std::string* dest, const signed char* inverse) {
  if (src.size() > INT_MAX) {
    dest->clear();
    return false;
  }
  dest->resize(src.size() / 8 * 5 + static_cast<size_t>(kBase32NumUnescapedBytes[src.size() % 8]));
  const int n = GeneralBase32Unescape(src.data(), static_cast<int>(src.size()), dest->data(),
                                      static_cast<int>(dest->size()), inverse);
  if (n < 0) {
    dest->clear();
    return false;
  }
  dest->resize(static_cast<size_t>(n));
  return true;
}

}  // namespace

bool Base32Escape(string_view src, std::string* dest) {
  return Base32EscapeString(src, dest, kBase32Alphabet);
}
bool Base32HexEscape(string_view src, std::string* dest) {
  return Base32EscapeString(src, dest, Base32HexAlphabet);
}

int GeneralBase32Unescape(const char* src, int slen, char* dest, int szdest,
                          const signed char* inverse_alphabet) {
  int written = 0;
  for (int pos = 0; pos < slen; pos += 8) {
    char group[8];
    int first_pad = 8;
    for (int i = 0; i < 8; ++i) {
      const char c = pos + i < slen ? ToUpper(src[pos + i]) : '=';
      if (inverse_alphabet[static_cast<unsigned char>(c)] < 0) return -1;
      if (c == '=' && first_pad == 8) first_pad = i;
      group[i] = c;
    }
    unsigned char bytes[5];
    GeneralEightBase32DigitsToFiveBytes(group, bytes, inverse_alphabet);
    const int keep = kBase32NumUnescapedBytes[first_pad];
    if (keep > szdest - written) return -1;
    std::memcpy(dest + written, bytes, static_cast<size_t>(keep));
    written += keep;
  }
  return written;
}

int Base32Unescape(const char* src, int slen, char* dest, int szdest) {
  return GeneralBase32Unescape(src, slen, dest, szdest, kBase32InverseAlphabet.data());
}
int Base32HexUnescape(const char* src, int slen, char* dest, int szdest) {
  return GeneralBase32Unescape(src, slen, dest, szdest, kBase32HexInverseAlphabet.data());
}
bool Base32Unescape(string_view src, std::string* dest) {
  return Base32UnescapeString(src, dest, kBase32InverseAlphabet.data());
}
bool Base32HexUnescape(string_view src, std::string* dest) {
  return Base32UnescapeString(src, dest, kBase32HexInverseAlphabet.data());
}

// ----- Hexadecimal

void b2a_hex(const uint8_t* src, char* dest, size_t n) {
  for (size_t i = 0; i < n; ++i)
    std::memcpy(dest + 2 * i, &KVTx_corex::numbers_internal::kHexTable[src[i] * 2], 2);
}

void b2a_hex(const uint8_t* src, std::string* dest, size_t n) {
  dest->resize(2 * n);
  b2a_hex(src, dest->data(), n);
}

void a2b_hex(const char* src, uint8_t* dest, size_t n) {
  a2b_hex(src, reinterpret_cast<char*>(dest), n);
}

void a2b_hex(const char* src, char* dest, size_t n) {
  const auto& value = KVTx_corex::strings_internal::kHexValueLenient;
  for (size_t i = 0; i < n; ++i) {
    dest[i] = static_cast<char>((value[static_cast<unsigned char>(src[2 * i])] << 4) |
                                value[static_cast<unsigned char>(src[2 * i + 1])]);
  }
}

void a2b_hex(const char* src, std::string* dest, size_t n) {
  dest->resize(n);
  KVTx_corex::HexStringToBytesInternal(src, dest->data(), n);
}

void ByteStringToAscii(string_view src, int64_t max_bytes, std::string* dest) {
  const int64_t bytes_to_read = max_bytes;
  if (bytes_to_read < 0) {
    KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kFatal, "escaping", __LINE__,
                                         "Check %s failed: %s", "bytes_to_read >= 0", "");
  }
  const size_t n = std::min(src.size(), static_cast<size_t>(bytes_to_read));
  b2a_hex(reinterpret_cast<const uint8_t*>(src.data()), dest, n);
}

// ----- Binary digit strings

std::string b2a_bin(const std::string& bytes, bool msb_first) {
  std::string out;
  out.reserve(8 * bytes.size());
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    for (int i = 0; i < 8; ++i) {
      const int bit = msb_first ? 7 - i : i;
      out.push_back(((b >> bit) & 1) != 0 ? '1' : '0');
    }
  }
  return out;
}

std::string a2b_bin(const std::string& digits, bool msb_first) {
  std::string out;
  out.reserve((digits.size() + 7) / 8);
  for (size_t pos = 0; pos < digits.size(); pos += 8) {
    unsigned char b = 0;
    const size_t end = std::min(digits.size(), pos + 8);
    for (size_t i = pos; i < end && digits[i] != '\0'; ++i) {
      if (digits[i] == '0') continue;
      const size_t k = i - pos;
      b = static_cast<unsigned char>(b | (1u << (msb_first ? 7 - k : k)));
    }
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// ----- File names

namespace {

bool KeptInFileName(unsigned char c) {
  return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

void EscapeFileName(string_view src, std::string* dest) {
  dest->reserve(dest->size() + src.size());
  for (const char c : src) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (KeptInFileName(u)) {
      dest->push_back(c);
    } else if (c == '/') {
      dest->push_back('~');
    } else {
      dest->push_back('%');
      dest->append(&KVTx_corex::numbers_internal::kHexTable[u * 2], 2);
    }
  }
}

std::string PercentEncodeQueryValue(string_view src) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(src.size());
  for (const char c : src) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool alnum = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[u >> 4]);
      out.push_back(kUpperHex[u & 0xF]);
    }
  }
  return out;
}

void UnescapeFileName(string_view src, std::string* dest) {
  const auto& value = KVTx_corex::strings_internal::kHexValueLenient;
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == '~') {
      dest->push_back('/');
    } else if (c == '%' && i + 2 < src.size()) {
      dest->push_back(static_cast<char>((value[static_cast<unsigned char>(src[i + 1])] << 4) |
                                        value[static_cast<unsigned char>(src[i + 2])]));
      i += 2;
    } else {
      dest->push_back(c);
    }
  }
}

// ----- CSV

int64_t EscapeStrForCSV(const char* src, char* dest, int64_t dest_size) {
  int64_t used = 0;
  for (; *src != '\0'; ++src) {
    const int64_t need = *src == '"' ? 2 : 1;
    if (used + need >= dest_size) return -1;  // the NUL needs one more byte
    if (*src == '"') dest[used++] = '"';
    dest[used++] = *src;
  }
  if (used >= dest_size) return -1;
  dest[used] = '\0';
  return used;
}

// ----- C escapes

void CEscapeAndAppend(string_view src, std::string* dest) {
  KVTx_corex::CEscapeAndAppendInternal(src, dest);
}

bool CUnescapeForNullTerminatedString(string_view src, std::string* dest, std::string* error) {
  return KVTx_corex::CUnescapeInternal(src, true, dest, error);
}

// ----- Shell

std::string ShellEscape(string_view src) {
  static constexpr string_view kDontNeedShellEscapeChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-_.=/:,@";
  if (!src.empty() && src.find_first_not_of(kDontNeedShellEscapeChars) == string_view::npos)
    return std::string(src);
  std::string out;
  if (src.find('\'') == string_view::npos) {
    out.reserve(src.size() + 2);
    out.push_back('\'');
    out.append(src.data(), src.size());
    out.push_back('\'');
    return out;
  }
  out.push_back('"');
  for (const char c : src) {
    if (c == '"' || c == '$' || c == '\\' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// ----- Mail encodings

namespace {

std::string UnescapeMail(string_view src, bool q_encoding) {
  const auto& value = KVTx_corex::strings_internal::kHexValueStrict;
  std::string out;
  out.reserve(src.size());
  const size_t n = std::min(src.size(), src.find('\0'));
  for (size_t i = 0; i < n; ++i) {
    const char c = src[i];
    if (c == '_' && q_encoding) {
      out.push_back(' ');
      continue;
    }
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    if (!q_encoding && i + 1 < n && src[i + 1] == '\n') {
      ++i;  // soft line break
    } else if (i + 2 < n && src[i + 1] == '\r' && src[i + 2] == '\n') {
      i += 2;  // soft line break
    } else if (i + 2 < n && value[static_cast<unsigned char>(src[i + 1])] >= 0 &&
               value[static_cast<unsigned char>(src[i + 2])] >= 0) {
      out.push_back(static_cast<char>((value[static_cast<unsigned char>(src[i + 1])] << 4) |
                                      value[static_cast<unsigned char>(src[i + 2])]));
      i += 2;
    }
    // Any other '=' is dropped and what follows is copied normally.
  }
  return out;
}

}  // namespace

std::string QuotedPrintableUnescape(string_view src) {
  return UnescapeMail(src, false);
}
std::string QEncodingUnescape(string_view src) {
  return UnescapeMail(src, true);
}

// ----- Line endings

namespace {

// Whether none of the 8 bytes at p is below 0x0E (so none is CR or LF).
bool NoLowBytes(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // Bytes below 0x0E are the ones that do not reach 0x80 after adding 0x72.
  const uint64_t high = 0x8080808080808080ull;
  return ((((w & ~high) + 0x7272727272727272ull) | w) & high) == high;
}

// Cleans src[0, n) into out (which may be src itself: out never runs ahead of the input).
size_t CleanInto(const char* src, size_t n, char* out) {
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && NoLowBytes(src + i)) {
      std::memmove(out + o, src + i, 8);
      o += 8;
      i += 8;
      continue;
    }
    const char c = src[i++];
    if (c == '\r') {
      out[o++] = '\n';
      if (i < n && src[i] == '\n') ++i;
    } else {
      out[o++] = c;
    }
  }
  return o;
}

}  // namespace

void CleanStringLineEndings(std::string* text, bool auto_end_last_line) {
  const size_t n = CleanInto(text->data(), text->size(), text->data());
  text->resize(n);
  if (auto_end_last_line && n != 0 && (*text)[n - 1] != '\n') text->push_back('\n');
}

void CleanStringLineEndings(const std::string& src, std::string* dest, bool auto_end_last_line) {
  const size_t start = dest->size();
  dest->resize(start + src.size());
  const size_t n = CleanInto(src.data(), src.size(), dest->data() + start);
  dest->resize(start + n);
  if (auto_end_last_line && n != 0 && dest->back() != '\n') dest->push_back('\n');
}

}  // namespace strings
