/*
 * Gathers the coordinates of the deepest base or label-only tiles in one pass, then answers for
 * each feature whether that ground already covers it. Consider collects, Finish hands the result
 * to the filter, and Select runs its cheap tests before asking for the ground set, which is
 * costlier to build.
 */
#include "Vector/tiles_provider/feature_selectors.h"

#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/styling/KVTRenderTile.h"
#include "model/geometry/collidable_set2d.h"
#include "model/geometry/rectangle2d.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <algorithm>

namespace kvtcore::vector {

namespace {

bool IsBaseOrLabelOnly(const KVTTileType* type) {
  return type != nullptr && type->isBaseOrLabelOnlyType();
}

}  // namespace

ShallowZoomLevelLabelableFeatureFilter::Builder::Builder(size_t tile_count) {
  ground_.reserve(tile_count);
}
ShallowZoomLevelLabelableFeatureFilter::Builder::~Builder() = default;

void ShallowZoomLevelLabelableFeatureFilter::Builder::Consider(const KVTRenderTile& tile) {
  if (!IsBaseOrLabelOnly(tile.sourceTileType())) return;
  auto coords = tile.coords();
  // Starting from 1, zoom 0 never counts. Zooms 13, 14, 14, 13 leave the two 14s: the first 14
  // clears the gathered 13 and the last 13 returns here.
  if (coords == nullptr || coords->zoom() < deepest_) return;
  if (coords->zoom() > deepest_) {
    deepest_ = coords->zoom();
    ground_.clear();
  }
  ground_.push_back(std::move(coords));
}

std::shared_ptr<ShallowZoomLevelLabelableFeatureFilter>
ShallowZoomLevelLabelableFeatureFilter::Builder::Finish() {
  // Moves the gathered list out, so a builder is finished once.
  return std::make_shared<ShallowZoomLevelLabelableFeatureFilter>(deepest_, std::move(ground_));
}

ShallowZoomLevelLabelableFeatureFilter::ShallowZoomLevelLabelableFeatureFilter(
    int32_t deepest_zoom, std::vector<std::shared_ptr<const KVTTileCoords>> ground)
    : deepest_zoom_(deepest_zoom), ground_coords_(std::move(ground)) {}

const model::CollidableSet2D& ShallowZoomLevelLabelableFeatureFilter::ground() const {
  std::call_once(ground_once_, [this] {
    // Every rectangle is stored before any address is taken: the set keeps pointers it does not
    // own, and growing the vector later would leave them dangling.
    rectangles_.reserve(ground_coords_.size());
    for (const auto& coords : ground_coords_) rectangles_.push_back(coords->bound2D());
    ground_ = std::make_unique<model::CollidableSet2D>(/*owns_members=*/false);
    for (const model::Rectangle2D& rectangle : rectangles_) ground_->Add(&rectangle);
  });
  return *ground_;
}

ShallowZoomLevelLabelableFeatureFilter::~ShallowZoomLevelLabelableFeatureFilter() = default;

bool ShallowZoomLevelLabelableFeatureFilter::Select(
    const std::shared_ptr<LabelableFeature>& feature) {
  if (feature == nullptr) return false;
  const int32_t zoom = feature->source_tile_zoom;
  if (zoom == -1 || zoom == deepest_zoom_) return false;
  return IsBaseOrLabelOnly(feature->tile_type) && ground().ContainsPoint(feature->center);
}

}  // namespace kvtcore::vector
