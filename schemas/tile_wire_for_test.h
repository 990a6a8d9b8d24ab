#pragma once

// Wire bytes for the tile schemas' tests: varints and fields written out, a message's bytes, and a
// parse and write round trip through a class chosen by its default instance.

#include "messages/message_lite.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kvt_tile_wire_test {

inline std::string Varint(uint64_t value) {
  std::string out;
  do {
    out += static_cast<char>((value & 0x7F) | (value > 0x7F ? 0x80 : 0));
    value >>= 7;
  } while (value != 0);
  return out;
}

// Bytes as spaced upper-case hex ("1A 00"), for expectations that read like the wire.
inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// A length-delimited field, and a varint field.
inline std::string Field(uint32_t number, const std::string& payload) {
  return Varint(uint64_t{number} << 3 | 2) + Varint(payload.size()) + payload;
}
inline std::string VarintField(uint32_t number, uint64_t value) {
  return Varint(uint64_t{number} << 3) + Varint(value);
}

// The bytes of a message of type T that `fill` sets, written even when required fields are unset.
template <typename T>
std::string Write(void (*fill)(T&)) {
  T message;
  fill(message);
  return message.SerializePartialAsString();
}

// Parses `in` into a new message of the prototype's type; the bytes it writes back.
inline std::string RoundTrip(const KVTx_proto2::KVTx_MessageLite& prototype,
                             const std::string& in) {
  KVTx_proto2::KVTx_MessageLite* message = prototype.New(nullptr);
  const bool parsed = message->ParseFromString(in);
  std::string out = parsed ? message->SerializeAsString() : "parse failed";
  delete message;
  return out;
}

}  // namespace kvt_tile_wire_test
