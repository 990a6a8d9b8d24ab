#include "geo/imagery/viewer/render/core/tile_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace geo_imagery_viewer::core {

namespace {

// Enough quads that a patch of the root tile, a whole hemisphere wide, bends with the sphere.
constexpr int kPatchQuads = 8;
// Screen samples per side when finding the part of the image a view spans.
constexpr int kViewSamples = 9;

// Normalised device coordinates of a world direction seen from the camera; false behind it.
bool InView(const model::Camera& camera, const math::Vector3d& direction_world) {
  const std::array<double, 4> clip = ClipOf(camera, camera.eye_world() + direction_world);
  if (clip[3] <= 0) return false;
  return std::abs(clip[0]) <= clip[3] && std::abs(clip[1]) <= clip[3];
}

// The part of the photo's image (normalised, full-sphere coordinates for spherical photos) that
// the view spans; empty when it sees none of the photo.
math::Range2d ViewRange(const pano::Metadata& metadata, const model::Camera& camera) {
  const pano::Projection& projection = *metadata.projection;
  const bool spherical = projection.Mode() == 1;
  const std::array<double, 4> t = projection.GetTransformParameters();
  const math::Matrix4d& pmc_from_world = metadata.pose.matrix_pmc_from_world();
  math::Range2d range{{1e9, 1e9}, {-1e9, -1e9}};
  double center_x = 0;
  bool have_center = false;
  // The centre first, so that x values of a spherical view unwrap around it.
  std::vector<math::Vector2d> ndc{{0, 0}};
  for (int j = 0; j < kViewSamples; ++j) {
    for (int i = 0; i < kViewSamples; ++i) {
      ndc.push_back({-1 + 2.0 * i / (kViewSamples - 1), -1 + 2.0 * j / (kViewSamples - 1)});
    }
  }
  for (const math::Vector2d& n : ndc) {
    const math::Ray3<double> ray = camera.GetWorldRayThroughNdc(n);
    const math::Vector3d image =
        projection.ModelToImage(RotateDirection(pmc_from_world, ray.direction));
    if (!spherical && image.z <= 0) continue;
    double x = spherical ? image.x * t[0] + t[2] : image.x;
    const double y = spherical ? image.y * t[1] + t[3] : image.y;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (spherical && have_center) {
      x += std::round(center_x - x);
    } else if (!have_center) {
      center_x = x;
      have_center = true;
    }
    range.min = {std::min(range.min[0], x), std::min(range.min[1], y)};
    range.max = {std::max(range.max[0], x), std::max(range.max[1], y)};
  }
  if (!spherical || range.IsEmpty()) return range;
  // A pole in view spans every heading.
  const math::Matrix4d& world_from_pmc = metadata.pose.matrix_world_from_pmc();
  if (InView(camera, RotateDirection(world_from_pmc, {0, 0, 1}))) {
    range.min = {0, 0};
    range.max[0] = 1;
  }
  if (InView(camera, RotateDirection(world_from_pmc, {0, 0, -1}))) {
    range.min[0] = 0;
    range.max = {1, 1};
  }
  return range;
}

// A rectangle of tile indices, both corners included.
struct TileBlock {
  std::array<int, 2> first;
  std::array<int, 2> last;
};

// The view's range in the photo's own normalised image coordinates, wrapped into the image for
// spherical photos (whose view range is in full-sphere coordinates): the pieces the projection's
// intersection test compares tiles with.
std::vector<math::Range2d> ViewPiecesNic(const math::Range2d& view, const std::array<double, 4>& t,
                                         bool spherical) {
  if (!spherical) return {view};
  math::Range2d photo;
  for (int k = 0; k < 2; ++k) {
    const double a = (view.min[k] - t[k + 2]) / t[k];
    const double b = (view.max[k] - t[k + 2]) / t[k];
    photo.min[k] = std::min(a, b);
    photo.max[k] = std::max(a, b);
  }
  return photo.Wrap(math::Range2d{{0, 0}, {1, 1}});
}

// The tiles of `zoom` that may meet the pieces: their index ranges widened by one tile each way,
// so that rounding never loses a tile that touches a piece; the exact test comes after.
std::vector<TileBlock> CandidateBlocks(const pano::TileSpec& pyramid, int zoom,
                                       const std::vector<math::Range2d>& pieces) {
  const std::array<int, 2> count = pyramid.GetNumTilesAtZoom(zoom);
  const std::array<double, 2> size = pyramid.GetTileSizeNic(zoom);
  std::vector<TileBlock> blocks;
  for (const math::Range2d& piece : pieces) {
    if (piece.IsEmpty()) continue;
    TileBlock block;
    bool none = false;
    for (int k = 0; k < 2; ++k) {
      if (count[k] <= 0 || !(size[k] > 0)) none = true;
      // Clamped as doubles first: a piece far off the image must not overflow an int.
      const double lo = std::clamp(std::floor(piece.min[k] / size[k]) - 1, 0.0, count[k] - 1.0);
      const double hi = std::clamp(std::floor(piece.max[k] / size[k]) + 1, 0.0, count[k] - 1.0);
      if (!(lo <= hi)) none = true;
      block.first[k] = none ? 0 : static_cast<int>(lo);
      block.last[k] = none ? -1 : static_cast<int>(hi);
    }
    if (!none) blocks.push_back(block);
  }
  return blocks;
}

}  // namespace

