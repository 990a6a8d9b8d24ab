#pragma once

// The tile pyramid of a photo image. At the highest zoom the full-resolution image is cut into
// tiles of a fixed pixel size; each lower zoom halves the image in both directions, down to zoom
// 0, where the whole image fits one tile. Positions are normalised image coordinates. A value
// type; any thread may query it.

#include "geo/imagery/viewer/internal/math/math.h"

#include <array>
#include <cstdint>

namespace geo_imagery_viewer::pano {

struct TileCoord {
  int x = 0;
  int y = 0;
  int zoom = 0;

  // The single tile of zoom 0.
  static const TileCoord& Root();
  bool operator==(const TileCoord&) const = default;
};

class TileSpec {
 public:
  static constexpr int kDefaultTileSize = 512;
  // The tile sides a photo server may cut a photo into. Below the floor a pyramid holds more
  // tiles than any view needs (2-pixel tiles cut an 8,192 x 4,096 photo into 8.4 million); a
  // side above the ceiling decodes one tile into more memory (64 MiB) than a screen shows. The
  // ceiling is also the largest tile image the platform decodes.
  static constexpr int kMinTileSide = 64;
  static constexpr int kMaxTileSide = 4096;
  // Tiles of the finest zoom: a 16,384 x 8,192 photo cut into the smallest tiles has 32,768.
  static constexpr int64_t kMaxTileCount = int64_t{1} << 16;

  // All zero.
  TileSpec() = default;
  // A tile size with a zero component means 512 x 512.
  TileSpec(std::array<int, 2> image_size, std::array<int, 2> tile_size);

  const std::array<int, 2>& image_size() const { return image_size_; }
  const std::array<int, 2>& tile_size() const { return tile_size_; }
  int max_zoom() const { return max_zoom_; }
  // Whether a photo server can have meant this pyramid: a positive image size, tile sides within
  // [kMinTileSide, kMaxTileSide] and at most kMaxTileCount tiles at the finest zoom. The
  // renderer refuses a photo whose pyramid is not.
  bool IsServable() const;

  // The image size at a zoom, fractional.
  std::array<double, 2> GetScaledImageSizePx(int zoom) const;
  std::array<int, 2> GetNumTilesAtZoom(int zoom) const;
  std::array<double, 2> GetTileOriginNic(const TileCoord& c) const;
  std::array<double, 2> GetTileSizeNic(int zoom) const;
  // Border tiles report only the part that lies on the image.
  std::array<double, 2> GetCroppedTileSizeNic(const TileCoord& c) const;
  // The deepest tile at or below `zoom` that holds the whole box, or the zoom-0 tile of its
  // min corner.
  TileCoord FindTileContainingBoxNic(const math::BBox<double>& box, int zoom) const;
  // The first zoom from 2 up whose grid has more than 3 columns and more than 1 row; -1 if none.
  int GetMinimumZoomLevelForPatchGeneration() const;
  // The same image with tiles small enough that some zoom from 2 up has at least 4 x 2 of
  // them; the renderer cuts the depth mesh along that grid. All zero when none exists.
  TileSpec CreateVirtualTilespecForPatchGeneration() const;

 private:
  // 2^(max zoom - zoom).
  double Scale(int zoom) const;

  std::array<int, 2> image_size_{};
  std::array<int, 2> tile_size_{};
  int max_zoom_ = 0;
};

}  // namespace geo_imagery_viewer::pano
