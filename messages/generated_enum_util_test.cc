#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/test_messages_for_test.h"

#include <doctest/doctest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcFieldData;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::ValidateEnum;

TEST_CASE("closed enums are validated by run, bitmap and search tree") {
  struct Case {
    const char* name;
    std::vector<uint32_t> data;
    std::vector<int> valid;
    std::vector<int> invalid;
  };
  const Case cases[] = {
      {"0 to 5 and 7", {0 | 6u << 16, 32, 0b10}, {0, 1, 2, 3, 4, 5, 7}, {6, 8, -1, INT_MIN, 39}},
      {"scattered large values",
       {0 | 3u << 16, 9u << 16, 99997, 1000, 99999, 998, 1001, 99998, 2147483647, 900, 999},
       {0, 1, 2, 900, 998, 999, 1000, 1001, 99997, 99998, 99999, INT_MAX},
       {3, 899, 997, 1002, 99996, 100000, -1, INT_MAX - 1, INT_MIN}},
      {"a run starting at -1", {0xFFFF | 6u << 16, 0}, {-1, 0, 4}, {-2, 5, INT_MIN}},
      {"nothing", {0, 0}, {}, {0, 1, -1, INT_MAX, INT_MIN}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    for (const int v : c.valid) {
      CAPTURE(v);
      CHECK(ValidateEnum(v, c.data.data()));
    }
    for (const int v : c.invalid) {
      CAPTURE(v);
      CHECK_FALSE(ValidateEnum(v, c.data.data()));
    }
  }
  CHECK(KVTx_proto2::internal::ValidateEnumInlined(3, 1, 3));
  CHECK_FALSE(KVTx_proto2::internal::ValidateEnumInlined(0, 1, 3));
}

TEST_CASE("rejected enum values go to the unknown fields as signed 32-bit varints") {
  struct Case {
    std::string value;
    const char* unknown;
  };
  const Case cases[] = {
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "28 FF FF FF FF FF FF FF FF FF 01"},  // -1
      {Bytes({0xAC, 0x02}), "28 AC 02"},                                            // 300
      {Bytes({0xAC, 0x82, 0x80, 0x80, 0x10}), "28 AC 02"},  // 2^32 + 300: the low 32 bits
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.value));
    TestItem item;
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(c.value));
    ptr =
        TcParser::MpUnknownEnumFallback(&item, ptr, &ctx, TcFieldData(0x28), TestItem::table(), 0);
    CHECK(ptr != nullptr);
    CHECK(Hex(item.unknown_fields()) == c.unknown);
    CHECK(item.has_bits() == 0);
  }
  TestItem item;
  const std::string malformed = std::string(10, '\xFF') + std::string(10, '\x01');
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(malformed));
  CHECK(TcParser::MpUnknownEnumFallback(&item, ptr, &ctx, TcFieldData(0x28), TestItem::table(),
                                        0) == nullptr);
  CHECK(item.unknown_fields().empty());
}

}  // namespace
