// Parse throughput on real tiles beside the synthetic ones of messages/bench: every vector tile
// of zooms 0-8 of the local map-data service's sample map, and the street tiles it makes of the
// real cities of data/city-tiles/ (tools/mapserver/fetch_tiles.py fetches both into the build
// folder once), each parsed on its own by the engine classes, on a kept arena and into a fresh
// heap message, against memcpy of each tile's bytes on its own in the same run (into a
// destination at the tile's offset in a page, where memcpy runs at its full speed). The
// empty-message rows make and parse a tile with no bytes, as many times: the fixed cost of a
// tile.
//
// The floor of the z0-8 rows is the message count, not the bytes: their tiles are small (about 130
// bytes on average; open sea at the higher zooms is a water area and little else) and hold about
// seven messages each, some 15 bytes a message, which memcpy moves in an instruction or two. A
// parse pays for each message (made from its prototype, entered through its length, its fields
// dispatched, the sub-message handler's entry and exit: 250-500 instructions under callgrind) and
// for each tile's fixed work (the arena, the tile, the parse's entry and exit: the empty rows,
// several times the whole memcpy). Into fresh heap messages malloc and free add more than a
// quarter. Goals the message count allows: 1/80 of memcpy's throughput on a kept arena, 1/120 into
// fresh heap messages (docs/BENCHMARKS.md has the measured figures).
//
// The street tiles (195 tiles, 2.25 MB: about 11 kB and 560 messages each, some 20 bytes and three
// fields a message, 63% of their bytes in strings and bytes) are what a person looking at streets
// parses. They are held to a reader of their schema alone, timed in the same run: the parse on a
// kept arena within 1.1x its time, memcpy shown for information (plain_schema_reader.h, with the
// tables plain_schema_tables.py writes from the schema compiler's model: every tag, length and
// varint read with its bound checks, strings copied and packed runs decoded with the parser's run
// decoder onto a bump arena, a plain record of entries a message, nothing else; it must first give
// every tile's bytes back from its records).
// Under callgrind the reader takes 325 instructions a message (35.7 million a pass): 87 for the
// tags (the tag's varint, the field's lookup, its wire type), 74 for the records (entries, their
// growth, a record a sub-message), 61 to enter and leave a sub-message, 31 to switch on the field's
// kind, 17 each for varint values and lengths, 18 for string copies, 13 for the field loop, 6 for
// packed runs. The parse takes 351 (38.6 million), 77 of them to make its messages from their
// prototypes: its handlers read the fields for fewer than the reader's table walk.

#include "schemas/bench/plain_schema_reader.h"
#include "schemas/bench/street_tile_tables.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Tile = dive_raved_client::ClientVectorTile;

constexpr std::string_view kMagic = "KVTTILES";
// Far above what the sample map's tiles come to (a few hundred kilobytes at most): a record
// claiming more is a damaged fixture.
constexpr uint32_t kMaxTileBytes = 64 << 20;

struct Fixture {
  std::string bytes;
  std::vector<std::string_view> tiles;
  std::string error;
};

uint32_t LittleEndian32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// Reads the fixture: the magic, then records of zoom, x, y, size (little-endian 32-bit words)
// and the tile's bytes. Any damage is an error, never a read past the file.
Fixture ReadFixture(const char* path) {
  Fixture fixture;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fixture.error = std::string("cannot open ") + path;
    return fixture;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0);
  fixture.bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
  if (!in.read(fixture.bytes.data(), static_cast<std::streamsize>(fixture.bytes.size()))) {
    fixture.error = std::string("cannot read ") + path;
    return fixture;
  }
  const std::string_view all = fixture.bytes;
  if (all.substr(0, kMagic.size()) != kMagic) {
    fixture.error = std::string(path) + " is not a tile fixture";
    return fixture;
  }
  size_t pos = kMagic.size();
  while (pos < all.size()) {
    if (all.size() - pos < 16) {
      fixture.error = "a record's header is cut short at byte " + std::to_string(pos);
      return fixture;
    }
    const uint32_t zoom = LittleEndian32(all.data() + pos);
    const uint32_t size = LittleEndian32(all.data() + pos + 12);
    pos += 16;
    if (zoom > 30 || size > kMaxTileBytes || size > all.size() - pos) {
      fixture.error = "a record's header is damaged before byte " + std::to_string(pos);
      return fixture;
    }
    fixture.tiles.push_back(all.substr(pos, size));
    pos += size;
  }
  return fixture;
}

