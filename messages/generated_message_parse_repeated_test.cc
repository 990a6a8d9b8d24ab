// Tests of repeated message fields through the parse handlers: runs read whole on every kind
// of input, runs that other fields interrupt or interleave, failing runs, nesting levels and
// reuse of cleared elements.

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

namespace generated_message_parse_repeated_test {

using namespace generated_message_parse_for_test;

// Holder.inners: a run of `n` small elements with values 1 to n (the last `missing` of them
// without their required value), each `pad` bytes longer by an unknown varint field.
std::string InnersRun(int n, int missing = 0, int pad = 0) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    std::string element;
    if (i <= n - missing) element += Bytes({0x08, i});
    for (int p = 0; p < pad; ++p) element += Bytes({0x78, 0x01});  // field 15, unknown
    out += Bytes({0x12, static_cast<int>(element.size())}) + element;
  }
  return out;
}

std::vector<int> InnerValues(const p2::Holder& m) {
  std::vector<int> out;
  for (const auto& inner : m.inners()) out.push_back(inner.value());
  return out;
}

TEST_CASE("a run of repeated messages holds exactly the elements read, on every kind of input") {
  struct Case {
    const char* name;
    int n;
    int arena_block;   // initial arena block; 0 for the heap
    int stream_block;  // input block size; 0 for flat input
    int pad;
  };
  const Case cases[] = {
      {"one element", 1, 4096, 0, 0},
      {"two", 2, 4096, 0, 0},
      {"ends inside a batch", 6, 4096, 0, 0},
      {"many batches", 100, 65536, 0, 0},
      {"the arena block runs out mid-run", 100, 512, 0, 0},
      {"elements across stream blocks", 60, 65536, 7, 3},
      {"one-byte stream blocks", 20, 65536, 1, 0},
      {"on the heap", 40, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The run, then another field, then a second run that appends to the first.
    const std::string input = InnersRun(c.n, 0, c.pad) + Bytes({0x0A, 0x00}) + InnersRun(3);
    std::vector<int> expected;
    for (int i = 1; i <= c.n; ++i) expected.push_back(i);
    for (int i = 1; i <= 3; ++i) expected.push_back(i);

    std::vector<char> block(static_cast<size_t>(c.arena_block));
    std::unique_ptr<Arena> arena;
    if (c.arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(arena.get()));
    if (c.stream_block == 0) {
      REQUIRE(m->ParseFromString(input));
    } else {
      KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                                               c.stream_block);
      REQUIRE(m->ParseFromZeroCopyStream(&stream));
    }
    CHECK(InnerValues(*m) == expected);
    CHECK(m->inners().ClearedCount() == 0);
    // A further element is a new one, after those read.
    m->mutable_inners()->Add()->set_value(99);
    CHECK(m->inners_size() == c.n + 4);
    CHECK(m->inners(c.n + 3).value() == 99);
    if (!arena) delete m;
  }
}

