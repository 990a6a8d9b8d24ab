/*
 * Builds the body of a DASH request and takes a reply apart, with all integers big-endian.
 * DashParts walks the reply with one shared position that GetBigEndian advances, and passes
 * compressed blocks to Inflate. Problems are reported through doctest assertions, so these
 * functions belong inside a running test case.
 */
#include "testing/mapserver_dash.h"

#include <doctest/doctest.h>
#include <zlib.h>

#include <cstdint>

namespace kvt_testing {
namespace {

// Writes the low `bytes` bytes of `value`, highest first: 24 in two bytes becomes 00 18. Higher
// bits are dropped silently.
void PutBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t GetBigEndian(const std::string& in, size_t& pos, int bytes) {
  // REQUIRE, not CHECK: a short reply has to end the test case before the loop reads past the end.
  REQUIRE(pos + bytes <= in.size());
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(in[pos++]);
  return value;
}

}  // namespace

// ASCII strings need no modified UTF-8 escapes.
std::string DashBody(const std::vector<std::pair<int, std::string>>& requests) {
  std::string body;
  PutBigEndian(body, 24, 2);
  PutBigEndian(body, 0, 8);
  for (const char* text : {"en", "ios:test", "1.0", "iOS-AppStore"}) {
    // Each string follows its two-byte length, so "en" is written as 00 02 65 6E.
    PutBigEndian(body, std::string(text).size(), 2);
    body += text;
  }
  for (const auto& [id, payload] : requests) {
    PutBigEndian(body, static_cast<uint64_t>(id), 2);
    PutBigEndian(body, payload.size(), 4);
    body += payload;
  }
  return body;
}

std::string Inflate(const std::string& data, int window_bits) {
  z_stream stream{};
  REQUIRE(inflateInit2(&stream, window_bits) == Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int result = Z_OK;
  // inflate returns Z_OK while it makes progress. Truncated input ends the loop with Z_BUF_ERROR,
  // so the CHECK below fails but the bytes decoded so far are still returned.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  CHECK(result == Z_STREAM_END);
  return out;
}

// The reply's parts for the expected request IDs, blocks inflated.
std::vector<std::string> DashParts(const std::string& reply, const std::vector<int>& ids) {
  size_t pos = 0;
  CHECK(GetBigEndian(reply, pos, 2) == 24);
  std::vector<std::string> parts;
  for (int id : ids) {
    CHECK(GetBigEndian(reply, pos, 2) == static_cast<uint64_t>(id));
    // The sign marks compression: FF FF FF F6 reads as -10, meaning 10 compressed bytes. Widening
    // to 64 bits before negating keeps the lowest 32-bit value from overflowing.
    const auto length = static_cast<int32_t>(GetBigEndian(reply, pos, 4));
    const size_t size = length < 0 ? static_cast<size_t>(-static_cast<int64_t>(length))
                                   : static_cast<size_t>(length);
    REQUIRE(pos + size <= reply.size());
    std::string block = reply.substr(pos, size);
    pos += size;
    // 47 is zlib's largest window, 15, plus 32, which makes it detect a zlib or gzip header by
    // itself.
    parts.push_back(length < 0 ? Inflate(block, 47) : block);
  }
  CHECK(pos == reply.size());
  return parts;
}

}  // namespace kvt_testing
