#include "corelib/log/internal/structured_proto.h"

namespace KVTx_corex {
namespace log_internal {
namespace {

// A tag and a length (or a varint value) take at most ten bytes each.
constexpr uint64_t kMaxHeaderBytes = 20;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// The fixed-width kinds, by the type of their value.
bool EncodeFixed(uint64_t tag, uint64_t v, std::span<char>* buf) {
  return Encode64Bit(tag, v, buf);
}
bool EncodeFixed(uint64_t tag, int64_t v, std::span<char>* buf) {
  return Encode64Bit(tag, static_cast<uint64_t>(v), buf);
}
bool EncodeFixed(uint64_t tag, double v, std::span<char>* buf) {
  return EncodeDouble(tag, v, buf);
}
bool EncodeFixed(uint64_t tag, uint32_t v, std::span<char>* buf) {
  return Encode32Bit(tag, v, buf);
}
bool EncodeFixed(uint64_t tag, int32_t v, std::span<char>* buf) {
  return Encode32Bit(tag, static_cast<uint32_t>(v), buf);
}
bool EncodeFixed(uint64_t tag, float v, std::span<char>* buf) {
  return EncodeFloat(tag, v, buf);
}

}  // namespace

uint64_t StructuredProtoField::MaxEncodedSize() const {
  const Bytes* bytes = std::get_if<Bytes>(&value_);
  return kMaxHeaderBytes + (bytes != nullptr ? bytes->size() : 0);
}

bool EncodeStructuredProtoField(const StructuredProtoField& field, std::span<char>* buf) {
  const uint64_t tag = field.field_number();
  return std::visit(
      Overloaded{
          [&](const StructuredProtoField::Varint& v) {
            return std::visit([&](auto value) { return EncodeVarint(tag, value, buf); }, v);
          },
          [&](const StructuredProtoField::Bytes& v) { return EncodeBytes(tag, v, buf); },
          // I64 and I32.
          [&](const auto& fixed) {
            return std::visit([&](auto value) { return EncodeFixed(tag, value, buf); }, fixed);
          },
      },
      field.value());
}

}  // namespace log_internal
}  // namespace KVTx_corex
