// Tests of string fields through the parse handlers: long and short values on an arena, UTF-8
// checks in every storage, string pieces that view the input, and values whose length runs
// past the end of the input.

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

namespace generated_message_parse_strings_test {

using namespace generated_message_parse_for_test;

TEST_CASE("long values parsed on an arena copy, swap and change like any other string") {
  const std::string long_text(300, 't');
  const std::string long_bytes = std::string(200, '\x01') + std::string(1, '\0') + "tail";
  gen::Singular source;
  source.set_str_1(long_text);
  source.set_bytes_1(long_bytes);
  source.set_str_2("short");
  const std::string wire = source.SerializeAsString();
  for (const bool mini : {false, true}) {
    CAPTURE(mini);
    Arena arena;
    auto* on_arena = static_cast<gen::Singular*>(gen::Singular::default_instance().New(&arena));
    REQUIRE(ParseWithTable(on_arena, wire,
                           mini ? &gen::Singular::_mini_table_.header
                                : &gen::Singular::_table_.header));
    CHECK(on_arena->str_1() == long_text);
    CHECK(on_arena->bytes_1() == long_bytes);
    CHECK(on_arena->SerializeAsString() == wire);

    // A heap copy owns its own strings, which outlive the arena's.
    auto heap_copy = std::make_unique<gen::Singular>(*on_arena);
    // Swapping with a heap message copies across; each side keeps its own storage.
    gen::Singular on_heap;
    on_heap.set_str_1("heap value");
    on_heap.Swap(on_arena);
    CHECK(on_heap.str_1() == long_text);
    CHECK(on_heap.bytes_1() == long_bytes);
    CHECK(on_arena->str_1() == "heap value");
    on_heap.Swap(on_arena);
    CHECK(on_arena->str_1() == long_text);
    CHECK(on_heap.str_1() == "heap value");

    // Changed through the accessors: grown beyond the parsed bytes, and cleared and parsed
    // again.
    on_arena->mutable_str_1()->append(1000, 'm');
    CHECK(on_arena->str_1() == long_text + std::string(1000, 'm'));
    on_arena->set_bytes_1(long_bytes + long_bytes);
    CHECK(on_arena->bytes_1() == long_bytes + long_bytes);
    on_arena->Clear();
    CHECK(on_arena->str_1().empty());
    REQUIRE(ParseWithTable(on_arena, wire,
                           mini ? &gen::Singular::_mini_table_.header
                                : &gen::Singular::_table_.header));
    CHECK(on_arena->SerializeAsString() == wire);
    // A copy onto a second arena, and a merge into a heap message.
    {
      Arena other;
      auto* copy = static_cast<gen::Singular*>(gen::Singular::default_instance().New(&other));
      copy->MergeFrom(*on_arena);
      CHECK(copy->SerializeAsString() == wire);
    }
    gen::Singular merged;
    merged.MergeFrom(*on_arena);
    CHECK(merged.SerializeAsString() == wire);
    CHECK(heap_copy->SerializeAsString() == wire);
  }
}

TEST_CASE("strings that must be UTF-8 are checked in every storage; bytes fields are not") {
  const Type* implicit = TypeNamed("kvt.schematest.gen3.Implicit");
  const Type* stored = TypeNamed("kvt.schematest.gen3.Stored3");
  const Type* stored2 = TypeNamed("kvt.schematest.gen.Stored");
  struct Case {
    const char* what;
    const Type* type;
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"text, one-byte tag", implicit, Bytes({0x5A, 0x02, 0xC3, 0xA9}), true},
      {"text, invalid", implicit, Bytes({0x5A, 0x01, 0xC3}), false},
      {"text_2, two-byte tag, invalid", implicit, Bytes({0x9A, 0x01, 0x01, 0xFF}), false},
      {"repeated texts, second invalid", implicit, Bytes({0x7A, 0x01, 0x41, 0x7A, 0x01, 0x80}),
       false},
      {"oneof name, invalid", implicit, Bytes({0xC2, 0x01, 0x01, 0xFE}), false},
      {"data accepts any bytes", implicit, Bytes({0x62, 0x02, 0xFF, 0xFE}), true},
      {"inlined", stored, Bytes({0x0A, 0x02, 0xC3, 0xA9}), true},
      {"inlined, invalid", stored, Bytes({0x0A, 0x01, 0xC3}), false},
      {"inlined, two-byte tag, invalid", stored, Bytes({0x82, 0x01, 0x01, 0xFF}), false},
      {"cord", stored, Bytes({0x12, 0x02, 0xC3, 0xA9}), true},
      {"cord, invalid", stored, Bytes({0x12, 0x01, 0xFF}), false},
      {"cord, two-byte tag, invalid", stored, Bytes({0x8A, 0x01, 0x01, 0xFF}), false},
      {"repeated cords, second invalid", stored, Bytes({0x1A, 0x01, 0x41, 0x1A, 0x01, 0x80}),
       false},
      {"piece, invalid", stored, Bytes({0x22, 0x01, 0xC3}), false},
      {"repeated pieces, second invalid", stored, Bytes({0x2A, 0x01, 0x41, 0x2A, 0x01, 0x80}),
       false},
      {"oneof cord, invalid", stored, Bytes({0xAA, 0x01, 0x01, 0xFE}), false},
      {"oneof piece, invalid", stored, Bytes({0xB2, 0x01, 0x01, 0xFE}), false},
      {"bytes in a cord and a piece", stored2, Bytes({0x1A, 0x01, 0xFF, 0x32, 0x01, 0xFE}), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      // Each refusal is logged under the field's name; kept off the test's standard error.
      bool ok = false;
      kvt_testing::StandardErrorOf([&] { ok = ParseAndSerialise(*c.type, c.input, mini).ok; });
      CHECK(ok == c.ok);
    }
  }
}

