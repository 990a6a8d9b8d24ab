#pragma once

// The building subsets of the OpenGL ES renderer. Faces are lit once, on the CPU, by two fixed
// directional lights; each subset draws a depth-only pass (14) and a blended colour pass (15,
// depth test less-or-equal), so translucent buildings show only their nearest surfaces.
//
// - GLExtrudedBuildingGroupSubset: extruded footprints (KVTBuilding), indexed: the roof
//   triangles and four vertices and two triangles per wall, all roof indices of the subset
//   before all wall indices; the roof outline at roof height as GL_LINES.
// - GL3DBuildingGroupSubset: flat-shaded stripified meshes, unindexed triangles; its edges fill
//   a stroke vertex buffer but, without a stroke index buffer, it gets no stroke entity.
//
// BuildingVertex (16 bytes): x, y, z in tile units (floats, location 0), then R, G, B, A
// (normalised bytes, location 2).
//
// Bad input: a roof triangle, wall, stroke edge, mesh triangle or mesh edge that names a vertex
// outside its array is skipped; its share of the buffers stays zero (a degenerate primitive),
// so the counts the buffers were sized by still hold. A mesh normal entry that names no normal
// gives way to the triangle's own face normal.
//
// Thread safety: see BuildingGroupSubset. DoneAddingBuildings needs a current GL context.

#include "Vector/buildings/building_geometry.h"
#include "Vector/buildings/building_group_subset.h"
#include "renderer/gl/buffer_object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class KVTModelStyle;

namespace kvtcore::renderer {
class PolygonState;
class ShaderState;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

struct BuildingVertex {
  float position[3];
  uint8_t color[4];  // R, G, B, A
};
static_assert(sizeof(BuildingVertex) == 16);

// Where GenerateVertexData writes: the mapped buffers (or any memory of their sizes). Null
// pointers stand for absent buffers.
struct GLBuildingBufferViews {
  BuildingVertex* fill_vertices = nullptr;
  uint16_t* fill_indices = nullptr;
  BuildingVertex* stroke_vertices = nullptr;
  uint16_t* stroke_indices = nullptr;
};

class GLBuildingGroupSubset : public BuildingGroupSubset {
 public:
  using VertexBuffer = renderer::SafeVBOWithAttributes<BuildingVertex>;
  using IndexBuffer = renderer::IndexBufferObject<unsigned short>;

  GLBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                        std::shared_ptr<KVTEntityResources> entity_resources,
                        std::shared_ptr<const KVTStyleTableProtocol> style_table,
                        bool indoor_buildings);

  // Creates the buffers, writes them and builds the entities; nothing when the subset has no
  // vertices.
  void DoneAddingBuildings() override;
  void SetUseFadingShaders(bool use_fading_shaders) override;

  // Writes every element of `views` (sized by counts()): the geometry, and zero wherever nothing
  // is drawn (skipped primitives, features without a drawable style, the rest after the last).
  virtual void WriteVertexData(const GLBuildingBufferViews& views) const = 0;

  // Colours are 0xAARRGGBB words in and out.
  // Lit by the two lights for the unit normal: brightness 0.7 + 0.3 s, with s the sum over the
  // lights of d.n times the front intensity (d.n > 0) or -d.n times the back one; channels
  // truncated and capped at 255.
  static uint32_t GenerateFaceColorLighting(uint32_t color, const building_geometry::Vec3& normal);
  // The colours of `count` walls: colors[i] is exactly
  // GenerateFaceColorLighting(color, WallNormal(a, b)) for a wall whose ends differ by
  // a - b = (dx[i], dy[i]). Walls are lit four at a time: lighting them one by one was most of
  // the time spent writing a block of buildings.
  static void LightWalls(uint32_t color, const float* dx, const float* dy, size_t count,
                         uint32_t* colors);
  // Each of R, G, B becomes floor(7 v / 8).
  static uint32_t GenerateStrokeColor(uint32_t color);
  // Alpha at most 160, so that buildings never hide what is behind them.
  static uint32_t FixFillColorAlpha(uint32_t color);
  // The shared polygon offset of the tile's parity; null without one.
  KVTx_base::reffed_ptr<renderer::PolygonState> GetPolygonStateForFill() const;

