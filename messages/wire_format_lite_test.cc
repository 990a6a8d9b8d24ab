/*
 * Checks the wire-format helpers against hand-computed byte strings and sizes: size functions,
 * field writers, field skipping, UTF-8 checks and type tables. Expected values come from the
 * encoding rules themselves, or from the single-value varint size function, which the first test
 * pins to bit lengths before later tests sum it. Writers run either straight into an array, where
 * the returned end pointer gives the length, or through a coded stream over a string, which must
 * be destroyed before the string is read. Bytes are compared as hex text so that a failure shows
 * readable output.
 */
#include "corelib/strings/cord.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/repeated_field.h"
#include "messages/test_messages_for_test.h"
#include "messages/wire_format_lite.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_proto2::RepeatedField;
using KVTx_proto2::internal::CachedSize;
using KVTx_proto2::internal::CodedOutputStreamFieldSkipper;
using KVTx_proto2::internal::WireFormatLite;
using KVTx_proto2::io::ArrayInputStream;
using KVTx_proto2::io::CodedInputStream;
using KVTx_proto2::io::CodedOutputStream;
using KVTx_proto2::io::EpsCopyOutputStream;
using KVTx_proto2::io::StringOutputStream;

// T has to be named at the call, as in Values<int32_t>({-1}), and an empty list gives an empty
// field. Elements go in one at a time with no reservation, so order and duplicates are kept.
template <typename T>
RepeatedField<T> Values(std::initializer_list<T> values) {
  RepeatedField<T> field;
  for (const T v : values) field.Add(v);
  return field;
}

// What `write` puts on a coded stream.
std::string Written(const std::function<void(CodedOutputStream*)>& write) {
  std::string out;
  {
    // The coded stream is declared last and so destroyed first, while the string stream still
    // exists. Its destructor hands back the unused part of the buffer it borrowed; read before
    // that, the string could hold extra or missing bytes.
    StringOutputStream stream(&out);
    CodedOutputStream coded(&stream);
    write(&coded);
  }
  return out;
}

TEST_CASE("varint sizes follow the bit length") {
  for (int bits = 0; bits <= 64; ++bits) {
    CAPTURE(bits);
    // The smallest value with this bit length: 8 bits gives 128, and 64 bits gives 2^63. Zero is
    // handled apart because a shift by -1 is undefined.
    const uint64_t value = bits == 0 ? 0 : uint64_t{1} << (bits - 1);
    // Each varint byte carries seven bits, so this is bits / 7 rounded up: 7 bits give 1, 8 give
    // 2, 64 give 10. Zero still takes one byte, where the formula would give 0.
    const int expected = bits == 0 ? 1 : (bits + 6) / 7;
    CHECK(EpsCopyOutputStream::VarintSize64(value) == expected);
    if (bits <= 32)
      CHECK(EpsCopyOutputStream::VarintSize32(static_cast<uint32_t>(value)) == expected);
    // Setting all lower bits gives the largest value of the same length, such as 255 for 8 bits,
    // so both ends of each range are tested. Zero is left out because 0 - 1 wraps to all ones,
    // which takes ten bytes.
    if (bits > 0) CHECK(EpsCopyOutputStream::VarintSize64(value | (value - 1)) == expected);
  }
}

