#pragma once

// kvtcore::vector::MetalBuildingGroupSubset: the building subset when Metal draws. It holds
// either extruded footprints or flat-shaded meshes, never both, and lights faces on the GPU:
// every vertex carries its normal, its premultiplied colour, the style's light colour and its
// diffuse and ambient factors; the uniforms (MetalBuildingUniformState) carry the lights, the
// matrix (heights grown by zoom), the indoor alpha and the fade depths. Fills draw in pass 14
// (depth only, back faces culled) and pass 15 (colour); strokes (the roof outline of footprints,
// the edges of meshes) as lines in pass 15.
//
// MetalBuildingVertex (48 bytes): 0 position x, y, z, 0 (tile units); 16 normal x, y, z, 0;
// 32 colour R, G, B, A (premultiplied bytes); 36 diffuse factor; 40 ambient factor; 44 light
// colour R, G, B, A (premultiplied bytes). Strokes carry normal (0, 0, 1), diffuse 0, ambient 1.
//
// Colours: 0xAARRGGBB becomes premultiplied bytes, each channel truncate(v × a + 0.5) with
// a = A / 255; the fill alpha is not capped. A stroke is the fill's premultiplied colour with
// R, G, B at truncate(7 v / 8).
//
// Bad input: a roof triangle, wall, stroke edge, mesh triangle or mesh edge that names a vertex
// outside its array adds nothing, and the draws cover only what was added. A mesh normal entry
// that names no normal gives way to the triangle's face normal.
//
// Thread safety: see BuildingGroupSubset.

#include "Vector/buildings/building_geometry.h"
#include "Vector/buildings/building_group_subset.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::renderer {
template <typename T>
class MetalTypedBufferObject;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalBuildingUniformState;

struct MetalBuildingVertex {
  float position[4];
  float normal[4];
  uint8_t color[4];
  float diffuse;
  float ambient;
  uint8_t light_color[4];
};
static_assert(sizeof(MetalBuildingVertex) == 48);

class MetalBuildingGroupSubset final : public BuildingGroupSubset {
 public:
  using VertexBuffer = renderer::MetalTypedBufferObject<MetalBuildingVertex>;
  using IndexBuffer = renderer::MetalTypedBufferObject<uint16_t>;

  MetalBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                           std::shared_ptr<KVTEntityResources> entity_resources,
                           std::shared_ptr<const KVTStyleTableProtocol> style_table,
                           bool disable_grow_on_zoom, bool indoor_buildings);

  void AddBuilding(const std::shared_ptr<platform::foundation::Object>& feature,
                   const Counts& counts) override;
  // Footprints after footprints or flat meshes after flat meshes, within 16-bit indices.
  bool CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                const Counts& counts) const override;
  uint64_t NumBuildings() const override { return buildings_.size() + meshes_.size(); }
  // Buffers, geometry, uniforms and entities; nothing without a Metal device.
  void DoneAddingBuildings() override;
  // On the colour-pass uniforms of both entities, every time.
  void SetUseFadingShaders(bool use_fading_shaders) override;

  // 0xAARRGGBB to premultiplied R, G, B, A bytes in memory order.
  static uint32_t PremultipliedBytes(uint32_t color);
  // The stroke of a premultiplied fill: R, G, B at truncate(7 v / 8).
  static uint32_t StrokeBytes(uint32_t premultiplied);

  const std::shared_ptr<VertexBuffer>& fill_vertex_buffer() const { return fill_vertices_; }
  const std::shared_ptr<IndexBuffer>& fill_index_buffer() const { return fill_indices_; }
  const std::shared_ptr<VertexBuffer>& stroke_vertex_buffer() const { return stroke_vertices_; }
  const std::shared_ptr<IndexBuffer>& stroke_index_buffer() const { return stroke_indices_; }
  const std::shared_ptr<MetalBuildingUniformState>& fill_uniform() const { return fill_uniform_; }
  const std::shared_ptr<MetalBuildingUniformState>& stroke_uniform() const {
    return stroke_uniform_;
  }

 protected:
  ~MetalBuildingGroupSubset() override;

 private:
  void InitializeBuffers(const std::string& fill_label, const std::string& stroke_label);
  void CreateExtrudedGeometry();
  void Create3DGeometry();

  std::vector<std::shared_ptr<KVTBuilding>> buildings_;
  std::vector<std::shared_ptr<KVTStripifiedMesh>> meshes_;
  std::shared_ptr<VertexBuffer> fill_vertices_;
  std::shared_ptr<IndexBuffer> fill_indices_;
  std::shared_ptr<VertexBuffer> stroke_vertices_;
  std::shared_ptr<IndexBuffer> stroke_indices_;
  std::shared_ptr<MetalBuildingUniformState> fill_uniform_;
  std::shared_ptr<MetalBuildingUniformState> stroke_uniform_;
  const bool disable_grow_on_zoom_;
};

}  // namespace kvtcore::vector