// Throughputs against memcpy's; a fresh-heap goal of 0 makes that row information only. The
// kept-arena goal holds for tiles with no reader of their schema; those with one are held to it.
struct Goals {
  double kept_arena;
  double fresh_heap;
};

using kvt::bench::PlainEntry;
using kvt::bench::PlainKind;
using kvt::bench::PlainMessageType;
using kvt::bench::PlainRecord;

void PutVarint(uint64_t v, std::string* out) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

void PutFixed(uint64_t bits, int width, std::string* out) {
  for (int i = 0; i < width; ++i) out->push_back(static_cast<char>(bits >> (8 * i)));
}

// Writes a record of types[type] back out, its entries in their order: the bytes it was read
// from, when the reader kept every field it read. Counts the records written in `records`.
void WriteRecord(const PlainRecord& record, const PlainMessageType* types, int type,
                 std::string* out, size_t* records) {
  ++*records;
  for (int i = 0; i < record.size; ++i) {
    const PlainEntry& entry = record.data[i];
    const kvt::bench::PlainField* const field = types[type].Find(entry.number);
    PutVarint(uint64_t{entry.number} << 3 | kvt::bench::PlainWireType(field->kind), out);
    std::string body;
    switch (field->kind) {
    case PlainKind::kVarint:
      PutVarint(entry.value, out);
      continue;
    case PlainKind::kFixed32:
      PutFixed(entry.value, 4, out);
      continue;
    case PlainKind::kFixed64:
      PutFixed(entry.value, 8, out);
      continue;
    case PlainKind::kBytes:
      body.assign(entry.bytes, entry.size);
      break;
    case PlainKind::kMessage:
      WriteRecord(*entry.message, types, field->type, &body, records);
      break;
    case PlainKind::kPackedVarint32:
      for (uint32_t v = 0; v < entry.size; ++v) PutVarint(entry.values32[v], &body);
      break;
    case PlainKind::kPackedSignedVarint32:
      for (uint32_t v = 0; v < entry.size; ++v) {
        PutVarint(static_cast<uint64_t>(static_cast<int32_t>(entry.values32[v])), &body);
      }
      break;
    case PlainKind::kPackedVarint64:
      for (uint32_t v = 0; v < entry.size; ++v) PutVarint(entry.values64[v], &body);
      break;
    case PlainKind::kPackedFixed32:
      body.assign(entry.fixed, 4 * size_t{entry.size});
      break;
    case PlainKind::kPackedFixed64:
      body.assign(entry.fixed, 8 * size_t{entry.size});
      break;
    case PlainKind::kNone:
      break;
    }
    PutVarint(body.size(), out);
    out->append(body);
  }
}

