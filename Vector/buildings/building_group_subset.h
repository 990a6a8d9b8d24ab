#pragma once

// What a building group fills its buildings into.
//
// Counts: the vertices and indices one feature (an extruded footprint or a stripified mesh)
// needs, or a sum of them; subsets are sized from it before any vertex is written, so no buffer
// ever grows.
//
//   field                extruded building            stripified mesh
//   vertex_count         roof vertices + 4 per wall   smooth: mesh vertices; flat: 3 per triangle
//   roof_index_count     roof triangle indices        0
//   wall_index_count     6 per wall                   smooth: 3 per triangle; flat: 0
//   stroke_vertex_count  roof vertices                2 per edge
//   stroke_index_count   edge index entries           0
//
// A wall is a pair of edge index entries. A sum is never a mesh count.
//
// BuildingGroupSubset: the abstract run of consecutive building features that share one fill
// entity (passes 14 and 15) and at most one stroke entity (pass 15). Subclasses decide what they
// accept and build their buffers and entities once, in DoneAddingBuildings. Visibility of the
// entities follows two flags: the group's (fog) and the strokes' (hidden while buildings grow).
//
// Thread safety: filled and finished on a tile-building queue; afterwards only the rendering
// thread calls it.

#include "renderer/narrow_indices.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTEntityResources;
class KVTModelStyle;
class KVTStripifiedMesh;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace platform::foundation {
class Object;
}  // namespace platform::foundation

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The building passes: a depth-only pre-pass, then the blended colour pass that draws only the
// nearest surfaces the pre-pass left.
inline constexpr int32_t kBuildingDepthPass = 14;
inline constexpr int32_t kBuildingColorPass = 15;

struct Counts {
  bool is_mesh = false;
  uint64_t vertex_count = 0;
  uint64_t roof_index_count = 0;
  uint64_t wall_index_count = 0;
  uint64_t stroke_vertex_count = 0;
  uint64_t stroke_index_count = 0;

  // A KVTBuilding's or a KVTStripifiedMesh's counts; zero for anything else.
  static Counts GetCountsForBuilding(const platform::foundation::Object& feature);

  // Inline: a group adds and tests counts for each of a tile's thousands of buildings.
  Counts operator+(const Counts& other) const {
    Counts sum;
    sum.vertex_count = vertex_count + other.vertex_count;
    sum.roof_index_count = roof_index_count + other.roof_index_count;
    sum.wall_index_count = wall_index_count + other.wall_index_count;
    sum.stroke_vertex_count = stroke_vertex_count + other.stroke_vertex_count;
    sum.stroke_index_count = stroke_index_count + other.stroke_index_count;
    return sum;
  }
  Counts& operator+=(const Counts& other) { return *this = *this + other; }
  bool HasGeometry() const;
  // The fill indices (roof and walls) stay within 65535 entries, the stroke indices below
  // 65536, and every vertex can be named by a 16-bit index other than the all-ones one, which
  // ends a primitive on Metal: a footprint whose triangles leave vertices unnamed could
  // otherwise push the subset's vertices past what its indices reach. Flat meshes have no
  // indices, so their vertex count is bounded only to keep one rule for every subset; a split
  // mesh run costs one more entity.
  bool FitsIn16Bits() const {
    return roof_index_count + wall_index_count <= 65535 && stroke_index_count < 65536 &&
           renderer::FitsNarrowIndices(vertex_count) &&
           renderer::FitsNarrowIndices(stroke_vertex_count);
  }
};

