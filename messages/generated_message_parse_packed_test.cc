// Tests of packed repeated fields through the parse handlers: packed and unpacked encodings
// mixed, varint runs of every length, first runs on an arena, writing into small blocks.

#include "messages/arena.h"
#include "messages/generated_message_parse_for_test.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/packed_varint_run.h"
#include "messages/parse_context.h"
#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/all_kinds3.schema.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace generated_message_parse_packed_test {

using namespace generated_message_parse_for_test;

TEST_CASE("packed and unpacked encodings of one repeated field mix in wire order") {
  // RepeatedUnpackedShort.i32 (2) and .pi32 (17), each fed both forms.
  const std::string input = Bytes({0x10, 0x01, 0x12, 0x02, 0x02, 0x03, 0x10, 0x04,  // i32
                                   0x88, 0x01, 0x05, 0x8A, 0x01, 0x01, 0x06});      // pi32
  for (const bool mini : {false, true}) {
    gen::RepeatedUnpackedShort m;
    REQUIRE(ParseWithTable(&m, input, mini ? &m._mini_table_.header : &m._table_.header));
    CHECK(std::vector<int32_t>(m.i32().begin(), m.i32().end()) == std::vector<int32_t>{1, 2, 3, 4});
    CHECK(std::vector<int32_t>(m.pi32().begin(), m.pi32().end()) == std::vector<int32_t>{5, 6});
  }
}

TEST_CASE("packed varint runs decode values of every length at every position") {
  // Lengths 1 to 10 in a shifting mix, so that values start and end at every offset of the
  // decoder's blocks, then long runs of short values.
  std::vector<int64_t> values;
  for (int i = 0; i < 90; ++i) {
    const int bits = (i * 7) % 64;  // 0 to 63 bits: 1 to 10 bytes
    values.push_back(static_cast<int64_t>((uint64_t{1} << bits) | static_cast<uint64_t>(i)));
  }
  for (int i = 0; i < 40; ++i) values.push_back(i % 100);
  // One- and two-byte values in an irregular mix, so that two-byte values straddle the
  // boundaries of the decoder's 8-byte steps at every offset.
  for (int i = 0; i < 200; ++i) values.push_back((i * 37) % 7 < 3 ? 128 + 13 * i : i % 128);
  values.push_back(-1);
  std::vector<int32_t> zigzag;
  for (int i = -40; i < 40; ++i) zigzag.push_back(i * (i % 3 == 0 ? 100000 : 1));
  std::string pi64, ps32;
  for (const int64_t v : values) pi64 += Varint(static_cast<uint64_t>(v));
  for (const int32_t v : zigzag) {
    ps32 += Varint(
        static_cast<uint32_t>((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)));
  }
  // The same bytes also as uint32 (truncated), sint64 (zig-zag) and bool runs.
  const std::string input = Bytes({0x1A}) + Varint(pi64.size()) + pi64 + Bytes({0x2A}) +
                            Varint(ps32.size()) + ps32 + Bytes({0x22}) + Varint(pi64.size()) +
                            pi64 + Bytes({0x32}) + Varint(pi64.size()) + pi64 + Bytes({0x0A}) +
                            Varint(pi64.size()) + pi64 + Bytes({0x18, 0x05});
  std::vector<uint32_t> as_u32;
  std::vector<int64_t> as_s64;
  std::vector<bool> as_bool;
  for (const int64_t v : values) {
    as_u32.push_back(static_cast<uint32_t>(v));
    as_s64.push_back(static_cast<int64_t>(static_cast<uint64_t>(v) >> 1) ^ -(v & 1));
    as_bool.push_back(v != 0);
  }
  // A varint of eleven bytes inside a run that the block decoder reads fails the parse on both
  // paths; the run's end byte alone may not make it look whole.
  const std::string bad =
      std::string(20, '\x01') + std::string(10, '\xFF') + "\x01" + std::string(20, '\x01');
  const Type* packed = TypeNamed("kvt.schematest.gen.RepeatedPackedShort");
  // The fast handlers decode in-buffer runs with the byte shuffle where the processor has it,
  // with AVX2 where it has that too; the SSSE3 steps and the portable loop must give the same
  // values and the same failures.
  namespace testing = KVTx_proto2::internal::packed_varint_testing;
  struct Restore {
    ~Restore() { testing::ReleaseDecoder(); }
  } restore;
  using KVTx_proto2::internal::RunDecoder;
  for (const RunDecoder decoder :
       {RunDecoder::kAvx2, RunDecoder::kShuffle, RunDecoder::kOneByOne}) {
    const int mode = static_cast<int>(decoder);
    CAPTURE(mode);
    testing::ForceDecoder(decoder);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      gen::RepeatedPackedShort m;
      REQUIRE(ParseWithTable(&m, input, mini ? &m._mini_table_.header : &m._table_.header));
      CHECK(std::vector<int64_t>(m.pi64().begin(), m.pi64().end()) == [&] {
        std::vector<int64_t> expected = values;
        expected.push_back(5);  // the unpacked element after the run
        return expected;
      }());
      CHECK(std::vector<int32_t>(m.ps32().begin(), m.ps32().end()) == zigzag);
      CHECK(std::vector<uint32_t>(m.pu32().begin(), m.pu32().end()) == as_u32);
      CHECK(std::vector<int64_t>(m.ps64().begin(), m.ps64().end()) == as_s64);
      CHECK(std::vector<bool>(m.pb().begin(), m.pb().end()) == as_bool);
      CHECK_FALSE(ParseAndSerialise(*packed, Bytes({0x1A}) + Varint(bad.size()) + bad, mini).ok);
    }
  }
}

