#pragma once

// What the GL and Metal building subsets compute alike: tile units, resolved styles, wall and
// face normals, and the walk over a mesh's strips. Server meshes and footprints name vertices
// and normals by index; every index is checked here before a position is read, and a triangle,
// wall, edge or normal that names something outside its array is reported as unusable so that
// the subsets can skip it.
//
// Tile units: with the tile's south-west corner (minX, minY) and width W in world units, a world
// point (x, y) is at ((x - minX) / W, (y - minY) / W) and a height z at z / W.

#include "Vector/buildings/building_group_subset.h"
#include "Vector/tiles/KVTBuilding.h"
#include "model/geometry/point2d.h"
#include "model/geometry/point3d.h"
#include "sdk/utils/int32_array.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <vector>

class KVTModelStyle;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::vector::building_geometry {

// The feature as a T when it is one. Both feature classes are final, so the dynamic type alone
// answers; dynamic_cast's walk of the class graph cost more than writing a footprint, and a
// group tests each of a tile's thousands of buildings several times while it fills subsets.
template <typename T>
const T* AsExactly(const platform::foundation::Object& feature) {
  static_assert(std::is_final_v<T>);
  return typeid(feature) == typeid(T) ? static_cast<const T*>(&feature) : nullptr;
}
template <typename T>
std::shared_ptr<T> AsExactly(const std::shared_ptr<platform::foundation::Object>& feature) {
  return feature != nullptr && AsExactly<T>(*feature) != nullptr
             ? std::static_pointer_cast<T>(feature)
             : nullptr;
}

// Counts::GetCountsForBuilding of a footprint. Inline for the group, which counts each of a
// tile's thousands of footprints and hands the counts straight on to a subset.
inline Counts GetCountsForExtrudedBuilding(const KVTBuilding& building) {
  Counts counts;
  const uint64_t roof_vertices = building.indexedTriangleList()->vertices().size();
  const uint64_t edge_entries = building.edgesIndices()->size();
  const uint64_t walls = edge_entries / 2;
  counts.vertex_count = roof_vertices + 4 * walls;
  counts.roof_index_count = building.indexedTriangleList()->indices().size();
  counts.wall_index_count = 6 * walls;
  counts.stroke_vertex_count = roof_vertices;
  counts.stroke_index_count = edge_entries;
  return counts;
}

// The feature base of a footprint or mesh; null for any other object.
inline const KVTModelFeatureBase* ModelFeatureBaseOf(const platform::foundation::Object& feature) {
  if (const auto* building = AsExactly<KVTBuilding>(feature)) return building;
  if (const auto* mesh = AsExactly<KVTStripifiedMesh>(feature)) return mesh;
  return nullptr;
}

// The model feature of a footprint or mesh; any other object goes the long way.
inline const KVTModelFeature* ModelFeatureOf(const platform::foundation::Object& feature) {
  if (const KVTModelFeatureBase* base = ModelFeatureBaseOf(feature)) return base;
  return dynamic_cast<const KVTModelFeature*>(&feature);
}

struct Vec3 {
  float x, y, z;
};

class TileUnits {
 public:
  // A missing tile gives the world's origin and a width of 1.
  explicit TileUnits(const KVTTileCoords* coords);
  Vec3 Point(const model::Point2D& p, float z) const {
    return {static_cast<float>(p.x() - min_x_) * inverse_width_,
            static_cast<float>(p.y() - min_y_) * inverse_width_, z};
  }
  Vec3 Point(const model::Point3D& p) const {
    return {static_cast<float>(p.x() - min_x_) * inverse_width_,
            static_cast<float>(p.y() - min_y_) * inverse_width_,
            static_cast<float>(p.z()) * inverse_width_};
  }
  float Height(int32_t z) const { return static_cast<float>(z) * inverse_width_; }
  // The x and y of Point(points[i], z) for i < n, two floats per point into `xy`. Two points at
  // a time in packed double lanes: a difference of two 32-bit coordinates is exact as a double,
  // so it rounds to float once, to the very float the 64-bit integer conversion gives, and the
  // packed conversions cost what the scalar path pays for one coordinate.
  void PlanarPoints(const model::Point2D* points, size_t n, float* xy) const {
    typedef int32_t Int2 __attribute__((ext_vector_type(2)));
    typedef double Double2 __attribute__((ext_vector_type(2)));
    typedef float Float2 __attribute__((ext_vector_type(2)));
    static_assert(sizeof(model::Point2D) == sizeof(Int2));
    const Double2 origin = {static_cast<double>(min_x_), static_cast<double>(min_y_)};
    for (size_t i = 0; i < n; ++i) {
      Int2 p;
      std::memcpy(&p, &points[i], sizeof p);
      const Float2 f =
          __builtin_convertvector(__builtin_convertvector(p, Double2) - origin, Float2) *
          inverse_width_;
      std::memcpy(&xy[2 * i], &f, sizeof f);
    }
  }

