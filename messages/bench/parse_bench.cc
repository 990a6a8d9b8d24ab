// The table-driven parse loop against a plain decoding loop over the same bytes, and parsing
// from flat input against parsing from blocks of a stream.
//
// The plain loop reads tag and varint with bounds checks and stores the values by field number:
// the least work any parser of these bytes must do. The ratio shows what the table dispatch,
// has-bit accumulation and done tests cost on top.

#include "messages/bench/plain_varint.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/parse_context.h"
#include "messages/test_messages_for_test.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <string>

namespace {

// 4000 fields alternating between the int32 and the int64 field, values of 1 to 5 bytes.
std::string ManyVarintFields() {
  std::string bytes;
  uint64_t v = 1;
  for (int i = 0; i < 4000; ++i) {
    bytes.push_back(i % 2 == 0 ? 0x08 : 0x10);
    uint64_t u = v;
    while (u >= 0x80) {
      bytes.push_back(static_cast<char>(u | 0x80));
      u >>= 7;
    }
    bytes.push_back(static_cast<char>(u));
    v = v * 7 + 3;
    if (v > (uint64_t{1} << 34)) v = 1;
  }
  return bytes;
}

using kvt::bench::PlainVarint;

TEST_CASE("parse loop") {
  const std::string bytes = ManyVarintFields();
  kvt_test::TestItem item;

  BENCHMARK("reference: plain tag and varint loop") {
    int32_t id = 0;
    int64_t count = 0;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
      uint64_t tag;
      uint64_t value;
      p = PlainVarint(p, end, &tag);
      if (p == nullptr) break;
      p = PlainVarint(p, end, &value);
      if (p == nullptr) break;
      if (tag == 0x08) id = static_cast<int32_t>(value);
      if (tag == 0x10) count = static_cast<int64_t>(value);
    }
    return id + count;
  };

  BENCHMARK("table-driven parse, flat input") {
    item.ParseFromString(bytes);
    return item.count();
  };

  BENCHMARK("table-driven parse, 4 KiB stream blocks") {
    KVTx_proto2::io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()), 4096);
    item.ParseFromZeroCopyStream(&stream);
    return item.count();
  };

  BENCHMARK("table-driven parse, 64-byte stream blocks") {
    KVTx_proto2::io::ArrayInputStream stream(bytes.data(), static_cast<int>(bytes.size()), 64);
    item.ParseFromZeroCopyStream(&stream);
    return item.count();
  };
}

}  // namespace
