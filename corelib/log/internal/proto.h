#pragma once

// Writing and reading the protocol-buffer wire format of an encoded log event, into and out of
// fixed buffers. Tags are field number * 8 + wire type; varints are little-endian groups of 7
// bits; 64- and 32-bit fields are little-endian.
//
// Each writer takes the free tail of the buffer and advances it past what it wrote. A field
// that does not fit is not written, and the buffer is then marked full (its size set to 0) so
// that nothing after it is written either.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KVTx_corex {
namespace log_internal {

enum class WireType : uint64_t {
  kVarint = 0,
  k64Bit = 1,
  kLengthDelimited = 2,
  k32Bit = 5,
};

constexpr uint64_t MakeTagType(uint64_t tag, WireType type) {
  return tag << 3 | static_cast<uint64_t>(type);
}

// The bytes a varint of `value` takes.
constexpr size_t VarintSize(uint64_t value) {
  size_t s = 1;
  while ((value >>= 7) != 0) ++s;
  return s;
}

bool EncodeVarint(uint64_t tag, uint64_t value, std::span<char>* buf);
// Negative values are sign-extended to 64 bits, as the format asks.
inline bool EncodeVarint(uint64_t tag, int64_t value, std::span<char>* buf) {
  return EncodeVarint(tag, static_cast<uint64_t>(value), buf);
}
inline bool EncodeVarint(uint64_t tag, uint32_t value, std::span<char>* buf) {
  return EncodeVarint(tag, static_cast<uint64_t>(value), buf);
}
inline bool EncodeVarint(uint64_t tag, int32_t value, std::span<char>* buf) {
  return EncodeVarint(tag, static_cast<uint64_t>(static_cast<int64_t>(value)), buf);
}
inline bool EncodeVarint(uint64_t tag, bool value, std::span<char>* buf) {
  return EncodeVarint(tag, static_cast<uint64_t>(value ? 1 : 0), buf);
}

bool Encode64Bit(uint64_t tag, uint64_t value, std::span<char>* buf);
bool EncodeDouble(uint64_t tag, double value, std::span<char>* buf);
bool Encode32Bit(uint64_t tag, uint32_t value, std::span<char>* buf);
bool EncodeFloat(uint64_t tag, float value, std::span<char>* buf);

// The whole of `value`, or nothing.
bool EncodeBytes(uint64_t tag, std::span<const char> value, std::span<char>* buf);
inline bool EncodeString(uint64_t tag, string_view value, std::span<char>* buf) {
  return EncodeBytes(tag, std::span<const char>(value.data(), value.size()), buf);
}

// As much of `value` as fits after the field's header; false only when the header itself does
// not fit.
bool EncodeBytesTruncate(uint64_t tag, std::span<const char> value, std::span<char>* buf);
inline bool EncodeStringTruncate(uint64_t tag, string_view value, std::span<char>* buf) {
  return EncodeBytesTruncate(tag, std::span<const char>(value.data(), value.size()), buf);
}

// Starts a nested message: writes the tag and reserves its length as a varint wide enough for
// min(max_size, the space left). Returns the reserved bytes, or an empty span when the header
// does not fit.
[[nodiscard]] std::span<char> EncodeMessageStart(uint64_t tag, uint64_t max_size,
                                                 std::span<char>* buf);

// Fills the reserved length bytes with the number of bytes written after them up to *buf, in
// exactly their width (a varint that may be longer than needed). Nothing for an empty span.
void EncodeMessageLength(std::span<char> msg, const std::span<char>* buf);

// One field read back.
class ProtoField final {
 public:
  // Reads the next field of *data and advances it; false only on empty input. A length that
  // runs past the end is clamped to the bytes there are.
  bool DecodeFrom(std::span<const char>* data);

  uint64_t tag() const { return tag_; }
  WireType type() const { return type_; }

  // Varint, 64- or 32-bit fields.
  uint64_t value() const { return value_; }
  int32_t int32_value() const { return static_cast<int32_t>(value_); }
  int64_t int64_value() const { return static_cast<int64_t>(value_); }

  // Length-delimited fields.
  std::span<const char> bytes_value() const { return data_; }
  string_view string_value() const { return string_view(data_.data(), data_.size()); }

 private:
  uint64_t tag_ = 0;
  WireType type_ = WireType::kVarint;
  uint64_t value_ = 0;
  std::span<const char> data_;
};

}  // namespace log_internal
}  // namespace KVTx_corex