TEST_CASE("a packed run on an arena keeps the room of its values and gives the rest back") {
  // pu32 (field 4): five one-byte values and a two-byte one, in a run of 7 bytes that reserves
  // room for 15; pi64 (3) then appends to its first run.
  const std::string input = Bytes({0x22, 0x07, 1, 2, 3, 4, 5, 0x80, 0x01,  //
                                   0x1A, 0x02, 7, 8, 0x1A, 0x01, 9});
  alignas(8) static char buffer[4096];
  Arena arena(buffer, sizeof(buffer));
  auto* m = gen::RepeatedPackedShort::default_instance().New(&arena);
  REQUIRE(m->ParseFromString(input));
  CHECK(std::vector<uint32_t>(m->pu32().begin(), m->pu32().end()) ==
        std::vector<uint32_t>{1, 2, 3, 4, 5, 128});
  CHECK(std::vector<int64_t>(m->pi64().begin(), m->pi64().end()) == std::vector<int64_t>{7, 8, 9});
  // Six 4-byte values after the 8-byte header: 32 bytes, no slack.
  CHECK(m->pu32().Capacity() == 6);
  // The second run grew the field into a new block, cut back to its three values as well.
  CHECK(m->pi64().Capacity() == 3);
  // What the arena hands out next follows the last block's values.
  const int64_t* last = m->pi64().data();
  CHECK(static_cast<char*>(arena.Allocate(8)) ==
        reinterpret_cast<const char*>(last) + 8 * m->pi64().Capacity());
  m->mutable_pu32()->Add(6);
  CHECK(m->pu32().size() == 7);
  CHECK(m->pu32().Get(6) == 6);
}

