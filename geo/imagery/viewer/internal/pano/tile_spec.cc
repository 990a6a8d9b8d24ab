#include "geo/imagery/viewer/internal/pano/tile_spec.h"

#include <algorithm>
#include <cmath>

namespace geo_imagery_viewer::pano {

const TileCoord& TileCoord::Root() {
  static const TileCoord kRoot{0, 0, 0};
  return kRoot;
}

TileSpec::TileSpec(std::array<int, 2> image_size, std::array<int, 2> tile_size)
    : image_size_(image_size), tile_size_(tile_size) {
  if (tile_size_[0] == 0 || tile_size_[1] == 0) tile_size_ = {kDefaultTileSize, kDefaultTileSize};
  double ratio = std::max(static_cast<double>(image_size_[0]) / tile_size_[0],
                          static_cast<double>(image_size_[1]) / tile_size_[1]);
  double zoom = std::ceil(std::log(ratio) / std::log(2.0));
  // A hostile size (negative, NaN ratio) must not give a zoom whose scale overflows.
  max_zoom_ = zoom > 0 ? static_cast<int>(std::min(zoom, 30.0)) : 0;
}

bool TileSpec::IsServable() const {
  for (int k = 0; k < 2; ++k) {
    if (image_size_[k] <= 0 || tile_size_[k] < kMinTileSide || tile_size_[k] > kMaxTileSide) {
      return false;
    }
  }
  const int64_t columns = (int64_t{image_size_[0]} + tile_size_[0] - 1) / tile_size_[0];
  const int64_t rows = (int64_t{image_size_[1]} + tile_size_[1] - 1) / tile_size_[1];
  return columns * rows <= kMaxTileCount;
}

double TileSpec::Scale(int zoom) const {
  return std::ldexp(1.0, max_zoom_ - zoom);
}

std::array<double, 2> TileSpec::GetScaledImageSizePx(int zoom) const {
  double s = Scale(zoom);
  return {image_size_[0] / s, image_size_[1] / s};
}

std::array<int, 2> TileSpec::GetNumTilesAtZoom(int zoom) const {
  double s = Scale(zoom);
  return {static_cast<int>(std::ceil(image_size_[0] / (tile_size_[0] * s))),
          static_cast<int>(std::ceil(image_size_[1] / (tile_size_[1] * s)))};
}

std::array<double, 2> TileSpec::GetTileOriginNic(const TileCoord& c) const {
  std::array<double, 2> size = GetScaledImageSizePx(c.zoom);
  return {static_cast<double>(tile_size_[0]) * c.x / size[0],
          static_cast<double>(tile_size_[1]) * c.y / size[1]};
}

std::array<double, 2> TileSpec::GetTileSizeNic(int zoom) const {
  double s = Scale(zoom);
  return {tile_size_[0] * s / image_size_[0], tile_size_[1] * s / image_size_[1]};
}

std::array<double, 2> TileSpec::GetCroppedTileSizeNic(const TileCoord& c) const {
  std::array<double, 2> size = GetScaledImageSizePx(c.zoom);
  const int index[2] = {c.x, c.y};
  std::array<double, 2> out;
  for (int k = 0; k < 2; ++k) {
    double start = static_cast<double>(tile_size_[k]) * index[k];
    out[k] = (std::min(start + tile_size_[k], size[k]) - start) / size[k];
  }
  return out;
}

TileCoord TileSpec::FindTileContainingBoxNic(const math::BBox<double>& box, int zoom) const {
  const double m[2] = {box.min[0] + 0.5 / image_size_[0], box.min[1] + 0.5 / image_size_[1]};
  TileCoord tile{0, 0, zoom};
  for (int z = zoom;; --z) {
    std::array<double, 2> tile_nic = GetTileSizeNic(z);
    tile = {static_cast<int>(std::floor(m[0] / tile_nic[0])),
            static_cast<int>(std::floor(m[1] / tile_nic[1])), z};
    if (z < 1) break;
    std::array<double, 2> origin = GetTileOriginNic(tile);
    std::array<double, 2> cropped = GetCroppedTileSizeNic(tile);
    bool beyond = false;
    for (int k = 0; k < 2; ++k) {
      if (box.max[k] > 0.5 / image_size_[k] + origin[k] + cropped[k]) beyond = true;
    }
    if (!beyond) break;
  }
  return tile;
}

int TileSpec::GetMinimumZoomLevelForPatchGeneration() const {
  if (max_zoom_ <= 1) return -1;
  for (int z = 2; z <= max_zoom_; ++z) {
    std::array<int, 2> n = GetNumTilesAtZoom(z);
    if (n[0] > 3 && n[1] > 1) return z;
  }
  return -1;
}

TileSpec TileSpec::CreateVirtualTilespecForPatchGeneration() const {
  std::array<int, 2> tile = tile_size_;
  for (;;) {
    TileSpec candidate(image_size_, tile);
    if (candidate.GetMinimumZoomLevelForPatchGeneration() > 1) return candidate;
    if (tile[0] < 2 || tile[1] < 2) return TileSpec();
    tile = {tile[0] / 2, tile[1] / 2};
  }
}

}  // namespace geo_imagery_viewer::pano
