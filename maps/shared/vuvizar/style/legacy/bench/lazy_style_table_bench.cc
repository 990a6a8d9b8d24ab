// Loading a style table: the lazy style table walking a 1 MB compact table held in a chunked
// cord (as a reply builds it, 4 KB at a time), against a bench-local walk over a flat copy of
// the same bytes (made once, outside the timing) that reads each tag and length and records
// each entry's offset and length in new lists by field, as the table does. Goal: at least half as fast.

#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "testing/bench_report.h"
#include "util/coding/varint.h"

#include <catch2/catch.hpp>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

void AppendVarint(std::string* out, uint64_t value) {
  char buffer[Varint::kMax64];
  out->append(buffer, Varint::KVTx_Encode64(buffer, value) - buffer);
}

void AppendEntry(std::string* out, int field, const std::string& payload) {
  AppendVarint(out, static_cast<uint64_t>(field) << 3 | 2);
  AppendVarint(out, payload.size());
  out->append(payload);
}

// About 1 MB in the proportions of a server table: compact styles with a few key zooms each,
// shared label, icon, area, line and stroke styles, and URL strings.
std::string MakeTable(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 9), size(12, 90), byte(0, 127);
  std::string table;
  uint64_t id = 1;
  while (table.size() < (1u << 20)) {
    std::string payload;
    const int field = std::array{1, 1, 2, 3, 3, 4, 8, 9, 9, 10}[kind(rng)];
    if (field == 1) {
      AppendVarint(&payload, 8);
      AppendVarint(&payload, id++);
    }
    const int length = size(rng);
    for (int i = 0; i < length; ++i) payload.push_back(static_cast<char>(byte(rng)));
    AppendEntry(&table, field, payload);
  }
  return table;
}

const char* ParseVarint(const char* p, uint64_t* out) {
  const auto first = static_cast<uint8_t>(*p);
  if (first < 0x80) {
    *out = first;
    return p + 1;
  }
  return Varint::Parse64Fallback(p, out);
}

}  // namespace

TEST_CASE("a lazy style table loads a 1 MB compact table from a chunked cord") {
  std::mt19937 rng(5);
  const std::string flat = MakeTable(rng);
  KVTx_corex::Cord cord;
  for (size_t i = 0; i < flat.size(); i += 4096) cord.Append(flat.substr(i, 4096));
  const auto compact = dive_raved::EpochResources_StyleTableFormat_CompactMultizoomStyleTable;

  struct Entry {
    uint32_t offset, length;
  };
  // Its lists are new on every call, as a table's are.
  auto walk_flat = [&] {
    std::array<std::vector<Entry>, 32> lists;
    const char* const begin = flat.data();
    const char* p = begin;
    const char* const end = p + flat.size();
    while (p < end) {
      uint64_t tag, length;
      p = ParseVarint(p, &tag);
      p = ParseVarint(p, &length);
      lists[(tag >> 3) & 31].push_back(
          {static_cast<uint32_t>(p - begin), static_cast<uint32_t>(length)});
      p += length;
    }
    kvt::bench::DoNotOptimize(lists);
    return lists;
  };
  const std::array<std::vector<Entry>, 32> lists = walk_flat();
  const vuvizar::style::LazyStyleTable check(cord, compact);
  REQUIRE(check.ParseAreaStyleAtIndex(static_cast<int>(lists[2].size()) - 1).status().code() !=
          KVTx_corex::StatusCode::kOutOfRange);
  REQUIRE(check.ParseAreaStyleAtIndex(static_cast<int>(lists[2].size())).status().code() ==
          KVTx_corex::StatusCode::kOutOfRange);

  kvt::bench::Compare(
      "maps_vuvizar_style: load a 1 MB compact style table from a chunked cord (LazyStyleTable)",
      "a bench-local tag and length walk over a flat copy, recording each entry",
      kvt::bench::Goal::Faster(0.5),
      [&] {
        const vuvizar::style::LazyStyleTable table(cord, compact);
        kvt::bench::DoNotOptimize(table);
      },
      [&] { walk_flat(); });
}
