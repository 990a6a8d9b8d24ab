/*
 * Tests enum validation data, the handling of rejected enum values during parsing, and the name
 * tables. Validation is first checked on hand-written arrays, so that it does not depend on the
 * generator, then on generated ones, where both the exact words and the accepted values are
 * compared. The name tests build small tables by hand in the shape generated code uses.
 */
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/test_messages_for_test.h"

#include <doctest/doctest.h>

#include <algorithm>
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
  // In the first case 39 is 33 past the run, just beyond the 32 bitmap bits, and the tree is
  // empty. In the second, 900 is found by going left from 99997 to 1000, 998 and then 900. In the
  // third, 0xFFFF is read as -1, so the run covers -1 to 4.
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
  // The value is cut to 32 bits and sign-extended to 64 when written back, which is why the five
  // bytes of the first case become ten. The leading 28 is the tag passed to the parser.
  const Case cases[] = {
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), "28 FF FF FF FF FF FF FF FF FF 01"},  // -1
      {Bytes({0xAC, 0x02}), "28 AC 02"},                                            // 300
      {Bytes({0xAC, 0x82, 0x80, 0x80, 0x10}), "28 AC 02"},  // 2^32 + 300: the low 32 bits
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.value));
    // A fresh item for each value, so unknown fields do not pile up between cases.
    TestItem item;
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(c.value));
    ptr =
        TcParser::MpUnknownEnumFallback(&item, ptr, &ctx, TcFieldData(0x28), TestItem::table(), 0);
    CHECK(ptr != nullptr);
    CHECK(Hex(item.unknown_fields()) == c.unknown);
    // A rejected value must not mark the field as present.
    CHECK(item.has_bits() == 0);
  }
  TestItem item;
  // Ten bytes with the continuation bit set exceed the longest varint. The bytes after them ensure
  // that the failure comes from the length and not from the end of the input.
  const std::string malformed = std::string(10, '\xFF') + std::string(10, '\x01');
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(malformed));
  CHECK(TcParser::MpUnknownEnumFallback(&item, ptr, &ctx, TcFieldData(0x28), TestItem::table(),
                                        0) == nullptr);
  CHECK(item.unknown_fields().empty());
}

}  // namespace