TEST_CASE("a run of repeated messages of a large type holds each element as it was read") {
  // Elements too large to be stamped from one image are copied one by one from the prototype
  // as the parser takes them.
  REQUIRE(sizeof(gen::Mixed) > 80);
  struct Case {
    const char* name;
    int n;
    int arena_block;  // initial arena block; 0 for the heap
  };
  const Case cases[] = {
      {"one element", 1, 8192},       {"ends inside a batch", 6, 8192},
      {"many batches", 150, 1 << 20}, {"the arena block runs out mid-run", 150, 1024},
      {"on the heap", 20, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    gen::Mixed source;
    source.set_id(-1);
    for (int i = 1; i <= c.n; ++i) {
      gen::Mixed* child = source.add_children();
      child->set_id(i);
      if (i % 3 == 0) child->set_second_fixed(static_cast<uint32_t>(i));
    }
    const std::string wire = source.SerializeAsString();
    std::vector<char> block(static_cast<size_t>(c.arena_block));
    std::unique_ptr<Arena> arena;
    if (c.arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
    auto* m = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(arena.get()));
    REQUIRE(m->ParseFromString(wire));
    REQUIRE(m->children_size() == c.n);
    for (int i = 1; i <= c.n; ++i) {
      const gen::Mixed& child = m->children(i - 1);
      CHECK(child.id() == i);
      CHECK(child.has_second_fixed() == (i % 3 == 0));
      CHECK(child.name() == "unnamed");
      CHECK(child.GetArena() == arena.get());
    }
    CHECK(m->SerializeAsString() == wire);
    m->add_children()->set_id(99);
    CHECK(m->children_size() == c.n + 1);
    CHECK(m->children(c.n).id() == 99);
    if (!arena) delete m;
  }
}

TEST_CASE("runs of a repeated message field that other fields interrupt keep filling one batch") {
  SUBCASE("a small type stamped from one image") {
    // Holder.inners in 40 runs of 1 to 7 elements, each followed by Holder.nested, as a tile
    // layer interleaves its values and features.
    std::string input;
    std::vector<int> expected;
    for (int r = 0; r < 40; ++r) {
      const int n = 1 + r % 7;
      input += InnersRun(n) + Bytes({0x0A, 0x00});
      for (int i = 1; i <= n; ++i) expected.push_back(i);
    }
    for (const int block : {1 << 16, 512}) {
      CAPTURE(block);
      std::vector<char> memory(static_cast<size_t>(block));
      Arena arena(memory.data(), memory.size());
      auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
      REQUIRE(m->ParseFromString(input));
      CHECK(InnerValues(*m) == expected);
      CHECK(m->inners().ClearedCount() == 0);
      if (block == 1 << 16) {
        // Elements of one batch lie side by side: the 160 elements start a new batch only when
        // one is full (batches of up to 32), not in every run.
        int batches = 1;
        for (int i = 1; i < m->inners_size(); ++i) {
          const char* const before = reinterpret_cast<const char*>(&m->inners(i - 1));
          if (reinterpret_cast<const char*>(&m->inners(i)) != before + sizeof(m->inners(i))) {
            ++batches;
          }
        }
        CHECK(batches <= 10);
      }
      m->mutable_inners()->Add()->set_value(99);
      CHECK(m->inners(m->inners_size() - 1).value() == 99);
    }
  }

  SUBCASE("nested runs of other fields in between, of a type made slot by slot") {
    // Mixed.children (too large for one image) in runs merged from separate messages, each
    // child with children of its own, whose runs take the kept batches' places in turn.
    gen::Mixed reference;
    std::string wire;
    for (int r = 0; r < 12; ++r) {
      gen::Mixed part;
      part.set_id(r);
      for (int c = 0; c <= r % 4; ++c) {
        gen::Mixed* child = part.add_children();
        child->set_id(100 * r + c);
        for (int g = 0; g < c; ++g) child->add_children()->set_id(g);
      }
      if (r % 3 == 0) part.mutable_choice_message()->set_id(7);
      if (r % 3 == 1) part.set_choice_int(r);
      wire += part.SerializeAsString();
      reference.MergeFrom(part);
    }
    for (const int block : {1 << 16, 512}) {
      CAPTURE(block);
      std::vector<char> memory(static_cast<size_t>(block));
      Arena arena(memory.data(), memory.size());
      auto* m = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
      REQUIRE(m->ParseFromString(wire));
      CHECK(m->SerializeAsString() == reference.SerializeAsString());
      CHECK(m->children().ClearedCount() == 0);
      for (const gen::Mixed& child : m->children()) CHECK(child.children().ClearedCount() == 0);
    }
  }
}

// Elements of Interleaved's repeated fields in a random order drawn from `fields`, each
// marked with its place in the input (Mixed's required id left out of the one at `unset`),
// and the message the accessors build from the same elements.
struct InterleavedInput {
  std::string wire;
  gen::Interleaved expected;
};

InterleavedInput MakeInterleaved(std::mt19937& rng, int elements, const std::vector<int>& fields,
                                 int unset = -1) {
  InterleavedInput in;
  for (int i = 0; i < elements; ++i) {
    const int field = fields[rng() % fields.size()];
    std::string body;
    switch (field) {
    case 2:
    case 16: {
      gen::Pair* const pair = field == 2 ? in.expected.add_pairs() : in.expected.add_far_pairs();
      pair->set_key(i);
      if (i % 3 != 0) pair->set_value(-i);
      body = pair->SerializeAsString();
      break;
    }
    case 3:
    case 17: {
      gen::Singular* const item =
          field == 3 ? in.expected.add_items() : in.expected.add_far_items();
      item->set_i32_1(i);
      if (i % 2 == 0) item->set_str_1(std::string(static_cast<size_t>(i % 7), 'k'));
      body = item->SerializeAsString();
      break;
    }
    case 4:
      body = "key" + std::to_string(i);
      in.expected.add_keys(body);
      break;
    case 5: {
      gen::Mixed* const item = in.expected.add_required_items();
      if (i != unset) item->set_id(i);
      if (i % 4 == 1) item->add_children()->set_id(-i);
      body = item->SerializePartialAsString();
      break;
    }
    default: {
      gen::Interleaved* const nested = in.expected.add_nested();
      nested->set_id(i);
      nested->add_pairs()->set_key(i);
      nested->add_far_pairs()->set_key(-i);
      nested->add_pairs()->set_key(i + 1);
      // The nested message's own elements interleave too.
      body = Bytes({0x08}) + Varint(static_cast<uint64_t>(i)) + Bytes({0x12}) +
             Varint(nested->pairs(0).ByteSizeLong()) + nested->pairs(0).SerializeAsString() +
             Bytes({0x82, 0x01}) + Varint(nested->far_pairs(0).ByteSizeLong()) +
             nested->far_pairs(0).SerializeAsString() + Bytes({0x12}) +
             Varint(nested->pairs(1).ByteSizeLong()) + nested->pairs(1).SerializeAsString();
      break;
    }
    }
    in.wire += Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(body.size()) + body;
  }
  return in;
}

TEST_CASE("elements of repeated message fields that interleave land in their own fields") {
  const Type* const type = TypeNamed("kvt.schematest.gen.Interleaved");
  REQUIRE(type != nullptr);
  struct Case {
    const char* name;
    std::vector<int> fields;
  };
  const Case cases[] = {
      {"two fields of a small type", {2, 16}},
      {"a small and a large type", {2, 3}},
      {"a large type and one with a required field", {3, 5}},
      {"a string field between", {2, 4, 3}},
      {"three fields", {2, 3, 6}},
      {"two-byte tags", {16, 17}},
      {"every field", {2, 3, 4, 5, 6, 16, 17}},
  };
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    CAPTURE(c.name);
    for (const int elements : {1, 2, 9, 80}) {
      CAPTURE(elements);
      const InterleavedInput in = MakeInterleaved(rng, elements, c.fields);
      const std::string expected = in.expected.SerializeAsString();
      // Flat and in stream blocks; on the heap, and on arenas whose first block holds all or
      // runs out mid-run.
      for (const int stream_block : {0, 7, 1}) {
        CAPTURE(stream_block);
        for (const int arena_block : {0, 1 << 16, 512}) {
          CAPTURE(arena_block);
          for (const bool mini : {false, true}) {
            CAPTURE(mini);
            std::vector<char> block(static_cast<size_t>(arena_block));
            std::unique_ptr<Arena> arena;
            if (arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
            KVTx_MessageLite* const msg = type->prototype->New(arena.get());
            const TcParseTableBase* const table = mini ? type->mini : type->fast;
            const bool ok = stream_block == 0 ? ParseWithTable(msg, in.wire, table)
                                              : ParseWithTable(msg, in.wire, stream_block, table);
            CHECK(ok);
            CHECK(msg->SerializeAsString() == expected);
            const auto* const got = static_cast<const gen::Interleaved*>(msg);
            CHECK(got->pairs().ClearedCount() == 0);
            CHECK(got->items().ClearedCount() == 0);
            if (arena == nullptr) delete msg;
          }
        }
      }
    }
  }

  SUBCASE("a missing required field, a failure and a cut in mid-run") {
    const std::vector<int> fields = {2, 3, 5, 6, 16};
    for (int round = 0; round < 200; ++round) {
      CAPTURE(round);
      InterleavedInput in = MakeInterleaved(rng, 12, fields, round % 12);
      switch (round % 3) {
      case 0:
        break;  // the unset required id alone
      case 1:
        // An element whose length runs past the input's end.
        in.wire += Bytes({0x12, 0x40, 0x08, 0x01});
        break;
      default:
        in.wire.resize(rng() % in.wire.size());
        break;
      }
      for (const bool on_arena : {false, true}) {
        CAPTURE(on_arena);
        Arena fast_arena, mini_arena;
        const Outcome fast =
            ParseAndSerialise(*type, in.wire, false, on_arena ? &fast_arena : nullptr);
        const Outcome mini =
            ParseAndSerialise(*type, in.wire, true, on_arena ? &mini_arena : nullptr);
        CHECK(fast == mini);
        if (round % 3 == 1) CHECK_FALSE(fast.ok);
      }
      // The required id checked at the end, as a parse entry does.
      if (round % 3 == 0) {
        gen::Interleaved m;
        CHECK(m.ParseFromString(in.wire) == in.expected.IsInitialized());
        CHECK(m.ParsePartialFromString(in.wire));
        CHECK(m.SerializePartialAsString() == in.expected.SerializePartialAsString());
      }
    }
  }
}

TEST_CASE("a run of repeated messages that fails keeps the elements made up to the failure") {
  alignas(8) static char buffer[8192];
  SUBCASE("an element longer than the input") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(5) + Bytes({0x12, 0x05, 0x08, 0x01})));
    CHECK(m->inners_size() == 6);
    CHECK(m->inners().ClearedCount() == 0);
  }
  SUBCASE("an element that ends on a 0 tag") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(2) + Bytes({0x12, 0x03, 0x08, 0x01, 0x00})));
    CHECK(m->inners_size() == 3);
    CHECK(m->inners().ClearedCount() == 0);
  }
  SUBCASE("an element without its required value parses only partially") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(9, 1)));
    REQUIRE(m->ParsePartialFromString(InnersRun(9, 1)));
    CHECK(m->inners_size() == 9);
    CHECK_FALSE(m->inners(8).has_value());
    CHECK(m->inners(7).value() == 8);
  }
}

