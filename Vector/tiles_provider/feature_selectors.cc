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

ShallowZoomLevelLabelableFeatureFilter::Builder::Builder()
    : ground_(std::make_unique<model::CollidableSet2D>(/*owns_members=*/true)) {}
ShallowZoomLevelLabelableFeatureFilter::Builder::~Builder() = default;

void ShallowZoomLevelLabelableFeatureFilter::Builder::Consider(const KVTRenderTile& tile) {
  const auto coords = tile.coords();
  if (coords != nullptr && IsBaseOrLabelOnly(tile.sourceTileType())) {
    deepest_ = std::max(deepest_, coords->zoom());
  }
}

void ShallowZoomLevelLabelableFeatureFilter::Builder::Cover(const KVTRenderTile& tile) {
  const auto coords = tile.coords();
  if (coords != nullptr && coords->zoom() == deepest_ && IsBaseOrLabelOnly(tile.sourceTileType())) {
    ground_->Add(new model::Rectangle2D(coords->bound2D()));
  }
}

std::shared_ptr<ShallowZoomLevelLabelableFeatureFilter>
ShallowZoomLevelLabelableFeatureFilter::Builder::Finish() {
  return std::make_shared<ShallowZoomLevelLabelableFeatureFilter>(deepest_, std::move(ground_));
}

ShallowZoomLevelLabelableFeatureFilter::ShallowZoomLevelLabelableFeatureFilter(
    int32_t deepest_zoom, std::unique_ptr<model::CollidableSet2D> ground)
    : deepest_zoom_(deepest_zoom), ground_(std::move(ground)) {}

ShallowZoomLevelLabelableFeatureFilter::~ShallowZoomLevelLabelableFeatureFilter() = default;

bool ShallowZoomLevelLabelableFeatureFilter::Select(
    const std::shared_ptr<LabelableFeature>& feature) {
  if (feature == nullptr) return false;
  const int32_t zoom = feature->source_tile_zoom;
  if (zoom == -1 || zoom == deepest_zoom_) return false;
  return IsBaseOrLabelOnly(feature->tile_type) && ground_->ContainsPoint(feature->center);
}

}  // namespace kvtcore::vector
