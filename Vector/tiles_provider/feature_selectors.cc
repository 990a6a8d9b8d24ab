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

ShallowZoomLevelLabelableFeatureFilter::Builder::Builder() = default;
ShallowZoomLevelLabelableFeatureFilter::Builder::~Builder() = default;

void ShallowZoomLevelLabelableFeatureFilter::Builder::Consider(const KVTRenderTile& tile) {
  if (!IsBaseOrLabelOnly(tile.sourceTileType())) return;
  const auto coords = tile.coords();
  if (coords == nullptr) return;
  deepest_ = std::max(deepest_, coords->zoom());
  candidates_.emplace_back(coords->zoom(), coords->bound2D());
}

std::shared_ptr<ShallowZoomLevelLabelableFeatureFilter>
ShallowZoomLevelLabelableFeatureFilter::Builder::Finish() {
  std::vector<model::Rectangle2D> ground;
  for (const auto& [zoom, rectangle] : candidates_) {
    if (zoom == deepest_) ground.push_back(rectangle);
  }
  return std::make_shared<ShallowZoomLevelLabelableFeatureFilter>(deepest_, std::move(ground));
}

ShallowZoomLevelLabelableFeatureFilter::ShallowZoomLevelLabelableFeatureFilter(
    int32_t deepest_zoom, std::vector<model::Rectangle2D> ground)
    : deepest_zoom_(deepest_zoom), rectangles_(std::move(ground)),
      ground_(std::make_unique<model::CollidableSet2D>(/*owns_members=*/false)) {
  for (const model::Rectangle2D& rectangle : rectangles_) ground_->Add(&rectangle);
}

ShallowZoomLevelLabelableFeatureFilter::~ShallowZoomLevelLabelableFeatureFilter() = default;

bool ShallowZoomLevelLabelableFeatureFilter::Select(
    const std::shared_ptr<LabelableFeature>& feature) {
  if (feature == nullptr) return false;
  const int32_t zoom = feature->source_tile_zoom;
  if (zoom == -1 || zoom == deepest_zoom_) return false;
  return IsBaseOrLabelOnly(feature->tile_type) && ground_->ContainsPoint(feature->center);
}

}  // namespace kvtcore::vector