TEST_CASE("sizes of repeated scalar fields") {
  // These sizes cover the values alone, without tags. A negative int32 or enum is sign-extended to
  // 64 bits and takes ten bytes, hence 10 + 1 for the enums -1 and 1, while zigzag maps -1 to 1
  // and needs one byte.
  CHECK(WireFormatLite::Int32Size(Values<int32_t>({-1})) == 10);
  CHECK(WireFormatLite::EnumSize(Values<int>({-1, 1})) == 11);
  CHECK(WireFormatLite::UInt32Size(Values<uint32_t>({0xFFFFFFFF})) == 5);
  CHECK(WireFormatLite::SInt32Size(Values<int32_t>({-1})) == 1);
  // Zigzag maps INT64_MIN to the largest uint64, the ten-byte worst case.
  CHECK(WireFormatLite::SInt64Size(Values<int64_t>({INT64_MIN})) == 10);
  CHECK(WireFormatLite::Int64Size(Values<int64_t>({127, 128})) == 3);
  CHECK(WireFormatLite::UInt64Size(Values<uint64_t>({})) == 0);

  CachedSize cached;
  // The result is tag, length prefix and payload: 1 + 1 + (1 + 2) = 5. The cache receives the
  // payload size alone, 3, which is the number a writer needs for the length prefix.
  CHECK(WireFormatLite::Int32SizeWithPackedTagSize(Values<int32_t>({1, 300}), 1, cached) == 5);
  CHECK(cached.Get() == 3);
  // An empty packed field is not written at all, so neither tag nor length counts. The cache must
  // still be overwritten with 0, or the 3 from the previous call would remain.
  CHECK(WireFormatLite::Int32SizeWithPackedTagSize(Values<int32_t>({}), 1, cached) == 0);
  CHECK(cached.Get() == 0);
  // Zigzag turns -1 and 1 into 1 and 2, one byte each: a two-byte tag, one length byte and two
  // payload bytes make 5.
  CHECK(WireFormatLite::SInt64SizeWithPackedTagSize(Values<int64_t>({-1, 1}), 2, cached) == 5);
  CHECK(cached.Get() == 2);
  const uint32_t run[] = {1, 300};
  CHECK(WireFormatLite::UInt32SizeWithPackedTagSize(run, 2, 1, cached) == 5);
  CHECK(cached.Get() == 3);
  CHECK(WireFormatLite::UInt32SizeWithPackedTagSize(run, 0, 1, cached) == 0);
  CHECK(cached.Get() == 0);
}

TEST_CASE("sizes of repeated 32-bit fields agree with element sizes at every count") {
  // Values at and around every size threshold, in fields of 0 to 39 elements: every split
  // between the four-at-a-time part of the sum and the rest, with spare storage after the
  // values and with as little as the field's growth allows (the last values then go through a
  // copy).
  const uint32_t edges[] = {0,          1,          127,        128,       16383,      16384,
                            2097151,    2097152,    268435455,  268435456, 0x7FFFFFFF, 0x80000000,
                            0xFFFFFFFF, 0xFFFFFFFE, 0x3FFFFFFF, 0xC0000000};
  // Values of one or two bytes only, alone and with one larger value among them, reach the
  // sixteen-at-a-time count and its check for larger values.
  const auto value_at = [&](int source, int i, int shift) -> uint32_t {
    // The offset moves each edge value to different positions, so it lands in different lanes of a
    // grouped sum as well as in the remainder.
    if (source == 0) return edges[(i + shift) % std::size(edges)];
    // Shifts 0, 5 and 10 place 2^31, 2^24 and 2^17 at index 0, 5 and 10, values of five, four and
    // three bytes. The larger value appears only when count exceeds shift.
    if (source == 2 && i == shift) return 0x80000000u >> (shift % 4 * 7);
    // The remainder keeps values below 2^14, the first that needs three bytes. With shift 0, i =
    // 14 gives 17318, which wraps to 934.
    return static_cast<uint32_t>(i * 1237 + shift) % 16384;
  };
  for (int count = 0; count < 40; ++count) {
    for (const bool exact : {false, true}) {
      for (const int source : {0, 1, 2})
        for (int shift = 0; shift < 16; shift += 5) {
          // Both fields are created anew for each combination, since storage kept from an earlier
          // one would defeat the choice made by exact.
          RepeatedField<uint32_t> unsigned_values;
          RepeatedField<int32_t> signed_values;
          if (exact) {
            unsigned_values.Reserve(count);
            signed_values.Reserve(count);
          }
          size_t unsigned_expected = 0;
          size_t zigzag_expected = 0;
          for (int i = 0; i < count; ++i) {
            const uint32_t v = value_at(source, i, shift);
            unsigned_values.Add(v);
            // The same 32 bits go into both fields, yet their sizes differ: 0xFFFFFFFF takes five
            // bytes unsigned, but as -1 it becomes zigzag 1 and takes one.
            signed_values.Add(static_cast<int32_t>(v));
            unsigned_expected += EpsCopyOutputStream::VarintSize32(v);
            zigzag_expected += EpsCopyOutputStream::VarintSize32(
                WireFormatLite::ZigZagEncode32(static_cast<int32_t>(v)));
          }
          CAPTURE(count);
          CAPTURE(exact);
          CAPTURE(shift);
          CAPTURE(source);
          CHECK(WireFormatLite::UInt32Size(unsigned_values) == unsigned_expected);
          CHECK(WireFormatLite::SInt32Size(signed_values) == zigzag_expected);
          // The pointer-and-count overloads must agree with the field overloads on the same
          // storage, including a count of 0.
          CHECK(WireFormatLite::UInt32Size(unsigned_values.data(), count) == unsigned_expected);
          CHECK(WireFormatLite::SInt32Size(signed_values.data(), count) == zigzag_expected);
        }
    }
  }
}

