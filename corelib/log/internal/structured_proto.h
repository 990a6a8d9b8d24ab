#pragma once

// One protocol-buffer field of a caller's choosing, for a log value that carries structured
// data ahead of its text: a field number and a value of one of the wire format's kinds.

#include "corelib/log/internal/proto.h"

#include <cstdint>
#include <span>
#include <variant>

namespace KVTx_corex {
namespace log_internal {

class StructuredProtoField final {
 public:
  // Varint values. A signed 32-bit value is written sign-extended to 64 bits, as the wire
  // format asks, so -1 takes ten bytes.
  using Varint = std::variant<uint64_t, int64_t, uint32_t, int32_t, bool>;
  // Values of the 64-bit and 32-bit fixed-width kinds.
  using I64 = std::variant<uint64_t, int64_t, double>;
  using I32 = std::variant<uint32_t, int32_t, float>;
  // Bytes are not copied: they must outlive the field.
  using Bytes = std::span<const char>;
  using Value = std::variant<Varint, I64, I32, Bytes>;

  StructuredProtoField(uint64_t field_number, Value value)
      : field_number_(field_number), value_(value) {}

  uint64_t field_number() const { return field_number_; }
  const Value& value() const { return value_; }

  // An upper bound on the bytes the field takes when encoded.
  uint64_t MaxEncodedSize() const;

 private:
  uint64_t field_number_;
  Value value_;
};

// Writes the whole field into *buf and advances it, or marks *buf full and returns false when
// it does not fit.
bool EncodeStructuredProtoField(const StructuredProtoField& field, std::span<char>* buf);

}  // namespace log_internal
}  // namespace KVTx_corex
