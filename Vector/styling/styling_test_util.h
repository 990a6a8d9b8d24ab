/*
 * Lets a test describe a tile in memory and hand it to code that reads a KVTUWFRenderTile. The
 * test fills the tile's public vectors and table pointer, and the overrides give them back
 * unchanged or filtered by type. Areas carry an id, a style and optional metadata but no geometry,
 * and their style names a table entry either by index or by id. The tile only points at its style
 * table, so the test must keep the table alive while the tile is in use.
 */
#pragma once

// Small render tiles and features for the tests of the client styler and the annotation
// applier: a tile is a list of features, annotations and a style table, nothing drawn.

#include "Vector/styling/KVTUWFRenderTile.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <memory>
#include <optional>
#include <vector>

namespace kvt_styling_test {

class TestRenderTile final : public KVTUWFRenderTile {
 public:
  // Scans the whole list, so the result keeps the order in which the test added the features. It
  // shares them rather than copying them, and a type without features gives an empty vector.
  std::vector<std::shared_ptr<KVTModelFeature>> getFeaturesForFeatureType(
      uint32_t type) const override {
    std::vector<std::shared_ptr<KVTModelFeature>> out;
    for (const auto& feature : features) {
      if (feature->type() == type) out.push_back(feature);
    }
    return out;
  }
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const override {
    return tile_annotations;
  }
  const KVTStyleTableProtocol* styleTableProtocol() const override { return table; }

  std::vector<std::shared_ptr<KVTModelFeature>> features;
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> tile_annotations;
  // Not owned; a tile whose test sets no table reports null.
  const KVTStyleTableProtocol* table = nullptr;
};

// Only the metadata varies between tests; the other arguments are fixed at null or zero.
inline std::shared_ptr<const KVTRenderOpInfo> RenderOpInfo(
    std::optional<KVTMapsAPIMetadata> metadata) {
  return KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::move(metadata), 0, 0, 0,
                                                  0, nullptr);
}

inline std::shared_ptr<KVTArea> Area(uint64_t fprint, KVTModelFeatureStylePtr style,
                                     std::optional<KVTMapsAPIMetadata> metadata = std::nullopt) {
  // Both triangle lists and the edge list stay empty, since styling is tested without geometry.
  kvtcore::model::IndexedTriangleList2D triangles({}, {});
  std::vector<uint16_t> edges;
  return KVTArea::initWithRenderOpInfo(RenderOpInfo(std::move(metadata)),
                                       KVTFeatureIDMakeFromFprint(fprint), nullptr, triangles,
                                       edges, std::move(style), 0, nullptr);
}

inline KVTModelFeatureStylePtr StyleIndexed(int32_t index) {
  // The factory takes a pointer, so the index needs a named local whose address can be passed.
  const StyleIndex i{index};
  return KVTModelFeatureStyle::styleWithStyleIndex(&i);
}

inline KVTModelFeatureStylePtr StyleWithID(int64_t id) {
  const StyleID s{id};
  return KVTModelFeatureStyle::styleWithStyleID(&s);
}

}  // namespace kvt_styling_test