class BuildingGroupSubset : public KVTx_base::ReferenceCounted {
 public:
  BuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                      std::shared_ptr<KVTEntityResources> entity_resources,
                      std::shared_ptr<const KVTStyleTableProtocol> style_table,
                      bool indoor_buildings);

  virtual void AddBuilding(const std::shared_ptr<platform::foundation::Object>& feature,
                           const Counts& counts) = 0;
  virtual bool CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                        const Counts& counts) const = 0;
  virtual uint64_t NumBuildings() const = 0;
  virtual void DoneAddingBuildings() = 0;
  virtual void SetUseFadingShaders(bool use_fading_shaders) = 0;

  // AddBuilding for a feature whose drawable style (building_geometry::DrawableStyle) the
  // caller has resolved already, as the group does to choose the features it draws: when every
  // feature came this way, DoneAddingBuildings writes them without asking the style table a
  // second time, which for a tile of footprints cost as much as lighting their walls. `style`
  // must stay alive until DoneAddingBuildings returns, and so must `feature`: a subset that
  // needs its features only to write them (GL footprints) borrows them, sparing a reference
  // taken and dropped per building. Borrowed features are not read after DoneAddingBuildings,
  // except by a later WriteVertexData of the caller's own.
  void AddBuildingWithStyle(const std::shared_ptr<platform::foundation::Object>& feature,
                            const Counts& counts, const KVTModelStyle* style);
  // CanAddBuildingWithCounts and, when it answers yes, AddBuildingWithStyle, both with the
  // feature's own counts (Counts::GetCountsForBuilding): true when the feature was taken. A
  // group asks this once for each of a tile's thousands of buildings, and a subset that borrows
  // its features answers it in one step instead of four calls. The subset counts the feature
  // itself: counts handed over in memory cost more to read back than to compute.
  virtual bool
  AddBuildingWithStyleIfItFits(const std::shared_ptr<platform::foundation::Object>& feature,
                               const KVTModelStyle* style);

  // Both take effect on the entities at once; a repeated value changes nothing.
  void SetVisible(bool visible);
  void SetStrokesVisible(bool strokes_visible);

  const Counts& counts() const { return counts_; }
  // Empty until DoneAddingBuildings; the stroke entity may stay empty.
  const KVTx_base::reffed_ptr<renderer::BaseEntity>& fill_entity() const { return fill_entity_; }
  const KVTx_base::reffed_ptr<renderer::BaseEntity>& stroke_entity() const {
    return stroke_entity_;
  }
  bool visible() const { return visible_; }
  bool strokes_visible() const { return strokes_visible_; }
  bool use_fading_shaders() const { return use_fading_shaders_; }
  bool indoor_buildings() const { return indoor_buildings_; }
  // 2 (x mod 2) + (y mod 2): neighbouring tiles get different depth offsets.
  int32_t tile_parity() const { return tile_parity_; }

 protected:
  ~BuildingGroupSubset() override;

  // Adds the feature without a reference of its own, for AddBuildingWithStyle; false when the
  // subset keeps references (AddBuilding then takes the feature).
  virtual bool AddBorrowedBuilding(const platform::foundation::Object& feature,
                                   const Counts& counts) {
    return false;
  }

  const std::shared_ptr<const KVTTileCoords> coords_;
  const std::shared_ptr<KVTEntityResources> entity_resources_;
  const std::shared_ptr<const KVTStyleTableProtocol> style_table_;
  const bool indoor_buildings_;
  Counts counts_;
  // The styles given with the features, in order; as long as the features, unless some came
  // without one. Dropped when DoneAddingBuildings returns: they are borrowed.
  std::vector<const KVTModelStyle*> given_styles_;
  KVTx_base::reffed_ptr<renderer::BaseEntity> fill_entity_;
  KVTx_base::reffed_ptr<renderer::BaseEntity> stroke_entity_;
  bool strokes_visible_ = true;
  bool visible_ = true;
  bool use_fading_shaders_ = false;
  const int32_t tile_parity_;
};

// A new subset of each back end, made where that back end's buffers are known
// (gl_building_group_subset.cc, Metal/metal_building_group_subset.cc), so that the group that
// picks one includes neither. On GL a subset holds footprints (`mesh` null) or meshes of the
// given mesh's shading; a Metal subset takes either.
KVTx_base::reffed_ptr<BuildingGroupSubset>
CreateGLBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                            std::shared_ptr<KVTEntityResources> entity_resources,
                            std::shared_ptr<const KVTStyleTableProtocol> style_table,
                            bool indoor_buildings, const KVTStripifiedMesh* mesh);
KVTx_base::reffed_ptr<BuildingGroupSubset>
CreateMetalBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                               std::shared_ptr<KVTEntityResources> entity_resources,
                               std::shared_ptr<const KVTStyleTableProtocol> style_table,
                               bool disable_grow_on_zoom, bool indoor_buildings);

}  // namespace kvtcore::vector
