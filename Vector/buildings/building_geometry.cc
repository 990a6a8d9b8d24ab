/*
 * Supplies what building geometry needs from a tile: the scale to tile units, the style a feature
 * is drawn with, and face normals. DrawableStyle decides whether a feature is drawn at all, and
 * DrawableStyleCache puts a short linear list in front of it, trying the last match first. Null
 * stands for "do not draw" throughout the style lookups.
 */
#include "Vector/buildings/building_geometry.h"

#include "Vector/tiles/KVTModelFeature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "tiles/KVTTileCoords.h"

namespace kvtcore::vector::building_geometry {

// Without coords the members keep their initial values. A tile from x 1000 to 1256 gives a width
// of 256 and an inverse of 0.00390625; the subtraction is done in 64 bits so that it cannot
// overflow.
TileUnits::TileUnits(const KVTTileCoords* coords) {
  if (coords == nullptr) return;
  const model::Rectangle2D bounds = coords->bound2D();
  min_x_ = bounds.min_point().x();
  min_y_ = bounds.min_point().y();
  const int64_t width = int64_t{bounds.max_point().x()} - min_x_;
  // A tile is never empty; a corrupt one still must not divide by zero.
  inverse_width_ = width > 0 ? static_cast<float>(1.0 / static_cast<double>(width)) : 1.0f;
}

std::shared_ptr<KVTModelStyle> DrawableStyle(const KVTModelFeature& feature,
                                             const KVTStyleTableProtocol* table,
                                             const KVTTileCoords* coords, bool is_mesh) {
  if (table == nullptr) return nullptr;
  // Missing coords mean a lookup at zoom 0.
  auto style = table->styleForFeatureStyle(feature.style(), coords != nullptr ? coords->zoom() : 0);
  if (style == nullptr || !style->hasFillColors()) return nullptr;
  if (is_mesh && style->allOff()) return nullptr;
  return style;
}

// Owning the key keeps its address from being reused, so an equal pointer in Find really means the
// same style.
struct DrawableStyleCache::Entry {
  std::shared_ptr<KVTModelFeatureStyle> key;
  std::shared_ptr<KVTModelStyle> style;
};

// A tile with more distinct styles than this looks the rest up each time: the search is linear.
constexpr size_t kMaxCachedStyles = 32;

DrawableStyleCache::DrawableStyleCache(const KVTStyleTableProtocol* table,
                                       const KVTTileCoords* coords, bool is_mesh)
    : table_(table), coords_(coords), is_mesh_(is_mesh) {}

DrawableStyleCache::~DrawableStyleCache() = default;

// The returned reference points into entries_ or uncached_, so it must not outlive the cache.
const std::shared_ptr<KVTModelStyle>& DrawableStyleCache::Find(const KVTModelFeature& feature) {
  const std::shared_ptr<KVTModelFeatureStyle> key = feature.style();
  // Null keys never enter entries_, which lets both Find overloads dereference an entry's key
  // unchecked.
  if (key == nullptr || table_ == nullptr) {
    uncached_.push_back(DrawableStyle(feature, table_, coords_, is_mesh_));
    return uncached_.back();
  }
  auto matches = [&key](const Entry& entry) {
    // Equal styles held in separate objects share one entry; the pointer test just skips the
    // deeper comparison.
    return entry.key == key || entry.key->isEqualToModelFeatureStyle(key.get());
  };
  if (last_ < entries_.size() && matches(entries_[last_])) return entries_[last_].style;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (matches(entries_[i])) {
      last_ = i;
      return entries_[i].style;
    }
  }
  // A null result is stored too, so an undrawable style is not looked up again for each feature.
  std::shared_ptr<KVTModelStyle> style = DrawableStyle(feature, table_, coords_, is_mesh_);
  if (entries_.size() >= kMaxCachedStyles) {
    uncached_.push_back(std::move(style));
    return uncached_.back();
  }
  entries_.push_back({key, std::move(style)});
  last_ = entries_.size() - 1;
  return entries_.back().style;
}

const std::shared_ptr<KVTModelStyle>& DrawableStyleCache::Find(const KVTModelFeatureBase& feature) {
  // The same test as the general lookup's, made on the feature's slot in place.
  if (table_ != nullptr && last_ < entries_.size() && feature.styleEquals(*entries_[last_].key)) {
    return entries_[last_].style;
  }
  // The cast selects the general overload; without it this call would recurse into itself.
  return Find(static_cast<const KVTModelFeature&>(feature));
}

// Normalised cross product of p0→p1 and p0→p2, so vertex order sets the sign: (0,0,0), (1,0,0),
// (0,1,0) gives (0,0,1), and swapping the last two gives (0,0,-1). Coincident or collinear points
// have no length to divide by and return the zero vector.
Vec3 FaceNormal(const model::Point3D& p0, const model::Point3D& p1, const model::Point3D& p2) {
  const double ux = static_cast<double>(p1.x()) - p0.x(), uy = static_cast<double>(p1.y()) - p0.y(),
               uz = static_cast<double>(p1.z()) - p0.z();
  const double vx = static_cast<double>(p2.x()) - p0.x(), vy = static_cast<double>(p2.y()) - p0.y(),
               vz = static_cast<double>(p2.z()) - p0.z();
  double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (length > 0) {
    nx /= length;
    ny /= length;
    nz /= length;
  }
  return {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(nz)};
}

// A normal supplied by the mesh wins and is passed on without normalising. Otherwise the
// triangle's indices must be valid positions in the mesh's vertices, as they are used directly.
Vec3 MeshTriangleNormal(const KVTStripifiedMesh& mesh, const MeshTriangle& triangle) {
  if (triangle.normal != nullptr) {
    const auto v = triangle.normal->GetVector();
    return {v.x, v.y, v.z};
  }
  const auto vertices = mesh.vertices();
  return FaceNormal(vertices[static_cast<size_t>(triangle.vertex[0])],
                    vertices[static_cast<size_t>(triangle.vertex[1])],
                    vertices[static_cast<size_t>(triangle.vertex[2])]);
}

}  // namespace kvtcore::vector::building_geometry