TEST_CASE("one-byte-tag writers and sub-message writers") {
  uint8_t buf[64];
  EpsCopyOutputStream out(buf, sizeof(buf), false);
  // Field 3 as a varint has tag 3 * 8 + 0 = 0x18. The template writers here use fields up to 15,
  // the last whose tag fits one byte. Every write in this test starts again at buf, so only the
  // bytes up to the returned end belong to it.
  uint8_t* end = WireFormatLite::WriteInt32ToArrayWithField<3>(&out, -2, buf);
  CHECK(Hex(std::string_view(reinterpret_cast<char*>(buf), end - buf)) ==
        "18 FE FF FF FF FF FF FF FF FF 01");
  end = WireFormatLite::WriteInt64ToArrayWithField<14>(&out, 300, buf);
  CHECK(Hex(std::string_view(reinterpret_cast<char*>(buf), end - buf)) == "70 AC 02");

  TestItem child;
  child.set_id(1);
  const int size = static_cast<int>(child.ByteSizeLong());
  // The caller supplies the size, which becomes the length byte 02. Field 20 has tag 20 * 8 + 2 =
  // 162, which needs two bytes, A2 01.
  end = WireFormatLite::InternalWriteMessage(20, child, size, buf, &out);
  CHECK(Hex(std::string_view(reinterpret_cast<char*>(buf), end - buf)) == "A2 01 02 08 01");
  // A group has no length: it is framed by start tag 2 * 8 + 3 = 0x13 and end tag 0x14.
  end = WireFormatLite::InternalWriteGroup(2, child, buf, &out);
  CHECK(Hex(std::string_view(reinterpret_cast<char*>(buf), end - buf)) == "13 08 01 14");
}

