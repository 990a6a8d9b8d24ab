#include "corelib/log/internal/structured_proto.h"

#include <type_traits>

namespace KVTx_corex {
namespace log_internal {
namespace {

// A tag and a length (or a varint value) take at most ten bytes each.
constexpr uint64_t kMaxHeaderBytes = 20;

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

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
          [&](const StructuredProtoField::I64& v) {
            return std::visit(
                [&](auto value) {
                  if constexpr (std::is_same_v<decltype(value), double>) {
                    return EncodeDouble(tag, value, buf);
                  } else {
                    return Encode64Bit(tag, static_cast<uint64_t>(value), buf);
                  }
                },
                v);
          },
          [&](const StructuredProtoField::I32& v) {
            return std::visit(
                [&](auto value) {
                  if constexpr (std::is_same_v<decltype(value), float>) {
                    return EncodeFloat(tag, value, buf);
                  } else {
                    return Encode32Bit(tag, static_cast<uint32_t>(value), buf);
                  }
                },
                v);
          },
          [&](const StructuredProtoField::Bytes& v) { return EncodeBytes(tag, v, buf); },
      },
      field.value());
}

}  // namespace log_internal
}  // namespace KVTx_corex