TEST_CASE("repeated messages spend one nesting level each, as singular ones do") {
  auto nested = [](int depth) {
    std::string inner = Bytes({0x08, 0x01});
    for (int i = 0; i < depth; ++i) {
      std::string outer = Bytes({0x42});  // children
      for (uint32_t len = static_cast<uint32_t>(inner.size());; len >>= 7) {
        outer.push_back(static_cast<char>(len >= 0x80 ? (len & 0x7F) | 0x80 : len));
        if (len < 0x80) break;
      }
      // A sibling before each level: the level is spent once per run, not per element.
      inner = Bytes({0x42, 0x02, 0x08, 0x02}) + outer + inner;
    }
    return inner;
  };
  gen::Mixed m;
  CHECK(m.ParsePartialFromString(nested(100)));
  CHECK(m.children_size() == 2);
  CHECK_FALSE(m.ParsePartialFromString(nested(101)));
}

TEST_CASE("cleared repeated messages are reused in order before new ones are made") {
  gen::Mixed m;
  REQUIRE(m.ParseFromString(Bytes({0x08, 0x01, 0x42, 0x02, 0x08, 0x02, 0x42, 0x02, 0x08, 0x03})));
  const gen::Mixed* first = &m.children(0);
  const gen::Mixed* second = &m.children(1);
  m.Clear();
  REQUIRE(m.MergeFromString(Bytes({0x08, 0x01, 0x42, 0x02, 0x08, 0x07})));
  CHECK(&m.children(0) == first);
  CHECK(m.children(0).id() == 7);
  REQUIRE(m.MergePartialFromString(Bytes({0x42, 0x00})));
  CHECK(&m.children(1) == second);
  CHECK_FALSE(m.children(1).has_id());

  // Small elements on an arena, which runs otherwise make in batches: the cleared ones first,
  // then new ones.
  Arena arena;
  auto* h = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
  REQUIRE(h->ParseFromString(InnersRun(3)));
  const auto* kept = &h->inners(1);
  h->Clear();
  REQUIRE(h->ParseFromString(InnersRun(5)));
  CHECK(&h->inners(1) == kept);
  CHECK(InnerValues(*h) == std::vector<int>{1, 2, 3, 4, 5});
  CHECK(h->inners().ClearedCount() == 0);
}

}  // namespace generated_message_parse_repeated_test
