/*
 * Turns a group of building features into Metal vertex and index buffers and the entities that
 * draw them. Callers ask whether a feature fits, add it with its counts, and finish once;
 * finishing sizes the buffers from the summed counts, fills them from either the footprints or the
 * meshes, then binds uniforms and render states per pass. Features without a style and indices out
 * of range are skipped while filling, so a buffer may end up holding less than its capacity.
 * Without Metal resources no buffer, uniform or entity is made.
 */
#include "Vector/buildings/Metal/metal_building_group_subset.h"

#include "Vector/buildings/Metal/metal_building_uniform_state.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "model/style/KVTModelStyle.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "tiles/KVTTileCoords.h"

#include <cstring>
#include <utility>

namespace kvtcore::vector {
namespace metal_building_group_subset_internal {

using building_geometry::InRange;
using building_geometry::TileUnits;
using building_geometry::Vec3;

// What every vertex of one feature shares.
struct FeatureColors {
  uint32_t fill;  // premultiplied bytes
  uint32_t stroke;
  uint32_t light;
  float diffuse;
  float ambient;
};

// Resolves a style once per feature so that the loops below only copy finished values. Only the
// first fill colour counts, and the stroke is derived from the fill's premultiplied bytes, not
// from a stroke colour in the style.
FeatureColors ColorsOf(const KVTModelStyle& style) {
  FeatureColors colors;
  colors.fill = MetalBuildingGroupSubset::PremultipliedBytes(style.fillColors()[0]);
  colors.stroke = MetalBuildingGroupSubset::StrokeBytes(colors.fill);
  colors.light = MetalBuildingGroupSubset::PremultipliedBytes(style.lightColor());
  colors.diffuse = style.lightDiffuseFactor();
  colors.ambient = style.lightAmbient();
  return colors;
}

// Both colours must already be packed in memory order, because their four bytes are copied
// unchanged into the record. The fourth position and normal components are padding, written as 0
// so that no uninitialised bytes reach the buffer.
inline MetalBuildingVertex Vertex(const Vec3& p, const Vec3& n, uint32_t color, float diffuse,
                                  float ambient, uint32_t light) {
  MetalBuildingVertex v;
  v.position[0] = p.x;
  v.position[1] = p.y;
  v.position[2] = p.z;
  v.position[3] = 0;
  v.normal[0] = n.x;
  v.normal[1] = n.y;
  v.normal[2] = n.z;
  v.normal[3] = 0;
  std::memcpy(v.color, &color, 4);
  v.diffuse = diffuse;
  v.ambient = ambient;
  std::memcpy(v.light_color, &light, 4);
  return v;
}

inline MetalBuildingVertex StrokeVertex(const Vec3& p, const FeatureColors& colors) {
  return Vertex(p, {0, 0, 1}, colors.stroke, 0.0f, 1.0f, colors.light);
}

// Each argument must be at most 255, since a larger one would spill into the next channel. For
// example 128, 0, 0, 128 packs to 0x80000080, whose lowest byte, red, comes first in memory.
inline uint32_t PackBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Memory order R, G, B, A on the little-endian machines the kit runs on.
  return r | g << 8 | b << 16 | a << 24;
}

}  // namespace metal_building_group_subset_internal
using namespace metal_building_group_subset_internal;

MetalBuildingGroupSubset::MetalBuildingGroupSubset(
    std::shared_ptr<const KVTTileCoords> coords, std::shared_ptr<KVTEntityResources> resources,
    std::shared_ptr<const KVTStyleTableProtocol> style_table, bool disable_grow_on_zoom,
    bool indoor_buildings)
    : BuildingGroupSubset(std::move(coords), std::move(resources), std::move(style_table),
                          indoor_buildings),
      disable_grow_on_zoom_(disable_grow_on_zoom) {}

MetalBuildingGroupSubset::~MetalBuildingGroupSubset() = default;