math::Vector3d RotateDirection(const math::Matrix4d& m, const math::Vector3d& v) {
  return m.TransformAffine(v) - m.TransformAffine({});
}

std::array<double, 4> ClipOf(const model::Camera& camera, const math::Vector3d& world) {
  const math::Matrix4d& m = camera.matrix_clip_from_world();
  std::array<double, 4> clip;
  for (int row = 0; row < 4; ++row) {
    clip[row] = m(row, 0) * world.x + m(row, 1) * world.y + m(row, 2) * world.z + m(row, 3);
  }
  return clip;
}

int64_t TileBytes(const pano::TileSpec& pyramid) {
  return int64_t{pyramid.tile_size()[0]} * pyramid.tile_size()[1] * 4;
}

pano::TileCoord Parent(const pano::TileCoord& coord) {
  if (coord.zoom <= 0) return pano::TileCoord::Root();
  return {coord.x / 2, coord.y / 2, coord.zoom - 1};
}

std::vector<pano::TileCoord> SelectTiles(const pano::Metadata& metadata,
                                         const model::Camera& camera, bool hi_res_disabled,
                                         int64_t max_bytes) {
  std::vector<pano::TileCoord> tiles{pano::TileCoord::Root()};
  const pano::TileSpec& pyramid = metadata.tile_spec;
  const int64_t tile_bytes = TileBytes(pyramid);
  // The root is drawn whatever the bound; the finer tiles share what is left of it.
  const int64_t affordable = tile_bytes > 0 ? max_bytes / tile_bytes - 1 : 0;
  const int64_t max_tiles = std::min<int64_t>(kMaxTilesPerFrame, affordable);
  if (max_tiles <= 0) return tiles;
  const double photo_fov = metadata.fov_y_radians() * 180 / std::numbers::pi;
  if (hi_res_disabled || pyramid.max_zoom() <= 0 || photo_fov <= 0) return tiles;
  int zoom = 0;
  while (zoom < pyramid.max_zoom() &&
         pyramid.GetScaledImageSizePx(zoom)[1] * camera.fovy() / photo_fov < camera.height()) {
    ++zoom;
  }
  if (zoom == 0) return tiles;
  const math::Range2d view = ViewRange(metadata, camera);
  if (view.IsEmpty()) return tiles;
  const pano::Projection& projection = *metadata.projection;
  const std::array<double, 4> t = projection.GetTransformParameters();
  const bool spherical = projection.Mode() == 1;
  const std::vector<math::Range2d> pieces = ViewPiecesNic(view, t, spherical);
  // A view needing more tiles than a frame may take is drawn from a coarser zoom, which covers
  // it with a quarter as many.
  for (; zoom > 0; --zoom) {
    const std::vector<TileBlock> blocks = CandidateBlocks(pyramid, zoom, pieces);
    int64_t candidates = 0;
    for (const TileBlock& b : blocks) {
      candidates += int64_t{b.last[0] - b.first[0] + 1} * (b.last[1] - b.first[1] + 1);
    }
    if (candidates > 4 * max_tiles) continue;
    std::vector<pano::TileCoord> met;
    for (const TileBlock& b : blocks) {
      for (int y = b.first[1]; y <= b.last[1]; ++y) {
        for (int x = b.first[0]; x <= b.last[0]; ++x) {
          const pano::TileCoord coord{x, y, zoom};
          const std::array<double, 2> origin = pyramid.GetTileOriginNic(coord);
          const std::array<double, 2> size = pyramid.GetCroppedTileSizeNic(coord);
          math::Range2d tile{origin, {origin[0] + size[0], origin[1] + size[1]}};
          if (spherical) {
            for (int k = 0; k < 2; ++k) {
              tile.min[k] = tile.min[k] * t[k] + t[k + 2];
              tile.max[k] = tile.max[k] * t[k] + t[k + 2];
            }
          }
          if (projection.Intersects(tile, view)) met.push_back(coord);
        }
      }
    }
    // Blocks of a view wrapped around the photo's seam may share tiles.
    std::sort(met.begin(), met.end(), [](const pano::TileCoord& a, const pano::TileCoord& b) {
      return std::pair{a.y, a.x} < std::pair{b.y, b.x};
    });
    met.erase(std::unique(met.begin(), met.end()), met.end());
    if (static_cast<int64_t>(met.size()) > max_tiles) continue;
    tiles.insert(tiles.end(), met.begin(), met.end());
    break;
  }
  return tiles;
}

