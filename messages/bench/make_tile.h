#pragma once

// The bytes of the benchmarks' vector-tile-shaped message (tile.schema): about a megabyte of
// four layers, many small features with packed tags and geometry, keys and typed values. The
// same bytes every time. Needs the generated classes of tile.schema.

#include "messages/bench/tile.schema.h"

#include <cstdint>
#include <random>
#include <string>

namespace kvt::bench {

// `keys` key strings and `values` typed values (strings, integers, doubles, bools in turn).
inline void AddBenchValueTable(TileLayer* layer, int keys, int values, std::mt19937& rng) {
  for (int k = 0; k < keys; ++k) layer->add_keys("key_" + std::to_string(k));
  for (int v = 0; v < values; ++v) {
    auto* value = layer->add_values();
    switch (v % 4) {
    case 0:
      value->set_string_value("value " + std::to_string(rng() % 1000));
      break;
    case 1:
      value->set_int_value(rng() % 100000);
      break;
    case 2:
      value->set_double_value(rng() / 7.0);
      break;
    default:
      value->set_bool_value(true);
      break;
    }
  }
}

inline std::string MakeBenchTile() {
  std::mt19937 rng(42);
  Tile tile;
  for (int l = 0; l < 4; ++l) {
    auto* layer = tile.add_layers();
    layer->set_version(2);
    layer->set_name("layer_" + std::to_string(l));
    AddBenchValueTable(layer, 40, 150, rng);
    for (int f = 0; f < 6500; ++f) {
      auto* feature = layer->add_features();
      feature->set_id(static_cast<uint64_t>(l) * 100000 + f);
      feature->set_kind(static_cast<GeometryKind>(1 + f % 3));
      for (int t = 0; t < 6; ++t) feature->add_tags(rng() % 150);
      const int points = 4 + static_cast<int>(rng() % 24);
      for (int p = 0; p < points; ++p) feature->add_geometry(rng() % (p % 5 == 0 ? 16384 : 64));
    }
  }
  return tile.SerializeAsString();
}

}  // namespace kvt::bench