TEST_CASE("field writers on a coded stream") {
  TestItem child;
  child.set_count(2);
  // Called for its side effect: it caches the child's size, which the message writer uses for the
  // length prefix. Changing the child after this point would require calling it again.
  child.ByteSizeLong();
  // The length 600 is 4 * 128 + 88, so its prefix in the cord case is D8 04.
  const KVTx_corex::Cord cord(std::string(600, 'c'));
  struct Case {
    const char* name;
    std::function<void(CodedOutputStream*)> write;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"int32", [](CodedOutputStream* o) { WireFormatLite::WriteInt32(1, -1, o); },
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"enum", [](CodedOutputStream* o) { WireFormatLite::WriteEnum(7, 2, o); },
       Bytes({0x38, 0x02})},
      {"uint32", [](CodedOutputStream* o) { WireFormatLite::WriteUInt32(1, 300, o); },
       Bytes({0x08, 0xAC, 0x02})},
      {"sint32", [](CodedOutputStream* o) { WireFormatLite::WriteSInt32(2, -1, o); },
       Bytes({0x10, 0x01})},
      {"sint64", [](CodedOutputStream* o) { WireFormatLite::WriteSInt64(2, 1, o); },
       Bytes({0x10, 0x02})},
      {"fixed32", [](CodedOutputStream* o) { WireFormatLite::WriteFixed32(3, 1, o); },
       Bytes({0x1D, 0x01, 0x00, 0x00, 0x00})},
      {"sfixed64", [](CodedOutputStream* o) { WireFormatLite::WriteSFixed64(3, -1, o); },
       Bytes({0x19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"double", [](CodedOutputStream* o) { WireFormatLite::WriteDouble(4, 1.0, o); },
       Bytes({0x21, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"float", [](CodedOutputStream* o) { WireFormatLite::WriteFloat(4, -2.0f, o); },
       Bytes({0x25, 0, 0, 0, 0xC0})},
      {"bool", [](CodedOutputStream* o) { WireFormatLite::WriteBool(5, true, o); },
       Bytes({0x28, 0x01})},
      {"string", [](CodedOutputStream* o) { WireFormatLite::WriteString(6, std::string("ab"), o); },
       Bytes({0x32, 0x02, 'a', 'b'})},
      {"bytes aliased",
       [](CodedOutputStream* o) { WireFormatLite::WriteBytesMaybeAliased(6, std::string("x"), o); },
       Bytes({0x32, 0x01, 'x'})},
      {"cord", [&](CodedOutputStream* o) { WireFormatLite::WriteBytes(1, cord, o); },
       Bytes({0x0A, 0xD8, 0x04}) + std::string(600, 'c')},
      {"message", [&](CodedOutputStream* o) { WireFormatLite::WriteMessage(3, child, o); },
       Bytes({0x1A, 0x02, 0x10, 0x02})},
      {"group", [&](CodedOutputStream* o) { WireFormatLite::WriteGroup(3, child, o); },
       Bytes({0x1B, 0x10, 0x02, 0x1C})},
      {"fixed32 array",
       [](CodedOutputStream* o) {
         // The array writer puts out bare little-endian elements, with no tag and no length; a
         // packed field's header is up to the caller.
         const uint32_t values[] = {1, 2};
         WireFormatLite::WriteFixed32Array(values, 2, o);
       },
       Bytes({1, 0, 0, 0, 2, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(Hex(Written(c.write)) == Hex(c.bytes));
  }
}

TEST_CASE("skipping fields on a coded stream") {
  struct Case {
    std::string bytes;  // tag first
    bool ok;
    std::string copied;  // what the copying skipper writes
  };
  // Copying re-encodes varints instead of repeating their bytes, which is why 08 80 80 00 comes
  // out as 08 00. Groups are copied with everything nested in them, including the end tag.
  const Case cases[] = {
      {Bytes({0x08, 0x96, 0x01}), true, Bytes({0x08, 0x96, 0x01})},
      {Bytes({0x08, 0x80, 0x80, 0x00}), true, Bytes({0x08, 0x00})},  // over-long varint
      {Bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8}), true, Bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8})},
      {Bytes({0x0A, 0x02, 'h', 'i'}), true, Bytes({0x0A, 0x02, 'h', 'i'})},
      {Bytes({0x0B, 0x10, 0x01, 0x0C}), true, Bytes({0x0B, 0x10, 0x01, 0x0C})},
      {Bytes({0x0D, 1, 2, 3, 4}), true, Bytes({0x0D, 1, 2, 3, 4})},
      {Bytes({0x0B, 0x10, 0x01, 0x14}), false, ""},  // the group ends as field 2
      {Bytes({0x0B, 0x10, 0x01}), false, ""},        // the group never ends
      {Bytes({0x0A, 0x05, 'h'}), false, ""},         // payload cut short
      {Bytes({0x00}), false, ""},                    // field number 0
      {Bytes({0x0C}), false, ""},                    // an end-group tag
      {Bytes({0x0E}), false, ""},                    // wire type 6
      {Bytes({0x0F}), false, ""},                    // wire type 7
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.bytes));
    for (const bool copying : {false, true}) {
      CAPTURE(copying);
      // A block size of 1 makes the input hand over one byte at a time, so each multi-byte value
      // crosses a buffer boundary.
      ArrayInputStream input(c.bytes.data(), static_cast<int>(c.bytes.size()), 1);
      CodedInputStream coded(&input);
      const uint32_t tag = coded.ReadTag();
      std::string copied;
      bool ok;
      {
        // The inner scope ends both output streams before copied is compared, while ok and copied
        // outlive it.
        StringOutputStream out_stream(&copied);
        CodedOutputStream out(&out_stream);
        ok = copying ? WireFormatLite::SkipField(&coded, tag, &out)
                     : WireFormatLite::SkipField(&coded, tag);
      }
      CHECK(ok == c.ok);
      // After a failure the output may hold part of a field, so it is compared only on success.
      if (copying && c.ok) CHECK(Hex(copied) == Hex(c.copied));
      // A successful skip must consume the whole field, for a group up to and including its end
      // tag.
      if (!copying && c.ok) CHECK(coded.CurrentPosition() == static_cast<int>(c.bytes.size()));
    }
  }
  // The enclosing test body runs again for each subcase, so the table above is repeated with fresh
  // state.
  SUBCASE("a skipped message ends at a 0 tag or an end-group tag") {
    const std::string bytes = Bytes({0x08, 0x01, 0x0C, 0x10});
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(bytes.data()), 4);
    CHECK(WireFormatLite::SkipMessage(&coded));
    CHECK(coded.LastTagWas(0x0C));
    // The end-group tag is consumed but the 0x10 behind it is not, which leaves the position at 3.
    CHECK(coded.CurrentPosition() == 3);
  }
  SUBCASE("unknown enum values keep their number and sign") {
    const std::string copied = Written([](CodedOutputStream* o) {
      CodedOutputStreamFieldSkipper skipper(o);
      // The value is written as a sign-extended varint under tag 5 * 8 = 0x28, so -1 takes ten
      // bytes.
      skipper.SkipUnknownEnum(5, -1);
    });
    CHECK(Hex(copied) == "28 FF FF FF FF FF FF FF FF FF 01");
  }
  SUBCASE("bytes with a length") {
    // The first length matches its three bytes. The second promises five with only one left, so
    // that read must fail.
    const std::string bytes = Bytes({0x03, 'a', 'b', 'c', 0x05, 'x'});
    CodedInputStream coded(reinterpret_cast<const uint8_t*>(bytes.data()), 6);
    std::string value;
    CHECK(WireFormatLite::ReadBytes(&coded, &value));
    CHECK(value == "abc");
    CHECK_FALSE(WireFormatLite::ReadBytes(&coded, &value));
  }
}