TEST_CASE("a field's first packed run on an arena keeps the same values on every path") {
  // pu32 (field 4) as the first run of its field, then a ps32 run (field 5). Each case runs
  // through every decoder, from one buffer and from a stream of 7-byte blocks, on an arena with
  // a large first block and on one whose 256-byte first block has no room for the longer runs.
  struct Case {
    std::string name;
    std::string payload;
    bool ok;
    std::vector<uint32_t> kept;
  };
  std::vector<Case> cases;
  const auto run = [](const std::vector<uint32_t>& values) {
    std::string out;
    for (const uint32_t v : values) out += Varint(v);
    return out;
  };
  const auto add = [&](const char* name, const std::vector<uint32_t>& values) {
    cases.push_back({name, run(values), true, values});
  };
  add("one step", {1, 2, 3, 127});
  std::vector<uint32_t> mixed;
  for (uint32_t i = 0; i < 23; ++i) mixed.push_back(i * 131 % 300);
  add("full steps and a masked last one", mixed);
  std::vector<uint32_t> long_run;
  for (uint32_t i = 0; i < 200; ++i) long_run.push_back(i % 128);
  add("two-byte length", long_run);
  add("long varints", {5, 1u << 20, 6, 0xFFFFFFFFu, 7, 8, 9, 10, 11, 12});
  // Runs of up to 32 bytes take four 8-byte steps whatever their length; these lengths sit
  // around the steps' bounds and the loop's beyond, with two-byte values across the bounds.
  for (const int bytes : {8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 41}) {
    std::vector<uint32_t> values;
    for (int used = 0, i = 0; used < bytes; ++i) {
      const bool two_bytes = i % 3 == 1 && used + 2 <= bytes;
      values.push_back(two_bytes ? 200 + i : i);
      used += two_bytes ? 2 : 1;
    }
    cases.push_back({"a run of " + std::to_string(bytes) + " bytes", run(values), true, values});
  }
  std::vector<uint32_t> late_long(17, 1);
  late_long.insert(late_long.end(), {1u << 20, 5});
  add("a long varint in the third step", late_long);
  std::vector<uint32_t> across_steps(22, 2);
  across_steps.insert(across_steps.end(), {0xFFFFFFFFu, 6, 7});
  add("a long varint across the third and fourth steps", across_steps);
  const std::string eleven_bytes = std::string(10, '\xFF') + "\x01";
  const std::vector<uint32_t> twenty(20, 3);
  cases.push_back(
      {"malformed in the third and fourth steps", run(twenty) + eleven_bytes, false, twenty});
  cases.push_back({"malformed after values", run({1, 2}) + eleven_bytes + run({3}), false, {1, 2}});
  cases.push_back({"malformed at the start", eleven_bytes + run({3}), false, {}});
  cases.push_back({"last byte continues", run({1, 2}) + "\x80", false, {}});
  const std::string ps32 = Bytes({0x2A, 0x03, 0x01, 0x02, 0x7F});  // -1, 1, -64

  namespace testing = KVTx_proto2::internal::packed_varint_testing;
  struct Restore {
    ~Restore() { testing::ReleaseDecoder(); }
  } restore;
  using KVTx_proto2::internal::RunDecoder;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string input = Bytes({0x22}) + Varint(c.payload.size()) + c.payload + ps32;
    for (const RunDecoder decoder :
         {RunDecoder::kAvx2, RunDecoder::kShuffle, RunDecoder::kOneByOne}) {
      testing::ForceDecoder(decoder);
      for (const bool large_block : {true, false}) {
        for (const bool stream : {false, true}) {
          CAPTURE(static_cast<int>(decoder));
          CAPTURE(large_block);
          CAPTURE(stream);
          alignas(8) static char buffer[1 << 16];
          std::optional<Arena> arena;
          if (large_block) {
            arena.emplace(buffer, sizeof(buffer));
          } else {
            arena.emplace();
          }
          auto* m = gen::RepeatedPackedShort::default_instance().New(&*arena);
          bool ok;
          if (stream) {
            KVTx_proto2::io::ArrayInputStream in(input.data(), static_cast<int>(input.size()), 7);
            ok = m->ParseFromZeroCopyStream(&in);
          } else {
            ok = m->ParseFromString(input);
          }
          CHECK(ok == c.ok);
          if (!c.ok && c.name == "last byte continues") continue;
          CHECK(std::vector<uint32_t>(m->pu32().begin(), m->pu32().end()) == c.kept);
          if (!c.ok) continue;
          CHECK(std::vector<int32_t>(m->ps32().begin(), m->ps32().end()) ==
                std::vector<int32_t>{-1, 1, -64});
          if (!stream) {
            // Each run's block ends where the values end, and the next allocation starts there.
            const int32_t* last = m->ps32().data();
            CHECK(static_cast<char*>(arena->Allocate(8)) ==
                  reinterpret_cast<const char*>(last + m->ps32().Capacity()));
          }
        }
      }
    }
  }
}

TEST_CASE("packed fields are written the same into small stream blocks as into one buffer") {
  gen::RepeatedPackedShort m;
  for (int i = 0; i < 300; ++i) {
    m.add_pu32(static_cast<uint32_t>(i) * 40503u);
    m.add_ps32(i % 2 == 0 ? -i : i * 1000);
    m.add_pi64(-i);
  }
  const std::string whole = m.SerializeAsString();
  for (const int block : {1, 7, 64, 1000}) {
    CAPTURE(block);
    std::string out(whole.size(), '\0');
    {
      KVTx_proto2::io::ArrayOutputStream stream(out.data(), static_cast<int>(out.size()), block);
      KVTx_proto2::io::CodedOutputStream coded(&stream);
      REQUIRE(m.SerializeToCodedStream(&coded));
    }
    CHECK(out == whole);
  }
  gen::RepeatedPackedShort back;
  REQUIRE(back.ParseFromString(whole));
  CHECK(back.SerializeAsString() == whole);
}

}  // namespace generated_message_parse_packed_test
