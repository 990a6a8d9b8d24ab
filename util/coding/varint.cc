/*
 * Encodes and decodes integers in two variable-length formats, and appends them to strings. The
 * 64-bit encoders hand values below 2^28 to the 32-bit ones, since both widths share those bytes.
 * Backward parsing first finds where a varint starts and then decodes it forwards with the
 * ordinary fallback. Appending grows the string by the exact encoded length and encodes in place,
 * which for PrefixVarint calls for the exact writers, as the fast ones store whole words past the
 * end.
 */
#include "util/coding/varint.h"

#include "util/coding/coder.h"

namespace {

// Little-endian loads and stores of the low `n` bytes; the compiler turns the loops into
// single moves.
template <typename T>
T LoadLittleEndian(const uint8_t* p, int n) {
  T v = 0;
  // The cast comes before the shift because a uint8_t promotes to int, too narrow for shifts up to
  // 56. `n` must not exceed sizeof(T).
  for (int i = 0; i < n; ++i) v |= static_cast<T>(p[i]) << (8 * i);
  return v;
}

// Writes sizeof(T) bytes however few of them belong to the value, so `dst` needs that much room.
// The memcpy allows any alignment.
template <typename T>
void StoreWord(char* dst, T v) {
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof(T) == 8) v = __builtin_bswap64(v);
  }
  std::memcpy(dst, &v, sizeof v);
}

// Plain char may be signed: 0x96 would then read as -106, pass a `< 0x80` test and sign-extend in
// shifts.
const uint8_t* Bytes(const char* p) {
  return reinterpret_cast<const uint8_t*>(p);
}

// Finds the first byte of the varint that ends just before `ptr`: at most `max_length` bytes,
// never before `base`. Null when `ptr` does not end a varint or the varint is too long.
const char* LocateBackward(const char* ptr, const char* base, int max_length) {
  if (ptr == base) return nullptr;
  const char* last = ptr - 1;
  // A set top bit promises another byte, so no varint can end here.
  if (*Bytes(last) & 0x80) return nullptr;
  int continuation = 0;
  const char* p = last;
  while (p != base) {
    if ((*Bytes(p - 1) & 0x80) == 0) break;  // the end of the varint before this one
    // `continuation` counts the bytes before the last one. With max_length 5, four are accepted
    // and a fifth makes six bytes in all, which is too long.
    if (++continuation == max_length) return nullptr;
    --p;
  }
  return p;
}

}  // namespace

char* Varint::KVTx_Encode64(char* dst, uint64_t v) {
  if (v < (uint64_t{1} << 28)) return KVTx_Encode32(dst, static_cast<uint32_t>(v));
  auto* p = reinterpret_cast<uint8_t*>(dst);
  // v is at least 2^28 here, so the first four groups are followed by more and carry the
  // continuation bit without a test.
  p[0] = static_cast<uint8_t>(v | 0x80);
  p[1] = static_cast<uint8_t>((v >> 7) | 0x80);
  p[2] = static_cast<uint8_t>((v >> 14) | 0x80);
  p[3] = static_cast<uint8_t>((v >> 21) | 0x80);
  if (v < (uint64_t{1} << 35)) {
    p[4] = static_cast<uint8_t>(v >> 28);
    return dst + 5;
  }
  p[4] = static_cast<uint8_t>((v >> 28) | 0x80);
  // At most 29 bits remain, which fit 32 bits and take up to five bytes, ten in all. They are not
  // zero, because v is at least 2^35.
  return KVTx_Encode32(dst + 5, static_cast<uint32_t>(v >> 35));
}

const char* Varint::KVTx_Parse32Fallback(const char* p, uint32_t* out) {
  const uint8_t* b = Bytes(p);
  uint32_t result = 0;
  // Four groups give bits 0 to 27: 0x96 0x01 is 0x16 | 1 << 7 = 150. A byte is read only after the
  // one before it asked for more. Padded forms are accepted, so 0x80 0x00 gives 0.
  for (int i = 0; i < 4; ++i) {
    result |= static_cast<uint32_t>(b[i] & 0x7F) << (7 * i);
    if (b[i] < 0x80) {
      *out = result;
      return p + i + 1;
    }
  }
  if (b[4] > 0x0F) return nullptr;  // a continuation bit, or bits above bit 31
  *out = result | static_cast<uint32_t>(b[4]) << 28;
  return p + 5;
}

const char* Varint::Parse64Fallback(const char* p, uint64_t* out) {
  const uint8_t* b = Bytes(p);
  uint64_t result = 0;
  // Nine groups cover bits 0 to 62, which leaves a single bit for the tenth byte.
  for (int i = 0; i < 9; ++i) {
    result |= static_cast<uint64_t>(b[i] & 0x7F) << (7 * i);
    if (b[i] < 0x80) {
      *out = result;
      return p + i + 1;
    }
  }
  if (b[9] > 1) return nullptr;  // a continuation bit, or bits above bit 63
  *out = result | static_cast<uint64_t>(b[9]) << 63;
  return p + 10;
}