// Parses every tile of a fixture against memcpy of the same bytes; `name` names the rows. With
// `plain_types`, the tables of the tile's schema, also reads them with a reader of that schema
// alone, against memcpy and against the parse.
void CompareTileParses(const std::string& name, const char* path, Goals goals,
                       const PlainMessageType* plain_types) {
  const Fixture fixture = ReadFixture(path);
  INFO(fixture.error);
  REQUIRE(fixture.error.empty());
  REQUIRE(!fixture.tiles.empty());
  size_t largest = 0;
  size_t total = 0;
  for (std::string_view tile : fixture.tiles) {
    largest = std::max(largest, tile.size());
    total += tile.size();
  }
  // Every tile parses whole (nothing dropped that would serialise shorter): the rows time
  // real parses.
  {
    Tile tile;
    for (std::string_view bytes : fixture.tiles) {
      REQUIRE(tile.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
      REQUIRE(tile.ByteSizeLong() == bytes.size());
    }
  }

  using kvt::bench::Compare;
  using kvt::bench::DoNotOptimize;
  using kvt::bench::Goal;
  std::vector<char> copy(largest + kvt::bench::kPageBytes);
  // Each tile's bytes are copied on their own, as each is parsed on its own.
  const auto copy_all = [&] {
    for (std::string_view bytes : fixture.tiles) {
      char* const to = kvt::bench::AtSourcePageOffset(bytes.data(), copy.data());
      std::memcpy(to, bytes.data(), bytes.size());
      DoNotOptimize(to);
    }
  };
  // One kept block for all tiles: each tile's arena starts at its beginning again.
  std::vector<char> block(std::max<size_t>(32 << 20, 16 * largest));
  const auto kept_arena_all = [&] {
    for (std::string_view bytes : fixture.tiles) {
      KVTx_proto2::Arena arena(block.data(), block.size());
      auto* tile = static_cast<Tile*>(Tile::default_instance().New(&arena));
      DoNotOptimize(tile->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    }
  };
  const auto fresh_heap_all = [&] {
    for (std::string_view bytes : fixture.tiles) {
      auto tile = std::make_unique<Tile>();
      DoNotOptimize(tile->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    }
  };

  std::printf("%s: %zu tiles, %.2f MB, largest %.1f kB\n", name.c_str(), fixture.tiles.size(),
              static_cast<double>(total) / 1e6, static_cast<double>(largest) / 1e3);
  if (plain_types == nullptr) {
    // bench-goals: {name}=sample map tiles z0-8; {goals.kept_arena}=1/80
    Compare(name + " parse, kept arena", "memcpy", Goal::Faster(goals.kept_arena), kept_arena_all,
            copy_all);
  } else {
    // Tiles with a reader of their schema are held to that reader, measured in the same run;
    // memcpy is shown beside it.
    // bench-goals: {name}=city street tiles
    Compare(name + " parse, kept arena", "memcpy", Goal::Information(), kept_arena_all, copy_all);
    // The reader of the schema alone, on copies with the readable bytes it needs past their
    // ends. Each tile's records written back out must give its bytes again: then it read every
    // field the parse reads (whose check above shows it kept them all), or it would be no floor.
    std::vector<std::string> padded;
    for (std::string_view bytes : fixture.tiles) {
      padded.push_back(std::string(bytes) + std::string(48, '\0'));
    }
    kvt::bench::PlainSchemaReader reader(plain_types, block.data(), block.size());
    size_t records = 0;
    for (size_t i = 0; i < fixture.tiles.size(); ++i) {
      const PlainRecord* const record = reader.Read({padded[i].data(), fixture.tiles[i].size()});
      REQUIRE(record != nullptr);
      std::string written;
      WriteRecord(*record, plain_types, 0, &written, &records);
      REQUIRE(written == fixture.tiles[i]);
    }
    std::printf("%s: %zu messages\n", name.c_str(), records);
    const auto plain_reader_all = [&] {
      for (size_t i = 0; i < padded.size(); ++i) {
        DoNotOptimize(reader.Read({padded[i].data(), fixture.tiles[i].size()}));
      }
    };
    // bench-goals: {name}=city street tiles
    Compare(name + " read by a reader of their schema alone", "memcpy", Goal::Information(),
            plain_reader_all, copy_all);
    // bench-goals: {name}=city street tiles
    Compare(name + " parse, kept arena", "a reader of their schema alone", Goal::Within(1.1),
            kept_arena_all, plain_reader_all);
  }
  if (goals.fresh_heap > 0) {
    // bench-goals: {name}=sample map tiles z0-8; {goals.fresh_heap}=1/120
    Compare(name + " parse, fresh heap message", "memcpy", Goal::Faster(goals.fresh_heap),
            fresh_heap_all, copy_all);
  } else {
    // bench-goals: {name}=city street tiles
    Compare(name + " parse, fresh heap message", "memcpy", Goal::Information(), fresh_heap_all,
            copy_all);
  }
  const auto kept_arena_empty = [&] {
    for (size_t i = 0; i < fixture.tiles.size(); ++i) {
      KVTx_proto2::Arena arena(block.data(), block.size());
      auto* tile = static_cast<Tile*>(Tile::default_instance().New(&arena));
      DoNotOptimize(tile->ParseFromArray(nullptr, 0));
    }
  };
  const auto fresh_heap_empty = [&] {
    for (size_t i = 0; i < fixture.tiles.size(); ++i) {
      auto tile = std::make_unique<Tile>();
      DoNotOptimize(tile->ParseFromArray(nullptr, 0));
    }
  };
  // bench-goals: {name}=sample map tiles z0-8
  // bench-goals: {name}=city street tiles
  Compare(name + " empty message per tile, kept arena", "memcpy", Goal::Information(),
          kept_arena_empty, copy_all);
  // bench-goals: {name}=sample map tiles z0-8
  // bench-goals: {name}=city street tiles
  Compare(name + " empty message per tile, fresh heap", "memcpy", Goal::Information(),
          fresh_heap_empty, copy_all);
}

TEST_CASE("sample map tiles parse against memcpy") {
  CompareTileParses("sample map tiles z0-8", KVT_SAMPLE_MAP_TILES,
                    {.kept_arena = 1.0 / 80, .fresh_heap = 1.0 / 120}, nullptr);
}

TEST_CASE("city street tiles parse against memcpy") {
  CompareTileParses("city street tiles", KVT_CITY_MAP_TILES, {.kept_arena = 0, .fresh_heap = 0},
                    kvt::bench::street_tile_tables::kTypes);
}

}  // namespace