// Adding 0.5 before the truncating cast rounds to nearest. For 0x80FF0000, a is 128 / 255, so red
// is 255 × a + 0.5 = 128.5, stored as 128, and alpha comes back as 128. No channel can exceed 255
// because a is at most 1.
uint32_t MetalBuildingGroupSubset::PremultipliedBytes(uint32_t color) {
  const float a = static_cast<float>(color >> 24) / 255.0f;
  auto scaled = [a](uint32_t channel) {
    return static_cast<uint32_t>(static_cast<float>(channel) * a + 0.5f);
  };
  return PackBytes(scaled((color >> 16) & 0xFF), scaled((color >> 8) & 0xFF), scaled(color & 0xFF),
                   static_cast<uint32_t>(a * 255.0f + 0.5f));
}

// Works on the packed result of PremultipliedBytes, where red is the lowest byte, and leaves alpha
// as it was. A red of 128 gives 7 × 128 / 8 = 112; multiplying before dividing keeps the precision
// that integer division would lose.
uint32_t MetalBuildingGroupSubset::StrokeBytes(uint32_t premultiplied) {
  auto darker = [premultiplied](int shift) { return 7 * ((premultiplied >> shift) & 0xFF) / 8; };
  return PackBytes(darker(0), darker(8), darker(16), premultiplied >> 24);
}

// Does not repeat the checks of CanAddBuildingWithCounts, so callers must ask first: if both lists
// were filled, DoneAddingBuildings would build only the footprints.
void MetalBuildingGroupSubset::AddBuilding(
    const std::shared_ptr<platform::foundation::Object>& feature, const Counts& counts) {
  if (auto mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature)) {
    meshes_.push_back(std::move(mesh));
  } else if (auto building = building_geometry::AsExactly<KVTBuilding>(feature)) {
    buildings_.push_back(std::move(building));
  } else {
    // An object of another type leaves counts_ alone, so no buffer space is reserved for it.
    return;
  }
  counts_ += counts;
}

// The first feature added decides the kind for the whole subset. Smooth-shaded meshes are refused
// because Create3DGeometry gives all three corners of a triangle the same normal.
bool MetalBuildingGroupSubset::CanAddBuildingWithCounts(const platform::foundation::Object& feature,
                                                        const Counts& counts) const {
  if (building_geometry::AsExactly<KVTBuilding>(feature) != nullptr) {
    if (!meshes_.empty()) return false;
  } else if (const auto* mesh = building_geometry::AsExactly<KVTStripifiedMesh>(feature)) {
    if (!buildings_.empty() || mesh->isSmoothShaded()) return false;
  } else {
    return false;
  }
  // Tests the total after adding, because the indices of later features are offset by all the
  // vertices before them and are stored as uint16_t.
  return (counts_ + counts).FitsIn16Bits();
}

// Capacities come from counts_, so it must run after the last AddBuilding and before the geometry
// is written. A buffer with nothing to hold stays null, and the later steps read that null as a
// choice: no strokes, or a draw by vertex range instead of by index.
void MetalBuildingGroupSubset::InitializeBuffers(const std::string& fill_label,
                                                 const std::string& stroke_label) {
  const auto& device = entity_resources_->sharedResources()->metalResources()->device();
  fill_vertices_ = std::make_shared<VertexBuffer>(device, counts_.vertex_count, fill_label);
  if (const uint64_t indices = counts_.roof_index_count + counts_.wall_index_count; indices != 0) {
    fill_indices_ = std::make_shared<IndexBuffer>(device, indices, fill_label);
  }
  if (counts_.stroke_vertex_count != 0) {
    stroke_vertices_ =
        std::make_shared<VertexBuffer>(device, counts_.stroke_vertex_count, stroke_label);
  }
  if (counts_.stroke_index_count != 0) {
    stroke_indices_ =
        std::make_shared<IndexBuffer>(device, counts_.stroke_index_count, stroke_label);
  }
}

