#include "util/utf8/internal/rune.h"

#include <cstring>

namespace {

constexpr int kRuneError = 0xFFFD;
constexpr int kRuneMax = 0x10FFFF;

// Decodes one character, reading at most `n` bytes (n < 0: no limit, the text ends at the
// first byte that does not fit). Returns the length, 0 when `n` ends inside the character.
int DecodeRune(int* rune, const unsigned char* s, int n) {
  const bool bounded = n >= 0;
  if (bounded && n < 1) {
    *rune = kRuneError;
    return 0;
  }
  const unsigned c = s[0];
  if (c < 0x80) {
    *rune = static_cast<int>(c);
    return 1;
  }
  // Each further byte is read only after the length check, so a short buffer or a
  // NUL-terminated string is never read past the first byte that does not fit.
  const int need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  unsigned value = 0;
  for (int i = 1; i < need; ++i) {
    if (bounded && n <= i) {
      *rune = kRuneError;
      return 0;
    }
    const unsigned next = s[i] ^ 0x80u;
    if ((next & 0xC0u) != 0) {
      *rune = kRuneError;
      return 1;
    }
    value = (value << 6) | next;
  }
  int length = need;
  bool ok;
  if (need == 2) {
    value |= (c & 0x1Fu) << 6;
    ok = c >= 0xC0 && value >= 0x80;
  } else if (need == 3) {
    value |= (c & 0x0Fu) << 12;
    ok = value >= 0x800;
  } else {
    value |= (c & 0x07u) << 18;
    ok = c < 0xF8 && value >= 0x10000 && value <= static_cast<unsigned>(kRuneMax);
  }
  if (!ok) {
    *rune = kRuneError;
    return 1;
  }
  *rune = static_cast<int>(value);
  return length;
}

}  // namespace

extern "C" {

int KVTx_chartorune(int* rune, const char* s) {
  return DecodeRune(rune, reinterpret_cast<const unsigned char*>(s), -1);
}

int charntorune(int* rune, const char* s, int n) {
  if (n < 0) n = 0;
  return DecodeRune(rune, reinterpret_cast<const unsigned char*>(s), n);
}

int KVTx_isvalidcharntorune(const char* s, int n, int* rune, int* consumed) {
  *consumed = charntorune(rune, s, n);
  return *rune != kRuneError || (*consumed == 3 && std::memcmp(s, "\xEF\xBF\xBD", 3) == 0);
}

int KVTx_runetochar(char* s, const int* rune) {
  unsigned c = static_cast<unsigned>(*rune);
  if (c <= 0x7F) {
    s[0] = static_cast<char>(c);
    return 1;
  }
  if (c <= 0x7FF) {
    s[0] = static_cast<char>(0xC0 | (c >> 6));
    s[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c > static_cast<unsigned>(kRuneMax)) c = kRuneError;
  if (c <= 0xFFFF) {
    s[0] = static_cast<char>(0xE0 | (c >> 12));
    s[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  s[0] = static_cast<char>(0xF0 | (c >> 18));
  s[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  s[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

int runelen(int rune) {
  char buffer[4];
  return KVTx_runetochar(buffer, &rune);
}

int runenlen(const int* runes, int n) {
  int total = 0;
  for (int i = 0; i < n; ++i) {
    // Taken as unsigned, so that a negative rune counts as the U+FFFD it is written as.
    const unsigned c = static_cast<unsigned>(runes[i]);
    if (c < 0x80) {
      total += 1;
    } else if (c < 0x800) {
      total += 2;
    } else if (c >= 0x10000 && c <= static_cast<unsigned>(kRuneMax)) {
      total += 4;
    } else {
      total += 3;
    }
  }
  return total;
}

int KVTx_fullrune(const char* s, int n) {
  if (n <= 0) return 0;
  const unsigned char c = static_cast<unsigned char>(s[0]);
  return (c < 0x80) || (n >= 2 && c < 0xE0) || (n >= 3 && c < 0xF0) || n >= 4;
}

}  // extern "C"