std::vector<api::MeshVertex> BuildTileMesh(const pano::Metadata& metadata,
                                           const pano::TileCoord& coord,
                                           const pano::TileCoord& texture) {
  const int quads = metadata.projection->Mode() == 1 ? kPatchQuads : 1;
  const std::array<double, 2> origin = metadata.tile_spec.GetTileOriginNic(coord);
  const std::array<double, 2> size = metadata.tile_spec.GetCroppedTileSizeNic(coord);
  const bool own = texture == coord;
  const std::array<double, 2> image_origin = metadata.tile_spec.GetTileOriginNic(texture);
  const std::array<double, 2> image_size = metadata.tile_spec.GetCroppedTileSizeNic(texture);
  auto vertex = [&](int i, int j) {
    const double u = static_cast<double>(i) / quads;
    const double v = static_cast<double>(j) / quads;
    const double nx = origin[0] + u * size[0];
    const double ny = origin[1] + v * size[1];
    const math::Vector3d p = metadata.projection->ImageToModel({nx, ny, kPhotoSphereRadius});
    // The tile's own image exactly, so that neighbouring tiles meet without a seam.
    const double tu = own ? u : (image_size[0] > 0 ? (nx - image_origin[0]) / image_size[0] : 0);
    const double tv = own ? v : (image_size[1] > 0 ? (ny - image_origin[1]) / image_size[1] : 0);
    return api::MeshVertex{static_cast<float>(p.x), static_cast<float>(p.y),
                           static_cast<float>(p.z), static_cast<float>(tu), static_cast<float>(tv)};
  };
  // Each lattice point once: the projection's trigonometry is most of a stand-in's cost, and a
  // frame may build dozens of them while their tiles are not asked for yet.
  std::array<api::MeshVertex, (kPatchQuads + 1) * (kPatchQuads + 1)> lattice;
  for (int j = 0; j <= quads; ++j) {
    for (int i = 0; i <= quads; ++i)
      lattice[static_cast<size_t>(j * (quads + 1) + i)] = vertex(i, j);
  }
  std::vector<api::MeshVertex> mesh;
  mesh.reserve(static_cast<size_t>(quads * quads * 6));
  for (int j = 0; j < quads; ++j) {
    for (int i = 0; i < quads; ++i) {
      for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}) {
        mesh.push_back(lattice[static_cast<size_t>((j + dj) * (quads + 1) + i + di)]);
      }
    }
  }
  return mesh;
}

void AppendTriangleEdges(std::span<const api::MeshVertex> triangles,
                         std::vector<api::MeshVertex>* lines) {
  for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
    for (auto [a, b] : {std::pair{0, 1}, {1, 2}, {2, 0}}) {
      lines->push_back(triangles[k + a]);
      lines->push_back(triangles[k + b]);
    }
  }
}

}  // namespace geo_imagery_viewer::core
