#pragma once

// The feature filters of the tile label provider. BlockBasedLabelableFeatureSelector matches
// what its block answers true for (nothing without a block). The shallow-zoom filter rejects
// labels of base or label-only tiles from a shallower zoom wherever tiles of the deepest zoom
// already cover the ground, so that a parent tile kept on screen while its children load does
// not repeat their labels. Both restrict nothing in the placement engine (empty restrictions).
//
// Thread safety: immutable after construction; shareable across threads.

#include "Vector/base/label_provider.h"
#include "model/geometry/rectangle2d.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class KVTRenderTile;
class KVTTileCoords;

namespace kvtcore::model {
class CollidableSet2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class BlockBasedLabelableFeatureSelector final : public LabelableFeatureSelector {
 public:
  using Block = std::function<bool(const std::shared_ptr<LabelableFeature>&)>;
  explicit BlockBasedLabelableFeatureSelector(Block block) : block_(std::move(block)) {}
  BlockBasedLabelableFeatureSelector(Block block, vuvizar::labeler::SelectedLabel selected)
      : block_(std::move(block)), selected_(std::move(selected)) {}

  bool Select(const std::shared_ptr<LabelableFeature>& feature) override {
    return block_ ? block_(feature) : false;
  }
  vuvizar::labeler::Restriction RestrictionProto() const override { return {}; }
  vuvizar::labeler::SelectedLabel SelectedLabelProto() const override { return selected_; }

 private:
  const Block block_;
  const vuvizar::labeler::SelectedLabel selected_;
};

class ShallowZoomLevelLabelableFeatureFilter final : public LabelableFeatureSelector {
 public:
  // The deepest zoom among the base or label-only tiles (at least 1) and the ground of those
  // tiles at that zoom.
  template <typename Tiles>
  static std::shared_ptr<ShallowZoomLevelLabelableFeatureFilter>
  CreateFromTiles(const Tiles& tiles) {
    Builder builder(tiles.size());
    for (const auto& tile : tiles) builder.Consider(*tile);
    return builder.Finish();
  }
  // `ground`: the coordinates of the deepest base or label-only tiles.
  ShallowZoomLevelLabelableFeatureFilter(int32_t deepest_zoom,
                                         std::vector<std::shared_ptr<const KVTTileCoords>> ground);
  ~ShallowZoomLevelLabelableFeatureFilter() override;

  // True (reject) for a feature of a base or label-only tile of another zoom whose center the
  // deepest tiles cover; features without a tile are never rejected.
  bool Select(const std::shared_ptr<LabelableFeature>& feature) override;
  vuvizar::labeler::Restriction RestrictionProto() const override { return {}; }
  vuvizar::labeler::SelectedLabel SelectedLabelProto() const override { return {}; }

  int32_t deepest_zoom() const { return deepest_zoom_; }
  // The ground rectangles of the deepest tiles; made on first use.
  const model::CollidableSet2D& ground() const;

 private:
  // One pass that reads each tile's coordinates once (an atomic load): a deeper base or
  // label-only tile drops the ground gathered so far.
  class Builder {
   public:
    explicit Builder(size_t tile_count);
    ~Builder();
    void Consider(const KVTRenderTile& tile);
    std::shared_ptr<ShallowZoomLevelLabelableFeatureFilter> Finish();

   private:
    int32_t deepest_ = 1;
    std::vector<std::shared_ptr<const KVTTileCoords>> ground_;
  };

  const int32_t deepest_zoom_;
  const std::vector<std::shared_ptr<const KVTTileCoords>> ground_coords_;
  // The filter is rebuilt after every tile change but rarely asked, so the rectangles (one
  // block) and the set over them are made once, on the first question, from any thread.
  mutable std::once_flag ground_once_;
  mutable std::vector<model::Rectangle2D> rectangles_;
  mutable std::unique_ptr<model::CollidableSet2D> ground_;
};

}  // namespace kvtcore::vector
