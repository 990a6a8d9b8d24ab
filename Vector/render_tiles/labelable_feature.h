#pragma once

// The label-side objects a render tile makes from its point-of-interest and line-label features
// for the labeler. Until label placement exists they only carry what a tile gives them, so that
// the tile's labelable list can be filled and inspected.
//
// Thread safety: made while the tile parses its features, read afterwards; immutable.

#include "sdk/features/feature_id.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>

class KVTLineLabel;
class KVTPointOfInterest;
class KVTStyleTableInternals;
class KVTTileType;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::vector {

class LabelSource;

// Orders indoor level ids by fingerprint, then cell id.
struct KVTIndoorIDLess {
  bool operator()(const KVTFeatureID& a, const KVTFeatureID& b) const {
    return a.fprint != b.fprint ? a.fprint < b.fprint : a.cellID < b.cellID;
  }
};
using IndoorLevelIDs = std::set<KVTFeatureID, KVTIndoorIDLess>;

class LabelableFeature {
 public:
  virtual ~LabelableFeature() = default;
  // The model feature a callout's label stands for, which a tap reports; null for labels of
  // tile points and lines, whose taps go through their own items.
  virtual std::shared_ptr<platform::foundation::Object> feature() const { return nullptr; }
};

// One polyline of a line label.
class LineLabelableFeature final : public LabelableFeature {
 public:
  LineLabelableFeature(std::shared_ptr<KVTLineLabel> line_label, int32_t tile_zoom,
                       std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                       const KVTTileType* tile_type,
                       std::shared_ptr<KVTStyleTableInternals> style_table, int32_t polyline_index,
                       int32_t tile_max_zoom)
      : line_label(std::move(line_label)), tile_zoom(tile_zoom),
        label_source(std::move(label_source)), indoor_level_ids(std::move(indoor_level_ids)),
        tile_type(tile_type), style_table(std::move(style_table)), polyline_index(polyline_index),
        tile_max_zoom(tile_max_zoom) {}

  const std::shared_ptr<KVTLineLabel> line_label;
  const int32_t tile_zoom;
  const std::shared_ptr<LabelSource> label_source;
  const IndoorLevelIDs indoor_level_ids;
  const KVTTileType* const tile_type;
  const std::shared_ptr<KVTStyleTableInternals> style_table;
  const int32_t polyline_index;
  const int32_t tile_max_zoom;
};

// A point of interest, with the four passes its label pieces draw in.
class POILabelableFeature final : public LabelableFeature {
 public:
  using PassIDs = std::array<uint64_t, 4>;

  POILabelableFeature(std::shared_ptr<KVTPointOfInterest> poi,
                      std::shared_ptr<LabelSource> label_source, IndoorLevelIDs indoor_level_ids,
                      const KVTTileType* tile_type,
                      std::shared_ptr<KVTStyleTableInternals> style_table, PassIDs pass_ids,
                      int32_t tile_max_zoom, uint64_t id_fingerprint)
      : poi(std::move(poi)), label_source(std::move(label_source)),
        indoor_level_ids(std::move(indoor_level_ids)), tile_type(tile_type),
        style_table(std::move(style_table)), pass_ids(pass_ids), tile_max_zoom(tile_max_zoom),
        id_fingerprint(id_fingerprint) {}

  const std::shared_ptr<KVTPointOfInterest> poi;
  const std::shared_ptr<LabelSource> label_source;
  const IndoorLevelIDs indoor_level_ids;
  const KVTTileType* const tile_type;
  const std::shared_ptr<KVTStyleTableInternals> style_table;
  const PassIDs pass_ids;
  const int32_t tile_max_zoom;
  const uint64_t id_fingerprint;
};

}  // namespace kvtcore::vector
