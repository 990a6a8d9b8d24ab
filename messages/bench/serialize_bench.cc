// Serialising through the output buffer: into one array, into a string, and through stream
// blocks of several sizes, against copying the same number of bytes with memcpy.

#include "corelib/strings/cord.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/test_messages_for_test.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST_CASE("serialisation") {
  // Known fields, a child, and unknown fields of every size up to 4 KiB.
  std::string bytes = kvt_test::Bytes({0x08, 0x96, 0x01, 0x10, 0xFF, 0x01, 0x1A, 0x02, 0x08, 0x05});
  for (int i = 0; i < 300; ++i) {
    bytes += kvt_test::Bytes({0x28, 0x80 | (i & 0x7F), 0x01});
    const int len = (i * 37) % 120;
    bytes += kvt_test::Bytes({0x3A, len}) + std::string(len, 'v');
  }
  kvt_test::TestItem item;
  REQUIRE(item.ParseFromString(bytes));
  const size_t size = item.ByteSizeLong();
  std::vector<char> out(size);
  std::vector<char> source(size, 's');

  BENCHMARK("reference: memcpy of the same size") {
    std::memcpy(out.data(), source.data(), size);
    return out[size / 2];
  };
  BENCHMARK("into one array") {
    item.SerializeToArray(out.data(), static_cast<int>(size));
    return out[size / 2];
  };
  BENCHMARK("into a string") {
    return item.SerializeAsString().size();
  };
  BENCHMARK("into a cord") {
    return item.SerializeAsCord().size();
  };
  for (const int block : {4096, 64, 8}) {
    BENCHMARK("through " + std::to_string(block) + "-byte stream blocks") {
      KVTx_proto2::io::ArrayOutputStream stream(out.data(), static_cast<int>(size), block);
      item.SerializeToZeroCopyStream(&stream);
      return out[size / 2];
    };
  }
}

}  // namespace