TEST_CASE("string pieces view the caller's input only when the parse aliases it") {
  // Piece 6 well inside a longer input, then piece_2 (19) as the input's last bytes.
  const std::string input = Bytes({0x32, 0x05}) + "piece" + Bytes({0x0A, 0x20}) +
                            std::string(32, 'i') + Bytes({0x9A, 0x01, 0x04}) + "last";
  const auto inside = [&](std::string_view v) {
    return v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size();
  };
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    auto* const m =
        static_cast<gen::Stored*>(gen::Stored::default_instance().New(on_arena ? &arena : nullptr));
    REQUIRE(m->ParseFromStringWithAliasing(input));
    CHECK(m->piece() == "piece");
    CHECK(inside(m->piece()));
    CHECK(m->piece_2() == "last");
    CHECK(inside(m->piece_2()));
    REQUIRE(m->ParseFromString(input));
    CHECK(m->piece() == "piece");
    CHECK_FALSE(inside(m->piece()));
    CHECK(m->piece_2() == "last");
    CHECK_FALSE(inside(m->piece_2()));
    if (!on_arena) delete m;
  }
  // Input shorter than the slop is read from a copy: the view names the caller's bytes.
  const std::string small = Bytes({0x32, 0x02}) + "ab";
  gen::Stored m;
  REQUIRE(m.ParseFromStringWithAliasing(small));
  CHECK(m.piece() == "ab");
  CHECK(m.piece().data() == small.data() + 2);
}