// Writes each footprint as its roof vertices, followed by four separate vertices for every wall.
// Walls share no vertices with the roof or with each other, because each face needs its own
// normal.
void MetalBuildingGroupSubset::CreateExtrudedGeometry() {
  const TileUnits units(coords_.get());
  VertexBuffer& fill = *fill_vertices_;
  building_geometry::DrawableStyleCache styles(style_table_.get(), coords_.get(), false);
  for (const auto& building : buildings_) {
    const std::shared_ptr<KVTModelStyle>& style = styles.Find(*building);
    // Skipping here, before anything is added, keeps the bases of the next footprint right, as
    // they are read from the live counts.
    if (style == nullptr) continue;
    const FeatureColors c = ColorsOf(*style);
    const float top = units.Height(building->maxZ());
    const float bottom = units.Height(building->minZ());
    const auto& roof = building->indexedTriangleList()->vertices();
    const size_t n = roof.size();
    // The two bases drift apart because walls add only fill vertices. After one triangular
    // footprint with three walls, the next has fill_base 3 + 12 = 15 but stroke_base 3.
    const uint64_t fill_base = fill.count();
    const uint64_t stroke_base = stroke_vertices_ != nullptr ? stroke_vertices_->count() : 0;

    for (const auto& point : roof) {
      const Vec3 p = units.Point(point, top);
      fill.AddElement(Vertex(p, {0, 0, 1}, c.fill, c.diffuse, c.ambient, c.light));
      if (stroke_vertices_ != nullptr) stroke_vertices_->AddElement(StrokeVertex(p, c));
    }
    const auto& indices = building->indexedTriangleList()->indices();
    if (fill_indices_ != nullptr) {
      // The bound drops an incomplete last triple: with 7 indices, t takes 0 and 3 and the seventh
      // index is ignored.
      for (size_t t = 0; t + 3 <= indices.size(); t += 3) {
        // The check is against this roof's own n, not the buffer's size, since a larger index
        // would connect the roof to wall vertices or to another building. One bad corner drops the
        // whole triangle.
        if (!InRange(indices[t], n) || !InRange(indices[t + 1], n) || !InRange(indices[t + 2], n)) {
          continue;
        }
        for (size_t k = 0; k < 3; ++k) {
          // The narrowing loses nothing only while the subset's totals stay within the limit
          // tested by CanAddBuildingWithCounts.
          fill_indices_->AddElement(static_cast<uint16_t>(fill_base + indices[t + k]));
        }
      }
    }
    const auto& edges = *building->edgesIndices();
    if (stroke_indices_ != nullptr && stroke_vertices_ != nullptr) {
      for (size_t e = 0; e + 1 < edges.size(); e += 2) {
        if (!InRange(edges[e], n) || !InRange(edges[e + 1], n)) continue;
        stroke_indices_->AddElement(static_cast<uint16_t>(stroke_base + edges[e]));
        stroke_indices_->AddElement(static_cast<uint16_t>(stroke_base + edges[e + 1]));
      }
    }
    // Walls take a pass of their own, so they are built even when there are no stroke buffers. An
    // edge must run from a to b with the outside on its left, seen from above with y up; an edge
    // going west therefore faces south.
    for (size_t e = 0; e + 1 < edges.size(); e += 2) {
      if (!InRange(edges[e], n) || !InRange(edges[e + 1], n)) continue;
      const Vec3 a = units.Point(roof[edges[e]], bottom);
      const Vec3 b = units.Point(roof[edges[e + 1]], bottom);
      const Vec3 normal = building_geometry::WallNormal(a, b);
      // q is read before the four vertices go in, so offsets 0 to 3 mean a bottom, a top, b bottom
      // and b top.
      const auto q = static_cast<uint16_t>(fill.count());
      fill.AddElement(Vertex(a, normal, c.fill, c.diffuse, c.ambient, c.light));
      fill.AddElement(Vertex({a.x, a.y, top}, normal, c.fill, c.diffuse, c.ambient, c.light));
      fill.AddElement(Vertex(b, normal, c.fill, c.diffuse, c.ambient, c.light));
      fill.AddElement(Vertex({b.x, b.y, top}, normal, c.fill, c.diffuse, c.ambient, c.light));
      if (fill_indices_ != nullptr) {
        // Both triangles turn counter-clockwise seen from outside, which the culling state needs
        // to keep them. With q = 3 this yields 3, 4, 6 and 3, 6, 5; changing the vertex order
        // above means changing this list too.
        for (uint16_t offset : {0, 1, 3, 0, 3, 2}) {
          fill_indices_->AddElement(static_cast<uint16_t>(q + offset));
        }
      }
    }
  }
}