const char* Varint::KVTx_Parse64WithLimit(const char* p, const char* limit, uint64_t* out) {
  // With ten bytes at hand the fallback, which takes no limit, ends or fails before reaching
  // `limit`.
  if (limit - p >= kMax64) {
    if (*Bytes(p) < 0x80) {
      *out = *Bytes(p);
      return p + 1;
    }
    return Parse64Fallback(p, out);
  }
  // Fewer than ten bytes: a tenth byte cannot be there, so the ninth must end the value.
  uint64_t result = 0;
  for (int i = 0; i < 9; ++i) {
    // Tested before each read, so empty and truncated input both give null.
    if (p == limit) return nullptr;
    const uint8_t b = *Bytes(p++);
    if (i == 8 && b >= 0x80) return nullptr;
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      *out = result;
      return p;
    }
  }
  return nullptr;  // not reached: the ninth byte either ends the value or fails
}

const char* Varint::Parse32BackwardSlow(const char* ptr, const char* base, uint32_t* out) {
  const char* start = LocateBackward(ptr, base, kMax32);
  if (start == nullptr) return nullptr;
  uint32_t value;
  // A start byte without the top bit is the whole value. Otherwise the forward parse stops exactly
  // at `ptr`, because only the last located byte lacks that bit. It can still fail, on a fifth
  // byte above 15; decoding into a local keeps *out untouched then.
  if (*Bytes(start) < 0x80) {
    value = *Bytes(start);
  } else if (KVTx_Parse32Fallback(start, &value) == nullptr) {
    return nullptr;
  }
  *out = value;
  return start;
}

const char* Varint::Parse64BackwardSlow(const char* ptr, const char* base, uint64_t* out) {
  const char* start = LocateBackward(ptr, base, kMax64);
  if (start == nullptr) return nullptr;
  uint64_t value;
  if (*Bytes(start) < 0x80) {
    value = *Bytes(start);
  } else if (Parse64Fallback(start, &value) == nullptr) {
    return nullptr;
  }
  *out = value;
  return start;
}

const char* Varint::Skip32BackwardSlow(const char* ptr, const char* base) {
  // Only the length is checked, so a five-byte varint with a last byte above 15 is skipped here
  // although Parse32BackwardSlow refuses it.
  return LocateBackward(ptr, base, kMax32);
}

const char* Varint::Skip64BackwardSlow(const char* ptr, const char* base) {
  return LocateBackward(ptr, base, kMax64);
}

void Varint::KVTx_Append32Slow(std::string* s, uint32_t v) {
  const size_t old_size = s->size();
  // resize grows the capacity geometrically, so repeated appends stay amortised O(1).
  s->resize(old_size + KVTx_Encoder::varint32_length(v));
  // Writes straight into the string, so varint32_length must agree with the number of bytes
  // encoded.
  KVTx_Encode32(s->data() + old_size, v);
}

void Varint::Append64Slow(std::string* s, uint64_t v) {
  const size_t old_size = s->size();
  s->resize(old_size + KVTx_Encoder::varint64_length(v));
  KVTx_Encode64(s->data() + old_size, v);
}

char* PrefixVarint::KVTx_Encode32(char* dst, uint32_t v) {
  if (v < (1u << 7)) {
    dst[0] = static_cast<char>(v);
    return dst + 1;
  }
  if (v < (1u << 14)) {
    // For 300 the low six bits are 0x2C, giving 0xAC, and the second byte is 300 >> 6 = 4.
    dst[0] = static_cast<char>(0x80 | (v & 0x3F));
    dst[1] = static_cast<char>(v >> 6);
    return dst + 2;
  }
  if (v < (1u << 21)) {
    // For 20000 the low five bits are 0 and the rest is 0x271, so the bytes are C0 71 02.
    StoreWord<uint32_t>(dst, 0xC0 | (v & 0x1F) | (v >> 5) << 8);  // a fourth byte spills
    return dst + 3;
  }
  if (v < (1u << 28)) {
    StoreWord<uint32_t>(dst, 0xE0 | (v & 0x0F) | (v >> 4) << 8);
    return dst + 4;
  }
  dst[0] = static_cast<char>(0xFF);
  StoreWord<uint32_t>(dst + 1, v);
  return dst + 5;
}