 private:
  int64_t min_x_ = 0;
  int64_t min_y_ = 0;
  float inverse_width_ = 1;
};

// The feature's style at the tile's zoom when it has fill colours; null otherwise. Meshes also
// need a style that is not all off.
std::shared_ptr<KVTModelStyle> DrawableStyle(const KVTModelFeature& feature,
                                             const KVTStyleTableProtocol* table,
                                             const KVTTileCoords* coords, bool is_mesh);

// DrawableStyle for the features of one table and tile, asking the table once per distinct
// feature style: a tile's buildings share a handful of styles, and the table lookup costs more
// than writing a building. Equal feature styles (same members) resolve alike, so they share an
// entry. Not thread-safe; meant for one pass over a group's features.
class DrawableStyleCache {
 public:
  DrawableStyleCache(const KVTStyleTableProtocol* table, const KVTTileCoords* coords,
                     bool is_mesh);
  ~DrawableStyleCache();
  DrawableStyleCache(const DrawableStyleCache&) = delete;
  DrawableStyleCache& operator=(const DrawableStyleCache&) = delete;

  // What DrawableStyle(feature, table, coords, is_mesh) returns. The reference is valid until
  // the next call; the style it names lives as long as the cache, so that a caller may keep
  // plain pointers to the styles of a whole pass.
  const std::shared_ptr<KVTModelStyle>& Find(const KVTModelFeature& feature);
  // The same, for the feature classes that keep their style in a slot: a feature whose style
  // equals the last one found is answered without copying its style (neighbours mostly share
  // one), sparing two reference-count changes per feature.
  const std::shared_ptr<KVTModelStyle>& Find(const KVTModelFeatureBase& feature);

 private:
  struct Entry;
  const KVTStyleTableProtocol* const table_;
  const KVTTileCoords* const coords_;
  const bool is_mesh_;
  std::vector<Entry> entries_;
  size_t last_ = 0;
  std::vector<std::shared_ptr<KVTModelStyle>> uncached_;
};

// d = a - b, normalised when not zero; the wall faces (d.y, -d.x, 0).
inline Vec3 WallNormal(const Vec3& a, const Vec3& b) {
  float dx = a.x - b.x, dy = a.y - b.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length > 0) {
    const float inverse = 1.0f / length;
    dx *= inverse;
    dy *= inverse;
  }
  return {dy, -dx, 0};
}

// The normalised right-hand normal of (p0, p1, p2); zero for a degenerate triangle. Taken from
// the integer vertices, so that tiny triangles keep their direction.
Vec3 FaceNormal(const model::Point3D& p0, const model::Point3D& p1, const model::Point3D& p2);

// A roof vertex index from a footprint's triangle list or edges: usable when it names a vertex.
inline bool InRange(int64_t index, size_t size) {
  return index >= 0 && static_cast<uint64_t>(index) < size;
}

// One triangle of a mesh's strips, in emitted order: (C, B, A) at even strip positions, (A, B, C)
// at odd ones, so that all triangles of a strip face the same way.
struct MeshTriangle {
  bool usable;        // all three vertex indices name vertices
  int32_t vertex[3];  // meaningful only when usable
  // The mesh's normal for this triangle, or null when the mesh has none or its entry names no
  // normal (the face normal stands in).
  const KVTStripifiedMesh::NormalVector* normal;
};

// Calls f(const MeshTriangle&) for every triangle of every strip of at least three indices, in
// order. Normal entries are taken one per triangle over all strips, also for unusable triangles,
// so that one bad index does not shift the normals of the triangles after it.
template <typename F>
void ForEachMeshTriangle(const KVTStripifiedMesh& mesh, F&& f) {
  const size_t vertex_count = mesh.vertices().size();
  const std::span<const KVTStripifiedMesh::NormalVector> normals = mesh.normals();
  const std::span<const int32_t> normal_indices = mesh.normalIndices();
  const bool has_normals = !normals.empty();
  size_t triangle = 0;
  for (const auto& strip : mesh.strips()) {
    if (strip == nullptr || strip->count() < 3) continue;
    const int32_t* s = strip->buffer();
    const uint64_t n = strip->count();
    for (uint64_t k = 0; k + 2 < n; ++k, ++triangle) {
      MeshTriangle t;
      const int32_t a = s[k], b = s[k + 1], c = s[k + 2];
      if ((k & 1) == 0) {
        t.vertex[0] = c;
        t.vertex[2] = a;
      } else {
        t.vertex[0] = a;
        t.vertex[2] = c;
      }
      t.vertex[1] = b;
      t.usable = InRange(a, vertex_count) && InRange(b, vertex_count) && InRange(c, vertex_count);
      t.normal = nullptr;
      if (has_normals && triangle < normal_indices.size() &&
          InRange(normal_indices[triangle], normals.size())) {
        t.normal = &normals[static_cast<size_t>(normal_indices[triangle])];
      }
      f(t);
    }
  }
}

// The normal of a usable triangle: the mesh's when it names one, else the face normal.
Vec3 MeshTriangleNormal(const KVTStripifiedMesh& mesh, const MeshTriangle& triangle);

}  // namespace kvtcore::vector::building_geometry