TEST_CASE("a value whose length ends past the end of the input keeps no byte beyond it") {
  // Past the last buffer the parser's readable bytes are not input: they hold zeros or an
  // earlier block's bytes. A value of any storage that claims them must fail having taken
  // input bytes only: a prefix of what came, or nothing.
  std::string lead;
  for (int i = 0; i < 12; ++i) lead += Bytes({0x78, 0x45});  // unknown field 15: 69
  // The value's bytes: rising, so that a byte out of place breaks the prefix; each one is a
  // whole varint.
  const auto body = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(0x21 + i));
    return out;
  };
  const auto is_prefix = [](std::string_view got, std::string_view of) {
    return of.substr(0, got.size()) == got;
  };
  const auto all_prefixes = [&](const auto& values, const std::string& real) {
    for (const auto& v : values) {
      if (!is_prefix(v, real)) return false;
    }
    return true;
  };
  // 0: flat input; else stream blocks of that size.
  const auto parse = [](KVTx_MessageLite& m, const std::string& input, int block) {
    if (block == 0) return m.ParseFromString(input);
    KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()), block);
    return m.ParseFromZeroCopyStream(&stream);
  };
  // A field kept unparsed writes back the bytes it kept (before the unknown lead): a prefix of
  // the input's sub-message.
  const auto kept_bytes_are_input = [&](const p2::lazy::Holder& m, const std::string& input,
                                        const std::string& real) {
    const std::string written = m.SerializePartialAsString();
    if (written.size() < 2 || written[0] != 0x12) return written == lead;
    const std::string kept = written.substr(2, static_cast<uint8_t>(written[1]));
    return is_prefix(kept, input.substr(input.size() - real.size() - 2));
  };
  struct Kind {
    std::string name;
    // The field's tag, then any framing around a value that claims `claimed` bytes.
    std::string (*head)(int claimed);
    // Parses the input, which must fail, and tells whether every value holds input bytes only.
    std::function<bool(const std::string& input, int block, const std::string& real)> check;
  };
  const Kind kinds[] = {
      {"string", [](int c) { return Bytes({0x4A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         return all_prefixes(m.r_string(), real);
       }},
      {"bytes", [](int c) { return Bytes({0x52, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         return all_prefixes(m.r_bytes(), real);
       }},
      {"packed run", [](int c) { return Bytes({0x12, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         std::string got;
         for (const int32_t v : m.p_int32()) got.push_back(static_cast<char>(v));
         return is_prefix(got, real) && static_cast<size_t>(m.p_int32_size()) == got.size();
       }},
      {"sub-message", [](int c) { return Bytes({0x5A, c + 2, 0x7A, c}); },  // { f_bytes }
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         for (const p2::Scalars& s : m.r_message()) {
           if (s.has_f_bytes() && !is_prefix(s.f_bytes(), real)) return false;
         }
         return true;
       }},
      {"inlined bytes", [](int c) { return Bytes({0x0A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.inlined_bytes(), real);
       }},
      {"cord", [](int c) { return Bytes({0x1A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(std::string(m.cord_bytes()), real);
       }},
      {"string piece", [](int c) { return Bytes({0x32, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.piece(), real);
       }},
      {"compact string", [](int c) { return Bytes({0x1A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::lazy::Holder m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.compact(), real);
       }},
      {"kept sub-message", [](int c) { return Bytes({0x12, c + 2, 0x12, c}); },  // { text }
       [&](const std::string& input, int block, const std::string& real) {
         p2::lazy::Holder m;
         CHECK_FALSE(parse(m, input, block));
         return kept_bytes_are_input(m, input, real);
       }},
      {"kept sub-message on an arena", [](int c) { return Bytes({0x12, c + 2, 0x12, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         Arena arena;
         auto* m = static_cast<p2::lazy::Holder*>(p2::lazy::Holder::default_instance().New(&arena));
         CHECK_FALSE(parse(*m, input, block));
         return kept_bytes_are_input(*m, input, real);
       }},
  };
  for (const Kind& kind : kinds) {
    for (const int n : {3, 30}) {
      // The claimed length ends at the first, a middle and the last of the 16 bytes past the
      // input, and just beyond them.
      for (const int past : {1, 8, 16, 17}) {
        const std::string real = body(n);
        const std::string input = lead + kind.head(n + past) + real;
        for (const int block : {0, 7, 20, static_cast<int>(input.size())}) {
          CAPTURE(kind.name);
          CAPTURE(n);
          CAPTURE(past);
          CAPTURE(block);
          CHECK(kind.check(input, block, real));
        }
      }
    }
  }
}

TEST_CASE("short values parsed on an arena hold their bytes wherever they end") {
  // A short value is made in place only where every byte its making reads is input; at the end
  // of the input, or of a buffer, it takes the longer way. Both must give the same string, and
  // the value's own limit holds either way.
  const auto value_of = [](int size) {
    std::string value;
    for (int i = 0; i < size; ++i) value.push_back(static_cast<char>('a' + i));
    return value;
  };
  for (const int size : {0, 1, 7, 21, 22, 23}) {
    for (const int after : {0, 1, 11, 20}) {  // varint fields of two bytes after the value
      const std::string value = value_of(size);
      std::string input = Bytes({0x7A, size}) + value;
      for (int i = 0; i < after; ++i) input += Bytes({0x18, 0x05});  // f_int32 = 5
      for (const int block : {0, 5, static_cast<int>(input.size())}) {
        CAPTURE(size);
        CAPTURE(after);
        CAPTURE(block);
        Arena arena;
        auto* m = static_cast<p2::Scalars*>(p2::Scalars::default_instance().New(&arena));
        if (block == 0) {
          REQUIRE(m->ParseFromString(input));
        } else {
          KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                                                   block);
          REQUIRE(m->ParseFromZeroCopyStream(&stream));
        }
        CHECK(m->f_bytes() == value);
        CHECK(m->f_bytes().c_str()[size] == '\0');
        CHECK(m->f_int32() == (after == 0 ? -42 : 5));
        CHECK(arena.PeekCleanupListForTesting().empty());
      }
    }
  }
  // A value may not reach past the end of its message, though the input goes on.
  for (const int size : {3, 22}) {
    CAPTURE(size);
    const std::string value = value_of(size);
    const std::string input = Bytes({0x5A, size, 0x7A, size}) + value + std::string(30, '\x08');
    Arena arena;
    auto* m = static_cast<p2::Repeated*>(p2::Repeated::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(input));
  }
}

}  // namespace generated_message_parse_strings_test