// Meshes are written without indices, three fresh vertices per triangle, so that neighbouring
// triangles can have different normals at a shared corner.
void MetalBuildingGroupSubset::Create3DGeometry() {
  const TileUnits units(coords_.get());
  VertexBuffer& fill = *fill_vertices_;
  building_geometry::DrawableStyleCache styles(style_table_.get(), coords_.get(), true);
  for (const auto& mesh : meshes_) {
    const std::shared_ptr<KVTModelStyle>& style = styles.Find(*mesh);
    if (style == nullptr) continue;
    const FeatureColors c = ColorsOf(*style);
    const auto vertices = mesh->vertices();
    building_geometry::ForEachMeshTriangle(*mesh, [&](const building_geometry::MeshTriangle& t) {
      if (!t.usable) return;
      const Vec3 normal = building_geometry::MeshTriangleNormal(*mesh, t);
      for (int i = 0; i < 3; ++i) {
        fill.AddElement(Vertex(units.Point(vertices[static_cast<size_t>(t.vertex[i])]), normal,
                               c.fill, c.diffuse, c.ambient, c.light));
      }
    });
    if (stroke_vertices_ == nullptr) continue;
    const auto edges = mesh->edgeIndices();
    for (size_t e = 0; e + 1 < edges.size(); e += 2) {
      if (!InRange(edges[e], vertices.size()) || !InRange(edges[e + 1], vertices.size())) continue;
      // Edges are expanded as well: every valid one adds two vertices that the line draw consumes
      // in pairs, so both ends must be added or neither.
      stroke_vertices_->AddElement(
          StrokeVertex(units.Point(vertices[static_cast<size_t>(edges[e])]), c));
      stroke_vertices_->AddElement(
          StrokeVertex(units.Point(vertices[static_cast<size_t>(edges[e + 1])]), c));
    }
  }
}

