#include "corelib/log/internal/proto.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace KVTx_corex {
namespace log_internal {
namespace {

// Writes `value` as a varint of exactly `size` bytes (longer than needed when size says so).
void EncodeRawVarint(uint64_t value, size_t size, std::span<char>* buf) {
  for (size_t s = 0; s < size; ++s) {
    (*buf)[s] = static_cast<char>((value & 0x7f) | (s + 1 == size ? 0 : 0x80));
    value >>= 7;
  }
  *buf = buf->subspan(size);
}

void MarkFull(std::span<char>* buf) {
  *buf = buf->subspan(buf->size());
}

uint64_t DecodeVarint(std::span<const char>* buf) {
  uint64_t value = 0;
  size_t s = 0;
  while (s < buf->size()) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>((*buf)[s]) & 0x7f) << (7 * s);
    if (((*buf)[s++] & 0x80) == 0) break;
    // Ten bytes carry all 64 bits; a longer run is malformed and ends here.
    if (s == 10) break;
  }
  *buf = buf->subspan(s);
  return value;
}

uint64_t DecodeFixed(std::span<const char>* buf, size_t size) {
  uint64_t value = 0;
  const size_t n = std::min(size, buf->size());
  for (size_t s = 0; s < n; ++s) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>((*buf)[s])) << (8 * s);
  }
  *buf = buf->subspan(n);
  return value;
}

bool EncodeFixed(uint64_t tag, WireType type, uint64_t value, size_t size, std::span<char>* buf) {
  const uint64_t tag_type = MakeTagType(tag, type);
  const size_t tag_type_size = VarintSize(tag_type);
  if (tag_type_size + size > buf->size()) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(tag_type, tag_type_size, buf);
  for (size_t s = 0; s < size; ++s) {
    (*buf)[s] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  *buf = buf->subspan(size);
  return true;
}

}  // namespace

bool EncodeVarint(uint64_t tag, uint64_t value, std::span<char>* buf) {
  const uint64_t tag_type = MakeTagType(tag, WireType::kVarint);
  const size_t tag_type_size = VarintSize(tag_type);
  const size_t value_size = VarintSize(value);
  if (tag_type_size + value_size > buf->size()) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(tag_type, tag_type_size, buf);
  EncodeRawVarint(value, value_size, buf);
  return true;
}

bool Encode64Bit(uint64_t tag, uint64_t value, std::span<char>* buf) {
  return EncodeFixed(tag, WireType::k64Bit, value, 8, buf);
}

bool EncodeDouble(uint64_t tag, double value, std::span<char>* buf) {
  return Encode64Bit(tag, std::bit_cast<uint64_t>(value), buf);
}

bool Encode32Bit(uint64_t tag, uint32_t value, std::span<char>* buf) {
  return EncodeFixed(tag, WireType::k32Bit, value, 4, buf);
}

bool EncodeFloat(uint64_t tag, float value, std::span<char>* buf) {
  return Encode32Bit(tag, std::bit_cast<uint32_t>(value), buf);
}

bool EncodeBytes(uint64_t tag, std::span<const char> value, std::span<char>* buf) {
  const uint64_t tag_type = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t tag_type_size = VarintSize(tag_type);
  const size_t length_size = VarintSize(value.size());
  if (tag_type_size + length_size + value.size() > buf->size()) {
    MarkFull(buf);
    return false;
  }
  EncodeRawVarint(tag_type, tag_type_size, buf);
  EncodeRawVarint(value.size(), length_size, buf);
  if (!value.empty()) std::memcpy(buf->data(), value.data(), value.size());
  *buf = buf->subspan(value.size());
  return true;
}

bool EncodeBytesTruncate(uint64_t tag, std::span<const char> value, std::span<char>* buf) {
  const uint64_t tag_type = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t tag_type_size = VarintSize(tag_type);
  // The length field is sized for what can be written at most.
  const size_t length_size = VarintSize(std::min<uint64_t>(value.size(), buf->size()));
  if (tag_type_size + length_size > buf->size()) {
    MarkFull(buf);
    return false;
  }
  const size_t room = buf->size() - tag_type_size - length_size;
  if (value.size() > room) value = value.subspan(0, room);
  EncodeRawVarint(tag_type, tag_type_size, buf);
  EncodeRawVarint(value.size(), length_size, buf);
  if (!value.empty()) std::memcpy(buf->data(), value.data(), value.size());
  *buf = buf->subspan(value.size());
  return true;
}

std::span<char> EncodeMessageStart(uint64_t tag, uint64_t max_size, std::span<char>* buf) {
  const uint64_t tag_type = MakeTagType(tag, WireType::kLengthDelimited);
  const size_t tag_type_size = VarintSize(tag_type);
  max_size = std::min<uint64_t>(max_size, buf->size());
  const size_t length_size = VarintSize(max_size);
  if (tag_type_size + length_size > buf->size()) {
    MarkFull(buf);
    return std::span<char>();
  }
  EncodeRawVarint(tag_type, tag_type_size, buf);
  const std::span<char> length = buf->subspan(0, length_size);
  EncodeRawVarint(0, length_size, buf);
  return length;
}

void EncodeMessageLength(std::span<char> msg, const std::span<char>* buf) {
  if (msg.data() == nullptr) return;
  const uint64_t written = static_cast<uint64_t>(buf->data() - (msg.data() + msg.size()));
  std::span<char> out = msg;
  EncodeRawVarint(written, msg.size(), &out);
}

bool ProtoField::DecodeFrom(std::span<const char>* data) {
  if (data->empty()) return false;
  const uint64_t tag_type = DecodeVarint(data);
  tag_ = tag_type >> 3;
  type_ = static_cast<WireType>(tag_type & 0x07);
  switch (type_) {
  case WireType::kVarint:
    value_ = DecodeVarint(data);
    break;
  case WireType::k64Bit:
    value_ = DecodeFixed(data, 8);
    break;
  case WireType::kLengthDelimited: {
    value_ = DecodeVarint(data);
    const size_t length = static_cast<size_t>(std::min<uint64_t>(value_, data->size()));
    data_ = data->subspan(0, length);
    *data = data->subspan(length);
    break;
  }
  case WireType::k32Bit:
    value_ = DecodeFixed(data, 4);
    break;
  default:
    // An unknown wire type: its extent cannot be known, so the rest is skipped.
    value_ = 0;
    *data = data->subspan(data->size());
    break;
  }
  return true;
}

}  // namespace log_internal
}  // namespace KVTx_corex