namespace enum_names {

using KVTx_proto2::internal::EnumEntry;
using KVTx_proto2::internal::ExplicitlyConstructed;

// The tables a generated enum ALPHA = 1, ALPHA2 = 2, BETA = 0 carries.
constexpr char kNames[] = "ALPHAALPHA2BETA";
// Sorted by name, a prefix before the longer name. The names share one buffer without separators,
// so only the stored lengths end them.
constexpr EnumEntry kEntries[] = {
    {{kNames + 0, 5}, 1},
    {{kNames + 5, 6}, 2},
    {{kNames + 11, 4}, 0},
};
// Entry indexes in value order: BETA (0), ALPHA (1), ALPHA2 (2).
constexpr int kByNumber[] = {2, 0, 1};
// Filled in the order of kByNumber, so the first string becomes "BETA".
ExplicitlyConstructed<std::string> kStrings[3];

// What a generated name function does.
const std::string& Example_Name(int value) {
  // The static's initialiser runs once, before the first lookup reads the strings.
  static const bool built =
      KVTx_proto2::internal::InitializeEnumStrings(kEntries, kByNumber, 3, kStrings);
  (void)built;
  return KVTx_proto2::internal::EnumNameFromTables(kEntries, kByNumber, 3, kStrings, value);
}

TEST_CASE("enum names parse only as declared and values map back to their names") {
  using KVTx_proto2::internal::LookUpEnumName;
  using KVTx_proto2::internal::LookUpEnumValue;
  struct NameCase {
    const char* name;
    bool found;
    int value;
  };
  // The misses cover a prefix, a near match between entries, an empty name before the first entry
  // and a name past the last one.
  const NameCase names[] = {{"ALPHA", true, 1}, {"ALPHA2", true, 2},  {"BETA", true, 0},
                            {"ALPH", false, 0}, {"ALPHA3", false, 0}, {"", false, 0},
                            {"GAMMA", false, 0}};
  for (const NameCase& c : names) {
    CAPTURE(c.name);
    // No declared value is -7, so finding it afterwards proves that a failed lookup wrote nothing.
    int value = -7;
    CHECK(LookUpEnumValue(kEntries, 3, c.name, &value) == c.found);
    CHECK(value == (c.found ? c.value : -7));
  }
  CHECK(LookUpEnumName(kEntries, kByNumber, 3, 0) == 0);
  // The result is a position in by-number order: value 2 is at position 2, though its entry index
  // is 1.
  CHECK(LookUpEnumName(kEntries, kByNumber, 3, 2) == 2);
  CHECK(LookUpEnumName(kEntries, kByNumber, 3, -1) == -1);
  CHECK(LookUpEnumName(kEntries, kByNumber, 3, 3) == -1);

  CHECK(Example_Name(1) == "ALPHA");
  CHECK(Example_Name(0) == "BETA");
  CHECK(&Example_Name(2) == &Example_Name(2));  // cached, returned by reference
  CHECK(Example_Name(9).empty());
}

TEST_CASE("an alias is reported under one name but parses under every name") {
  // A = 0, B = 2, C = 1, D = 0; 0 is reported as A.
  static constexpr char names[] = "ABCD";
  const EnumEntry entries[] = {
      {{names, 1}, 0}, {{names + 1, 1}, 2}, {{names + 2, 1}, 1}, {{names + 3, 1}, 0}};
  // Leaves out entry 3 (D), so value 0 has one position and one reported name. Hence the count is
  // 4 for names but 3 for numbers.
  const int by_number[] = {0, 2, 1};
  int value = -1;
  CHECK(KVTx_proto2::internal::LookUpEnumValue(entries, 4, "D", &value));
  CHECK(value == 0);
  CHECK(KVTx_proto2::internal::LookUpEnumName(entries, by_number, 3, 0) == 0);
  CHECK(KVTx_proto2::internal::LookUpEnumName(entries, by_number, 3, 1) == 1);
}

TEST_CASE("validation data chooses between bitmap words and sorted values") {
  using KVTx_proto2::internal::GenerateEnumData;
  struct Case {
    const char* name;
    std::vector<int> values;
    std::vector<uint32_t> data;
  };
  // For {0, 2, 3} the run is just 0 and offsets count from 1, so 2 and 3 set bits 1 and 2. For {0,
  // 1000, 2000, 3000} the first offset, 999, would need 32 bitmap words against one sorted value.
  const Case cases[] = {
      {"one run", {0, 1, 2, 3}, {4u << 16, 0}},
      {"a far value stays sorted", {0, 100}, {1u << 16, 1u << 16, 100}},
      {"near values take a bitmap", {0, 2, 3}, {1u << 16, 32, 0b110}},
      {"a value outside 16 bits comes first",
       {-40000, 0, 1},
       {2u << 16, 1u << 16, static_cast<uint32_t>(-40000)}},
      {"sorted values in tree order",
       {0, 1000, 2000, 3000},
       {1u << 16, 3u << 16, 2000, 1000, 3000}},
      {"nothing fits 16 bits", {70000}, {0, 1u << 16, 70000}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::vector<uint32_t> data = GenerateEnumData(c.values);
    CHECK(data == c.data);
    // Whatever the layout, exactly the given values validate.
    for (int v = -40001; v < 3001; ++v) {
      const bool declared = std::find(c.values.begin(), c.values.end(), v) != c.values.end();
      if (ValidateEnum(v, data.data()) != declared) {
        // One report per case is enough; the remaining cases still run.
        FAIL_CHECK("value " << v);
        break;
      }
    }
  }
}

TEST_CASE("generated validation data agrees with the declared set on random values") {
  std::vector<int> values;
  // A fixed seed with wrapping unsigned arithmetic gives the same values on every run.
  uint32_t x = 1;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    // After the shift the number fits in 24 bits, so the cast cannot turn negative and values fall
    // between -1000 and 3999.
    values.push_back(static_cast<int>(x >> 8) % 5000 - 1000);
  }
  std::sort(values.begin(), values.end());
  // The generator needs ascending values without repeats, and random values may collide.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const std::vector<uint32_t> data = KVTx_proto2::internal::GenerateEnumData(values);
  // Goes 100 beyond the possible values at both ends, so rejection outside the data is tested too.
  for (int v = -1100; v < 4100; ++v) {
    const bool declared = std::binary_search(values.begin(), values.end(), v);
    REQUIRE(ValidateEnum(v, data.data()) == declared);
  }
}

}  // namespace enum_names