// Call once, after the last AddBuilding. Buffers come before geometry, and geometry before the
// entities, because the draw ranges are taken from the final vertex counts.
void MetalBuildingGroupSubset::DoneAddingBuildings() {
  // Styles are resolved per zoom here; the borrowed ones are not needed.
  given_styles_.clear();
  const auto& shared =
      entity_resources_ != nullptr ? entity_resources_->sharedResources() : nullptr;
  if (shared == nullptr || shared->metalResources() == nullptr) return;
  const auto vector_resources = shared->metalVectorResources();
  const std::string tile = coords_ != nullptr ? coords_->stringValue() : "";
  const std::string fill_label = "Building Fill " + tile;
  const std::string stroke_label = "Building Stroke " + tile;
  InitializeBuffers(fill_label, stroke_label);
  // One kind is enough to decide, as the two lists are never both filled when callers respect
  // CanAddBuildingWithCounts. With both empty, the mesh path runs over nothing.
  if (!buildings_.empty()) {
    CreateExtrudedGeometry();
  } else {
    Create3DGeometry();
  }

  using renderer::MetalEntity;
  using renderer::MetalRenderState;
  fill_uniform_ =
      std::make_shared<MetalBuildingUniformState>(disable_grow_on_zoom_, indoor_buildings_);
  // This call is what makes fills lit; the stroke uniform below goes without it and so keeps its
  // colour unlit.
  fill_uniform_->SetFillLights();
  // Applies a flag that SetUseFadingShaders may have received before the uniforms existed.
  fill_uniform_->set_use_fading_shaders(use_fading_shaders_);

  auto fill_buffers = std::make_shared<renderer::MetalBufferRenderState>(fill_vertices_, 0);
  std::shared_ptr<MetalRenderState> depth_write, depth_test, building_pipeline, depth_pipeline;
  if (vector_resources != nullptr) {
    depth_write = vector_resources->offsetPolygonStateForTileCoordsParity(tile_parity_, true);
    depth_test = vector_resources->offsetPolygonStateForTileCoordsParity(tile_parity_, false);
    building_pipeline = vector_resources->buildingPipelineRenderState();
    depth_pipeline = vector_resources->buildingDepthPassPipelineRenderState();
  }
  // Agrees with the winding of the wall triangles above; reversing either one alone would hide the
  // outer walls and show the inner ones.
  auto culling = std::make_shared<renderer::MetalCullingWindingRenderState>(
      platform::metal::CullMode::kBack, platform::metal::Winding::kCounterClockwise);
  auto set = [](MetalEntity* entity, std::shared_ptr<MetalRenderState> state, int32_t pass) {
    // An empty pipeline or depth state (the library lacks a function) leaves the default.
    if (state != nullptr) entity->SetRenderState(std::move(state), pass);
  };

  KVTx_base::reffed_ptr<MetalEntity> fill(new MetalEntity, KVTx_base::kAdoptReference);
  // The same buffers are drawn twice, first to lay down depth and then for colour, with only the
  // depth state and the pipeline differing between the passes.
  for (const int32_t pass : {kBuildingDepthPass, kBuildingColorPass}) {
    const bool depth_pass = pass == kBuildingDepthPass;
    fill->SetUniformState(fill_uniform_, pass);
    set(fill.get(), fill_buffers, pass);
    set(fill.get(), depth_pass ? depth_write : depth_test, pass);
    set(fill.get(), culling, pass);
    set(fill.get(), depth_pass ? depth_pipeline : building_pipeline, pass);
    if (fill_indices_ != nullptr) {
      fill->SetIndexBuffer(fill_indices_, pass);
    } else {
      // Uses the count and not the capacity, because skipped features leave unwritten records at
      // the end of the buffer.
      fill->SetDrawRange({0, fill_vertices_->count()}, pass);
    }
  }
  fill_entity_ = fill;

  if (stroke_vertices_ != nullptr) {
    KVTx_base::reffed_ptr<MetalEntity> stroke(new MetalEntity, KVTx_base::kAdoptReference);
    stroke_uniform_ =
        std::make_shared<MetalBuildingUniformState>(disable_grow_on_zoom_, indoor_buildings_);
    stroke_uniform_->set_use_fading_shaders(use_fading_shaders_);
    set(stroke.get(), std::make_shared<renderer::MetalBufferRenderState>(stroke_vertices_, 0),
        kBuildingColorPass);
    set(stroke.get(), depth_test, kBuildingColorPass);
    set(stroke.get(), building_pipeline, kBuildingColorPass);
    // Needed because the vertices or indices come in pairs. Lines have no back face, so no culling
    // state is set for strokes.
    stroke->SetPrimitiveType(platform::metal::PrimitiveType::kLine, kBuildingColorPass);
    // Footprint outlines share roof corners through indices, while mesh edges were expanded into
    // pairs and are drawn by range.
    if (stroke_indices_ != nullptr) {
      stroke->SetIndexBuffer(stroke_indices_, kBuildingColorPass);
    } else {
      stroke->SetDrawRange({0, stroke_vertices_->count()}, kBuildingColorPass);
    }
    stroke->SetUniformState(stroke_uniform_, kBuildingColorPass);
    stroke_entity_ = stroke;
  }
}

// Works before and after DoneAddingBuildings: the stored flag serves uniforms still to be made,
// and the null checks cover a subset with no strokes or no Metal resources.
void MetalBuildingGroupSubset::SetUseFadingShaders(bool use_fading_shaders) {
  use_fading_shaders_ = use_fading_shaders;
  if (fill_uniform_ != nullptr) fill_uniform_->set_use_fading_shaders(use_fading_shaders);
  if (stroke_uniform_ != nullptr) stroke_uniform_->set_use_fading_shaders(use_fading_shaders);
}

KVTx_base::reffed_ptr<BuildingGroupSubset>
CreateMetalBuildingGroupSubset(std::shared_ptr<const KVTTileCoords> coords,
                               std::shared_ptr<KVTEntityResources> entity_resources,
                               std::shared_ptr<const KVTStyleTableProtocol> style_table,
                               bool disable_grow_on_zoom, bool indoor_buildings) {
  return KVTx_base::reffed_ptr<BuildingGroupSubset>(
      new MetalBuildingGroupSubset(std::move(coords), std::move(entity_resources),
                                   std::move(style_table), disable_grow_on_zoom, indoor_buildings),
      KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
