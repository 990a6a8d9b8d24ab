#include "corelib/log/internal/proto.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex {
namespace log_internal {
namespace {

std::string Written(const std::string& storage, const std::span<char>& rest) {
  return storage.substr(0, storage.size() - rest.size());
}

TEST_CASE("fields that do not fit are not written and close the buffer") {
  std::string storage(4, '\0');
  std::span<char> buf(storage.data(), storage.size());
  CHECK(EncodeVarint(3, uint64_t{300}, &buf));  // tag 0x18, then 0xAC 0x02
  CHECK(Written(storage, buf) == std::string("\x18\xAC\x02", 3));
  CHECK_FALSE(EncodeVarint(3, uint64_t{300}, &buf));
  CHECK(buf.empty());

  std::string small(6, '\0');
  std::span<char> bytes(small.data(), small.size());
  CHECK_FALSE(EncodeString(1, "too long", &bytes));
  CHECK(bytes.empty());
}

TEST_CASE("truncating byte fields keep what fits after the header") {
  std::string storage(7, '\0');
  std::span<char> buf(storage.data(), storage.size());
  CHECK(EncodeStringTruncate(1, "abcdefgh", &buf));
  CHECK(Written(storage, buf) == std::string("\x0A\x05"
                                             "abcde",
                                             7));
  CHECK(buf.empty());
  std::span<char> none(storage.data(), 1);
  CHECK_FALSE(EncodeStringTruncate(1, "x", &none));
}

TEST_CASE("nested messages reserve a fixed-width length that readers accept") {
  std::string storage(300, '\0');
  std::span<char> buf(storage.data(), storage.size());
  const std::span<char> length = EncodeMessageStart(7, 200, &buf);
  REQUIRE(length.size() == 2);  // 200 needs two varint bytes
  CHECK(EncodeString(1, "hi", &buf));
  EncodeMessageLength(length, &buf);
  // 4 bytes of content written as the two-byte varint 0x84 0x00.
  CHECK(Written(storage, buf) == std::string("\x3A\x84\x00\x0A\x02hi", 7));

  std::span<const char> data(storage.data(), 7);
  ProtoField field;
  REQUIRE(field.DecodeFrom(&data));
  CHECK(field.tag() == 7);
  CHECK(field.type() == WireType::kLengthDelimited);
  std::span<const char> inner = field.bytes_value();
  REQUIRE(field.DecodeFrom(&inner));
  CHECK(field.string_value() == "hi");
  CHECK_FALSE(field.DecodeFrom(&data));
}

TEST_CASE("a length past the end is clamped to the bytes there are") {
  const std::string bytes("\x0A\x10"
                          "abc",
                          5);
  std::span<const char> data(bytes.data(), bytes.size());
  ProtoField field;
  REQUIRE(field.DecodeFrom(&data));
  CHECK(field.string_value() == "abc");
  CHECK(data.empty());
  // Fixed-width fields are little-endian.
  std::string storage(16, '\0');
  std::span<char> buf(storage.data(), storage.size());
  CHECK(Encode32Bit(2, 0x01020304u, &buf));
  CHECK(Written(storage, buf) == std::string("\x15\x04\x03\x02\x01", 5));
}

}  // namespace
}  // namespace log_internal
}  // namespace KVTx_corex