  const KVTx_base::reffed_ptr<VertexBuffer>& fill_vertex_buffer() const {
    return fill_vertex_buffer_;
  }
  const KVTx_base::reffed_ptr<IndexBuffer>& fill_index_buffer() const { return fill_index_buffer_; }
  const KVTx_base::reffed_ptr<VertexBuffer>& stroke_vertex_buffer() const {
    return stroke_vertex_buffer_;
  }
  const KVTx_base::reffed_ptr<IndexBuffer>& stroke_index_buffer() const {
    return stroke_index_buffer_;
  }

 protected:
  ~GLBuildingGroupSubset() override;

  virtual void InitIndexBuffers() {}
  // Maps the buffers, writes them and unmaps them; a buffer GL refuses to map leaves the
  // geometry unwritten.
  void GenerateVertexData();
  virtual KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForFill() = 0;
  virtual KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForStroke() = 0;

  KVTx_base::reffed_ptr<VertexBuffer> fill_vertex_buffer_;
  KVTx_base::reffed_ptr<IndexBuffer> fill_index_buffer_;
  KVTx_base::reffed_ptr<VertexBuffer> stroke_vertex_buffer_;
  KVTx_base::reffed_ptr<IndexBuffer> stroke_index_buffer_;

 private:
  KVTx_base::reffed_ptr<renderer::ShaderState> ShaderFor(bool fading) const;
};

class GL3DBuildingGroupSubset final : public GLBuildingGroupSubset {
 public:
  GL3DBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                          std::shared_ptr<KVTEntityResources> entity_resources,
                          std::shared_ptr<const KVTStyleTableProtocol> style_table,
                          bool indoor_buildings, bool smooth_shaded);

  void AddBuilding(const std::shared_ptr<platform::foundation::Object>& feature,
                   const Counts& counts) override;
  // A mesh of the subset's shading; there is no size limit.
  bool CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                const Counts& counts) const override;
  uint64_t NumBuildings() const override { return meshes_.size(); }
  void WriteVertexData(const GLBuildingBufferViews& views) const override;
  bool smooth_shaded() const { return smooth_shaded_; }

 protected:
  ~GL3DBuildingGroupSubset() override;
  KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForFill() override;
  KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForStroke() override;

 private:
  const bool smooth_shaded_;
  std::vector<std::shared_ptr<KVTStripifiedMesh>> meshes_;
};

class GLExtrudedBuildingGroupSubset final : public GLBuildingGroupSubset {
 public:
  GLExtrudedBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                                std::shared_ptr<KVTEntityResources> entity_resources,
                                std::shared_ptr<const KVTStyleTableProtocol> style_table,
                                bool indoor_buildings);

  void AddBuilding(const std::shared_ptr<platform::foundation::Object>& feature,
                   const Counts& counts) override;
  // A footprint that keeps the subset within 16-bit indices.
  bool CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                const Counts& counts) const override;
  uint64_t NumBuildings() const override { return buildings_.size(); }
  bool AddBuildingWithStyleIfItFits(const std::shared_ptr<platform::foundation::Object>& feature,
                                    const KVTModelStyle* style) override;
  void WriteVertexData(const GLBuildingBufferViews& views) const override;

 protected:
  ~GLExtrudedBuildingGroupSubset() override;
  void InitIndexBuffers() override;
  KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForFill() override;
  KVTx_base::reffed_ptr<renderer::VertexData> GetVertexDataForStroke() override;
  bool AddBorrowedBuilding(const platform::foundation::Object& feature,
                           const Counts& counts) override;

 private:
  // Every footprint in order; those given to AddBuilding are also held in `held_`, the others
  // are borrowed (AddBuildingWithStyle).
  std::vector<const KVTBuilding*> buildings_;
  std::vector<std::shared_ptr<KVTBuilding>> held_;
};

}  // namespace kvtcore::vector
