#pragma once

// Which tiles of a photo a view needs, and the meshes they are drawn on. Plain computation on
// immutable inputs; any thread.

#include "geo/imagery/viewer/internal/model/camera.h"
#include "geo/imagery/viewer/internal/pano/metadata.h"
#include "geo/imagery/viewer/render/api/platform.h"

#include <array>
#include <span>
#include <vector>

namespace geo_imagery_viewer::core {

// Photos sit on a sphere of this radius in metres around their camera.
inline constexpr double kPhotoSphereRadius = 100;

// `m` applied to a direction (no translation).
math::Vector3d RotateDirection(const math::Matrix4d& m, const math::Vector3d& v);
// The clip coordinates (x, y, z, w) of a globe point seen by `camera`.
std::array<double, 4> ClipOf(const model::Camera& camera, const math::Vector3d& world);

// The most tiles a frame selects of one photo, however small: a 4,096 x 4,096-pixel view of
// 256-pixel tiles needs 16 x 16. Larger tiles are bounded further by their bytes (see
// `SelectTiles`).
inline constexpr int kMaxTilesPerFrame = 256;

// The decoded size of one whole tile of the pyramid (RGBA): what a selected tile may cost.
int64_t TileBytes(const pano::TileSpec& pyramid);

// The tile of the next coarser zoom that covers `coord` (each zoom halves the image, so a tile
// covers the four below it); the root for the root.
pano::TileCoord Parent(const pano::TileCoord& coord);

// The root tile, then (unless `hi_res_disabled`) the tiles meeting the view at the lowest zoom
// whose image height, over the part of it the view's height spans, reaches the screen height;
// from a coarser zoom when that one would take more than kMaxTilesPerFrame tiles, or more than
// `max_bytes` of decoded images with the root. Every tile a pixel of the view sees is among
// them. The work is bounded by the tiles met, whatever the pyramid's size.
std::vector<pano::TileCoord> SelectTiles(const pano::Metadata& metadata,
                                         const model::Camera& camera, bool hi_res_disabled,
                                         int64_t max_bytes);

// A tile's surface in photo model space: an 8 x 8-quad sphere patch for spherical photos, one
// quad for flat ones; triangles, three vertices each. The texture coordinates address the image
// of `texture`: the tile itself, or a coarser tile that covers it and stands in for it.
std::vector<api::MeshVertex> BuildTileMesh(const pano::Metadata& metadata,
                                           const pano::TileCoord& coord,
                                           const pano::TileCoord& texture);

// Appends the edges of triangles (three vertices each) to `lines` as lines (two vertices each):
// what the devices draw for a wireframe. A trailing partial triangle has no edges.
void AppendTriangleEdges(std::span<const api::MeshVertex> triangles,
                         std::vector<api::MeshVertex>* lines);

}  // namespace geo_imagery_viewer::core