TEST_CASE("UTF-8 checks of string fields") {
  // C3 opens a two-byte sequence and needs a byte from 80 to BF next; 28 is outside that range.
  const std::string bad = Bytes({0xC3, 0x28});
  const std::string good = "caf\xC3\xA9";
  CHECK(WireFormatLite::VerifyUtf8String(good.data(), 5, WireFormatLite::PARSE, "f"));
  CHECK_FALSE(WireFormatLite::VerifyUtf8String(bad.data(), 2, WireFormatLite::PARSE, "f"));
  CHECK(WireFormatLite::VerifyUtf8Cord(KVTx_corex::Cord(good), WireFormatLite::SERIALIZE, "f"));
  CHECK_FALSE(WireFormatLite::VerifyUtf8Cord(KVTx_corex::Cord(bad), WireFormatLite::PARSE, "f"));
  // A parse failure is reported silently; serialising invalid text is counted, in every build
  // without ending the process (in a child: the counters are listed when it exits).
  const kvt_testing::ChildResult parse = kvt_testing::RunInChild(
      [&] { WireFormatLite::VerifyUtf8String(bad.data(), 2, WireFormatLite::PARSE, "f"); });
  CHECK(parse.exited);
  CHECK(parse.err.empty());
  const kvt_testing::ChildResult serialize = kvt_testing::RunInChild([&] {
    // The count is taken as a difference, so anything counted before the child started does not
    // affect the result.
    const size_t before = KVTx_proto2::internal::InvalidUtf8SerializedCount();
    const bool string_ok =
        WireFormatLite::VerifyUtf8String(bad.data(), 2, WireFormatLite::SERIALIZE, "pkg.M.f");
    const bool cord_ok = WireFormatLite::VerifyUtf8Cord(KVTx_corex::Cord(bad),
                                                        WireFormatLite::SERIALIZE, "pkg.M.g");
    std::printf("%d %d %zu", string_ok, cord_ok,
                KVTx_proto2::internal::InvalidUtf8SerializedCount() - before);
    // Output to a pipe is normally held in a buffer, so it is pushed out here and does not depend
    // on how the child ends.
    std::fflush(stdout);
  });
  CHECK(serialize.exited);
  CHECK(serialize.exit_code == 0);
  // Both checks return false and each adds one to the count.
  CHECK(serialize.out == "0 0 2");
}

TEST_CASE("field types map to wire types and value categories") {
  CHECK(WireFormatLite::WireTypeForFieldType(WireFormatLite::TYPE_GROUP) ==
        WireFormatLite::WIRETYPE_START_GROUP);
  CHECK(WireFormatLite::WireTypeForFieldType(WireFormatLite::TYPE_SFIXED32) ==
        WireFormatLite::WIRETYPE_FIXED32);
  CHECK(WireFormatLite::FieldTypeToCppType(WireFormatLite::TYPE_BYTES) ==
        WireFormatLite::CPPTYPE_STRING);
  // Zigzag changes only the encoding on the wire; in memory the value is an ordinary int64.
  CHECK(WireFormatLite::FieldTypeToCppType(WireFormatLite::TYPE_SINT64) ==
        WireFormatLite::CPPTYPE_INT64);
  // Field types are numbered from 1, so slot 0 belongs to none and holds -1.
  CHECK(WireFormatLite::kWireTypeForFieldType[0] == -1);
}

}  // namespace
