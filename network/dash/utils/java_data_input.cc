/*
 * Turns bytes pulled from the provider into host values and UTF-8 strings. Fixed-width reads fetch
 * a raw big-endian word and swap it on a little-endian host; the signed and floating forms
 * reinterpret the bits of the result. Counted arrays take a varint count, copy one raw block and
 * swap its elements. Both string readers take a 16-bit length and hand the block to the shared
 * converter. The reader's one piece of state is the provider, whose position moves with each read,
 * so calls must follow the order in which the fields were written.
 */
#include "network/dash/utils/java_data_input.h"

#include "base/report_error.h"
#include "platform/foundation/data.h"

#include <bit>
#include <cstring>

namespace kvtcore::utils {

namespace {

// Strings up to this many bytes convert in a stack buffer.
constexpr size_t kStackStringLength = 150;

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The sequence length a lead byte announces; 0 for the invalid leads 0xF0-0xFF.
int SequenceLength(uint8_t lead) {
  // Everything below 0xC0 counts as one byte, so a stray continuation byte such as 0x80 is copied
  // through unchanged.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 0;
}

// The 16-bit unit of a three-byte sequence at `in` (continuation bytes already checked).
uint32_t ThreeByteUnit(const uint8_t* in) {
  // Bytes ED A0 BD give 0xD000 | 0x0800 | 0x3D = 0xD83D.
  return ((in[0] & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
}

}  // namespace

// The output never outgrows the input: one byte stays one, two stay two or become one, three stay
// three, and a surrogate pair of six becomes four. That is why `length` bytes of room suffice.
// After -1, `out` may already hold a converted prefix.
int64_t ConvertModifiedUTF8ToUTF8(const uint8_t* in, size_t length, char* out) {
  size_t i = 0;
  size_t o = 0;
  while (i < length) {
    const uint8_t lead = in[i];
    const int n = SequenceLength(lead);
    // The length test comes before any continuation byte is read; the loop condition keeps `length
    // - i` from wrapping below zero.
    if (n == 0 || length - i < static_cast<size_t>(n)) return -1;
    if (n == 1) {
      out[o++] = static_cast<char>(lead);
      i += 1;
      continue;
    }
    if (n == 2) {
      if (!IsContinuation(in[i + 1])) return -1;
      // C0 80 is how modified UTF-8 spells U+0000; plain UTF-8 uses a single zero byte.
      if (lead == 0xC0 && in[i + 1] == 0x80) {
        out[o++] = '\0';
      } else {
        out[o++] = static_cast<char>(lead);
        out[o++] = static_cast<char>(in[i + 1]);
      }
      i += 2;
      continue;
    }
    if (!IsContinuation(in[i + 1]) || !IsContinuation(in[i + 2])) return -1;
    const uint32_t unit = ThreeByteUnit(in + i);
    // A valid pair is consumed whole further down, so a low surrogate met here has no high one
    // before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return -1;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate must be followed by a three-byte low surrogate; the pair is one code
      // point outside the basic plane.
      if (length - i < 6) return -1;
      const uint8_t* low = in + i + 3;
      if ((low[0] & 0xF0) != 0xE0 || !IsContinuation(low[1]) || !IsContinuation(low[2])) {
        return -1;
      }
      const uint32_t low_unit = ThreeByteUnit(low);
      if (low_unit < 0xDC00 || low_unit > 0xDFFF) return -1;
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98
      // 80.
      const uint32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (low_unit - 0xDC00);
      out[o++] = static_cast<char>(0xF0 | (cp >> 18));
      out[o++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out[o++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[o++] = static_cast<char>(0x80 | (cp & 0x3F));
      i += 6;
      continue;
    }
    // Other three-byte sequences are the same in both encodings and are copied.
    out[o++] = static_cast<char>(in[i]);
    out[o++] = static_cast<char>(in[i + 1]);
    out[o++] = static_cast<char>(in[i + 2]);
    i += 3;
  }
  return static_cast<int64_t>(o);
}

int16_t JavaDataInput::ReadShort() {
  return static_cast<int16_t>(ReadUnsignedShort());
}

uint16_t JavaDataInput::ReadUnsignedShort() {
  // The raw value holds the two bytes in stream order, hence the swap on a little-endian host.
  const uint16_t raw = provider_->ReadBEUnsignedShort();
  return std::endian::native == std::endian::little ? __builtin_bswap16(raw) : raw;
}

int32_t JavaDataInput::ReadInt() {
  const uint32_t raw = provider_->ReadBEInt();
  return static_cast<int32_t>(std::endian::native == std::endian::little ? __builtin_bswap32(raw)
                                                                          : raw);
}

int64_t JavaDataInput::ReadLong() {
  const uint64_t raw = provider_->ReadBELong();
  return static_cast<int64_t>(std::endian::native == std::endian::little ? __builtin_bswap64(raw)
                                                                          : raw);
}

float JavaDataInput::ReadFloat() {
  return std::bit_cast<float>(ReadInt());
}

double JavaDataInput::ReadDouble() {
  return std::bit_cast<double>(ReadLong());
}

void JavaDataInput::ReadShorts(int16_t* out, size_t n) {
  provider_->ReadBytes(out, n * sizeof(int16_t));
  for (size_t i = 0; i < n; ++i) {
    out[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(out[i])));
  }
}

size_t JavaDataInput::ReadCount() {
  const int32_t count = ParseVarInt32();
  // A varint whose fifth byte sets bit 31 comes out negative: FF FF FF FF 0F is -1. Cast to size_t
  // it would become an enormous count.
  if (count < 0) throw DataInputProvider::NotEnoughDataException();
  return static_cast<size_t>(count);
}

std::vector<int16_t> JavaDataInput::ReadShorts() {
  const size_t n = ReadCount();
  std::vector<int16_t> values;
  // The provider checks the length before the visitor runs, so a count larger than the data
  // allocates nothing.
  provider_->ReadBytesRaw(n * sizeof(int16_t), [&](const void* bytes) {
    values.resize(n);
    std::memcpy(values.data(), bytes, n * sizeof(int16_t));
  });
  for (int16_t& v : values) v = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(v)));
  return values;
}

std::vector<uint32_t> JavaDataInput::ReadUnsignedInts() {
  const size_t n = ReadCount();
  std::vector<uint32_t> values;
  // As in ReadShorts, the vector grows inside the visitor: a count of 0x7FFFFFFF asks for
  // 8589934588 bytes and fails before the resize.
  provider_->ReadBytesRaw(n * sizeof(uint32_t), [&](const void* bytes) {
    values.resize(n);
    std::memcpy(values.data(), bytes, n * sizeof(uint32_t));
  });
  for (uint32_t& v : values) v = __builtin_bswap32(v);
  return values;
}

int32_t JavaDataInput::ParseVarInt32() {
  uint32_t result = 0;
  // Four groups of seven bits fill bits 0 to 27. For 80 01 the first byte adds 0 and the second
  // adds 1 << 7, giving 128.
  for (int k = 0; k < 4; ++k) {
    const uint8_t b = provider_->ReadUnsignedByte();
    result |= static_cast<uint32_t>(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) return static_cast<int32_t>(result);
  }
  // Only the low four bits survive the shift by 28, so 0x81 adds 0x10000000; its continuation bit
  // still makes the loop below read on.
  uint8_t b = provider_->ReadUnsignedByte();
  result |= static_cast<uint32_t>(b) << 28;
  while ((b & 0x80) != 0) b = provider_->ReadUnsignedByte();
  return static_cast<int32_t>(result);
}

int32_t JavaDataInput::ParseZigZag32() {
  const uint32_t v = static_cast<uint32_t>(ParseVarInt32());
  // The low bit is the sign: 5 gives 2 ^ 0xFFFFFFFF = -3, and 6 gives 3 ^ 0 = 3.
  return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
}

int64_t JavaDataInput::ReadModifiedJavaUTF8AndConvertToUTF8(char* buffer, size_t length) {
  int64_t result = -1;
  provider_->ReadBytesRaw(length, [&](const void* bytes) {
    // The conversion finishes inside the visitor, so the provider's pointer is not kept after the
    // call.
    result = ConvertModifiedUTF8ToUTF8(static_cast<const uint8_t*>(bytes), length, buffer);
  });
  return result;
}

std::optional<std::string> JavaDataInput::ReadUTF() {
  const size_t length = ReadUnsignedShort();
  char stack[kStackStringLength];
  std::unique_ptr<char[]> heap;
  char* buffer = stack;
  if (length > kStackStringLength) {
    heap = std::make_unique<char[]>(length);
    buffer = heap.get();
  }
  const int64_t converted = ReadModifiedJavaUTF8AndConvertToUTF8(buffer, length);
  if (converted < 0) {
    KVTCLogInternal(__func__, __FILE__, __LINE__, "Bad UTF 8 String");
    return std::nullopt;
  }
  // The explicit length keeps embedded zero bytes in the string.
  return std::string(buffer, static_cast<size_t>(converted));
}

std::string JavaDataInput::ReadUTF8() {
  const size_t length = ReadUnsignedShort();
  // The string is sized for the worst case, filled in place and then cut to the converted length.
  std::string text(length, '\0');
  const int64_t converted = ReadModifiedJavaUTF8AndConvertToUTF8(text.data(), length);
  if (converted < 0) {
    KVTCLogInternal(__func__, __FILE__, __LINE__, "Bad UTF 8 String");
    return std::string();
  }
  text.resize(static_cast<size_t>(converted));
  return text;
}

std::shared_ptr<platform::foundation::Data> JavaDataInput::ReadDataOfLength(size_t n) {
  return provider_->ReadData(n);
}

}  // namespace kvtcore::utils