char* PrefixVarint::KVTx_Encode64(char* dst, uint64_t v) {
  // From 2^28 on the widths part: that value is F0 00 00 00 02 here but FF 00 00 00 10 in the
  // 32-bit form.
  if (v < (uint64_t{1} << 28)) return KVTx_Encode32(dst, static_cast<uint32_t>(v));
  if (v < (uint64_t{1} << 35)) {
    StoreWord<uint64_t>(dst, 0xF0 | (v & 0x07) | (v >> 3) << 8);
    return dst + 5;
  }
  if (v < (uint64_t{1} << 42)) {
    StoreWord<uint64_t>(dst, 0xF8 | (v & 0x03) | (v >> 2) << 8);
    return dst + 6;
  }
  if (v < (uint64_t{1} << 49)) {
    StoreWord<uint64_t>(dst, 0xFC | (v & 0x01) | (v >> 1) << 8);
    return dst + 7;
  }
  // Both forms store eight bytes after the marker. Below 2^56 the last of them is zero and lies
  // past the returned end.
  dst[0] = static_cast<char>(v < (uint64_t{1} << 56) ? 0xFE : 0xFF);
  StoreWord<uint64_t>(dst + 1, v);
  return dst + (v < (uint64_t{1} << 56) ? 8 : 9);
}

char* PrefixVarint::SafeEncode32(char* dst, uint32_t v) {
  // The forms agree below 2^28, so the 64-bit writer serves; above, it would choose a marker from
  // 0xF0 up by size, where the 32-bit encoders write 0xFF.
  if (v < (1u << 28)) return SafeEncode64Inline(dst, v);
  auto* p = reinterpret_cast<uint8_t*>(dst);
  p[0] = 0xFF;
  for (int i = 1; i <= 4; ++i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
  return dst + 5;
}

char* PrefixVarint::SafeEncode64(char* dst, uint64_t v) {
  return SafeEncode64Inline(dst, v);
}

void PrefixVarint::KVTx_Append32Slow(std::string* s, uint32_t v) {
  const size_t old_size = s->size();
  s->resize(old_size + Length32(v));
  // KVTx_Encode32 may store a fourth byte for a three-byte value, past the space just added.
  SafeEncode32(s->data() + old_size, v);
}

void PrefixVarint::Append64Slow(std::string* s, uint64_t v) {
  const size_t old_size = s->size();
  s->resize(old_size + Length64(v));
  SafeEncode64(s->data() + old_size, v);
}

const char* PrefixVarint::KVTx_Parse32Fallback(uint32_t first, const char* p, uint32_t* out) {
  const uint8_t* b = Bytes(p);
  switch (Length32FromFirstByte(static_cast<uint8_t>(first))) {
  case 1:
    *out = first;
    return p + 1;
  case 2:
    *out = (first & 0x3F) | static_cast<uint32_t>(b[1]) << 6;
    return p + 2;
  // C0 71 02 gives 0 | 0x271 << 5 = 20000.
  case 3:
    *out = (first & 0x1F) | LoadLittleEndian<uint32_t>(b + 1, 2) << 5;
    return p + 3;
  case 4:
    *out = (first & 0x0F) | LoadLittleEndian<uint32_t>(b + 1, 3) << 4;
    return p + 4;
  default:
    // Any first byte from 0xF0 marks the five-byte form; its low bits carry nothing.
    *out = LoadLittleEndian<uint32_t>(b + 1, 4);
    return p + 5;
  }
}

const char* PrefixVarint::Parse64Fallback(uint64_t first, const char* p, uint64_t* out) {
  const uint8_t* b = Bytes(p);
  const int length = Length64FromFirstByte(static_cast<uint8_t>(first));
  // A length up to 4 means a first byte below 0xF0, so the 32-bit parser never takes its five-byte
  // case, which differs from the 64-bit form.
  if (length <= 4) {
    uint32_t value;
    const char* end = KVTx_Parse32Fallback(static_cast<uint32_t>(first), p, &value);
    *out = value;
    return end;
  }
  // Lengths 5, 6 and 7 leave 3, 2 and 1 value bits in the first byte. Length 9 would give -1, an
  // invalid shift count, hence the floor at 0.
  const int low_bits = length >= 8 ? 0 : 8 - length;
  const uint64_t low = first & ((uint64_t{1} << low_bits) - 1);
  *out = low | LoadLittleEndian<uint64_t>(b + 1, length - 1) << low_bits;
  return p + length;
}

const char* PrefixVarint::Parse32Multi(const char* p, int n, uint32_t* out) {
  for (int i = 0; i < n; ++i) {
    const uint32_t first = *Bytes(p);
    if (first < 0x80) {
      out[i] = first;
      ++p;
    } else if (first < 0xC0) {
      out[i] = (first & 0x3F) | static_cast<uint32_t>(Bytes(p)[1]) << 6;
      p += 2;
    } else {
      // The fallback never returns null, so the loop goes on unchecked; all `n` values must be
      // readable from `p`.
      p = KVTx_Parse32Fallback(first, p, &out[i]);
    }
  }
  return p;
}
