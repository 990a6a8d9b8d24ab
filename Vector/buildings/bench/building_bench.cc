// Building 5,000 extruded buildings (boxes of four walls, one style) into building groups, the
// call the render tile makes, on GL (buffers made and mapped in a context, faces lit on the
// CPU) and on the executing Metal device (vertices with normals and light), against a plain
// loop that makes the same buffers and writes the same vertex and index bytes with a fixed
// colour and no style lookup, lighting or index checks. The group's share (styles, counts,
// lighting, the checks of server indices, entities) must keep it at least half as fast.
//
// Both sides make their GL buffers through the renderer's buffer objects, so both take over
// the storage that the previous call's buffers left in the buffer storage pool, as the kit does
// when a tile's buildings replace those of a tile that went: the baseline is the same buffers
// written by hand, made the way the kit makes buffers. Repeating one tile means every buffer
// finds storage of exactly its size, the most favourable case of that pool.

#include "Vector/buildings/Metal/metal_building_group_subset.h"
#include "Vector/buildings/building_group.h"
#include "Vector/buildings/building_group_subset.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/buildings/gl_building_group_subset.h"
#include "platform/gles/display.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/metal/metal_buffer.h"
#include "testing/bench_report.h"

#include <GLES2/gl2.h>
#include <catch2/catch.hpp>

#include <cstring>
#include <filesystem>
#include <vector>

namespace kvt_building_bench {
using namespace kvtcore::vector;
using namespace kvt_building_testing;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;

constexpr int kBuildings = 5000;

std::vector<BuildingGroup::Feature> Buildings() {
  const auto tile = Tile();
  std::vector<BuildingGroup::Feature> features;
  for (int i = 0; i < kBuildings; ++i) {
    const double u = 0.01 * (i % 90) + 0.02, v = 0.01 * (i / 90) + 0.02;
    features.push_back(Box(*tile, u, v, u + 0.006, v + 0.006, 0.002 + 0.0001 * (i % 7)));
  }
  return features;
}

const std::vector<StyleFixture> kStyles = {{{0xA0C08040}}};

// The runs the groups make: as many whole buildings as 16-bit indices allow.
std::vector<std::vector<const KVTBuilding*>> Runs(const std::vector<BuildingGroup::Feature>& all) {
  std::vector<std::vector<const KVTBuilding*>> runs(1);
  Counts open;
  for (const auto& feature : all) {
    const auto* building = static_cast<const KVTBuilding*>(feature.get());
    const Counts counts = Counts::GetCountsForBuilding(*building);
    if (!(open + counts).FitsIn16Bits()) {
      runs.emplace_back();
      open = Counts{};
    }
    open += counts;
    runs.back().push_back(building);
  }
  return runs;
}

// Writes one run's vertices and indices as the subsets lay them out (roofs, then walls; the
// outline), tile units and a fixed colour; `fill` and `stroke` take a vertex, the index sinks
// an index.
template <typename Vertex, typename Sinks>
void WriteRun(const std::vector<const KVTBuilding*>& run, Sinks& sinks) {
  const auto bounds = Tile()->bound2D();
  const int64_t min_x = bounds.min_point().x(), min_y = bounds.min_point().y();
  const float inverse = 1.0f / static_cast<float>(int64_t{bounds.max_point().x()} - min_x);
  uint32_t fill = 0, stroke = 0;
  for (const KVTBuilding* b : run) {
    const auto& roof = b->indexedTriangleList()->vertices();
    const float top = b->maxZ() * inverse, bottom = b->minZ() * inverse;
    for (const auto& p : roof) {
      const float x = (p.x() - min_x) * inverse, y = (p.y() - min_y) * inverse;
      sinks.fill(x, y, top);
      sinks.stroke(x, y, top);
    }
    for (int32_t i : b->indexedTriangleList()->indices()) sinks.roof_index(fill + i);
    const auto& edges = *b->edgesIndices();
    for (uint16_t e : edges) sinks.stroke_index(stroke + e);
    fill += roof.size();
    stroke += roof.size();
    for (size_t e = 0; e + 1 < edges.size(); e += 2) {
      const auto& a = roof[edges[e]];
      const auto& c = roof[edges[e + 1]];
      const float ax = (a.x() - min_x) * inverse, ay = (a.y() - min_y) * inverse;
      const float cx = (c.x() - min_x) * inverse, cy = (c.y() - min_y) * inverse;
      sinks.fill(ax, ay, bottom);
      sinks.fill(ax, ay, top);
      sinks.fill(cx, cy, bottom);
      sinks.fill(cx, cy, top);
      for (uint32_t k : {0u, 1u, 3u, 0u, 3u, 2u}) sinks.wall_index(fill + k);
      fill += 4;
    }
  }
}

TEST_CASE("building subsets of 5,000 extruded buildings") {
  // The kit's images (the polyline colour strips and road masks the shared resources load)
  // from the bundle the build packs, as a host's bundle would give them.
  const kvtcore::renderer::testing::ScopedKitResourceDirectory kitImages{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  platform::gles::UseSoftwareRendererForTesting();
  const auto features = Buildings();
  const auto runs = Runs(features);
  auto table = std::make_shared<BuildingStyleTable>(kStyles);

  {
    auto context = KVTIOSGLContext::initWithAPI(
        platform::gles::RenderingAPI::kOpenGLES2,
        kvtcore::renderer::GLContextPool::GetGLContextPool()->GetSystemSharegroup());
    REQUIRE(context != nullptr);
    REQUIRE(KVTIOSGLContext::setCurrentContext(context));
    auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
    shared->completeInitialization();
    auto resources = KVTEntityResources::initWithSharedResources(
        shared, nullptr, nullptr,
        KVTVectorMapResources::initWithEntityRenderingViewContext(
            context, platform::foundation::Thread::current()),
        nullptr, nullptr);
    auto kit = [&] {
      reffed_ptr<BuildingGroup> group(
          new BuildingGroup(Tile(), features, table, resources, false, false, false),
          kAdoptReference);
      CHECK(group->subsets().size() == runs.size());
    };
    using VertexBuffer = GLBuildingGroupSubset::VertexBuffer;
    using IndexBuffer = GLBuildingGroupSubset::IndexBuffer;
    const kvtcore::renderer::VertexAttribute attributes[] = {{0, 3, GL_FLOAT, false, 0},
                                                             {2, 4, GL_UNSIGNED_BYTE, true, 12}};
    auto by_hand = [&] {
      // Every run's buffers live to the end of the call, as a group keeps its subsets'.
      std::vector<reffed_ptr<kvtcore::renderer::BufferObject>> kept;
      for (const auto& run : runs) {
        Counts counts;
        for (const KVTBuilding* b : run) counts += Counts::GetCountsForBuilding(*b);
        reffed_ptr<VertexBuffer> fill(
            new VertexBuffer(nullptr, counts.vertex_count, GL_STATIC_DRAW, "fill", attributes, 2),
            kAdoptReference);
        reffed_ptr<VertexBuffer> stroke(new VertexBuffer(nullptr, counts.stroke_vertex_count,
                                                         GL_STATIC_DRAW, "stroke", attributes, 2),
                                        kAdoptReference);
        reffed_ptr<IndexBuffer> fill_indices(
            new IndexBuffer(counts.roof_index_count + counts.wall_index_count, GL_STATIC_DRAW, "i"),
            kAdoptReference);
        reffed_ptr<IndexBuffer> stroke_indices(
            new IndexBuffer(counts.stroke_index_count, GL_STATIC_DRAW, "s"), kAdoptReference);
        struct Sinks {
          BuildingVertex *fill, *stroke_vertex;
          uint16_t *roof, *wall, *stroke_indices;
          void fill_vertex(float x, float y, float z) {
            *fill++ = {{x, y, z}, {192, 128, 64, 160}};
          }
          void stroke_one(float x, float y, float z) {
            *stroke_vertex++ = {{x, y, z}, {168, 112, 56, 160}};
          }
        };
        struct Adapter {
          Sinks s;
          void fill(float x, float y, float z) { s.fill_vertex(x, y, z); }
          void stroke(float x, float y, float z) { s.stroke_one(x, y, z); }
          void roof_index(uint32_t i) { *s.roof++ = static_cast<uint16_t>(i); }
          void wall_index(uint32_t i) { *s.wall++ = static_cast<uint16_t>(i); }
          void stroke_index(uint32_t i) { *s.stroke_indices++ = static_cast<uint16_t>(i); }
        };
        auto* v = static_cast<BuildingVertex*>(fill->BindAndMapBufferUnsafe());
        auto* sv = static_cast<BuildingVertex*>(stroke->BindAndMapBufferUnsafe());
        auto* fi = static_cast<uint16_t*>(fill_indices->BindAndMapBufferUnsafe());
        auto* si = static_cast<uint16_t*>(stroke_indices->BindAndMapBufferUnsafe());
        Adapter sinks{{v, sv, fi, fi + counts.roof_index_count, si}};
        WriteRun<BuildingVertex>(run, sinks);
        fill->BindAndUnmapBuffer();
        stroke->BindAndUnmapBuffer();
        fill_indices->BindAndUnmapBuffer();
        stroke_indices->BindAndUnmapBuffer();
        kept.insert(kept.end(), {fill, stroke, fill_indices, stroke_indices});
      }
    };
    kit();
    by_hand();
    kvt::bench::Compare("GL building groups of 5,000 extruded buildings",
                        "the same buffers written by hand, no styles or lighting",
                        kvt::bench::Goal::Faster(0.5), kit, by_hand);
    KVTIOSGLContext::setCurrentContext(nullptr);
  }

  {
    auto resources = MetalBuildingResources(platform::metal::SystemDeviceKind::kExecuting);
    REQUIRE(resources != nullptr);
    const auto& device = resources->sharedResources()->metalResources()->device();
    auto kit = [&] {
      reffed_ptr<BuildingGroup> group(
          new BuildingGroup(Tile(), features, table, resources, false, false, false),
          kAdoptReference);
      CHECK(group->subsets().size() == runs.size());
    };
    auto by_hand = [&] {
      using VertexBuffer = MetalBuildingGroupSubset::VertexBuffer;
      using IndexBuffer = MetalBuildingGroupSubset::IndexBuffer;
      // Every run's buffers live to the end of the call, as a group keeps its subsets'.
      std::vector<std::shared_ptr<kvtcore::renderer::MetalBuffer>> kept;
      for (const auto& run : runs) {
        Counts counts;
        for (const KVTBuilding* b : run) counts += Counts::GetCountsForBuilding(*b);
        auto fill_buffer = std::make_shared<VertexBuffer>(device, counts.vertex_count, "fill");
        auto stroke_buffer =
            std::make_shared<VertexBuffer>(device, counts.stroke_vertex_count, "stroke");
        auto fill_index_buffer = std::make_shared<IndexBuffer>(
            device, counts.roof_index_count + counts.wall_index_count, "i");
        auto stroke_index_buffer =
            std::make_shared<IndexBuffer>(device, counts.stroke_index_count, "s");
        kept.insert(kept.end(),
                    {fill_buffer, stroke_buffer, fill_index_buffer, stroke_index_buffer});
        VertexBuffer& fill = *fill_buffer;
        VertexBuffer& stroke = *stroke_buffer;
        IndexBuffer& fill_indices = *fill_index_buffer;
        IndexBuffer& stroke_indices = *stroke_index_buffer;
        struct Adapter {
          VertexBuffer& fill_buffer;
          VertexBuffer& stroke_buffer;
          IndexBuffer& roof;
          IndexBuffer& strokes;
          static MetalBuildingVertex V(float x, float y, float z, float ambient) {
            return {{x, y, z, 0}, {0, 0, 1, 0}, {120, 80, 40, 160},
                    0.3f,         ambient,      {255, 255, 255, 255}};
          }
          void fill(float x, float y, float z) { fill_buffer.AddElement(V(x, y, z, 0.7f)); }
          void stroke(float x, float y, float z) { stroke_buffer.AddElement(V(x, y, z, 1.0f)); }
          void roof_index(uint32_t i) { roof.AddElement(static_cast<uint16_t>(i)); }
          // Each building's walls follow its roof in the Metal index buffer.
          void wall_index(uint32_t i) { roof.AddElement(static_cast<uint16_t>(i)); }
          void stroke_index(uint32_t i) { strokes.AddElement(static_cast<uint16_t>(i)); }
        } sinks{fill, stroke, fill_indices, stroke_indices};
        WriteRun<MetalBuildingVertex>(run, sinks);
      }
    };
    kit();
    by_hand();
    kvt::bench::Compare("Metal building groups of 5,000 extruded buildings",
                        "the same buffers written by hand, no styles or lighting",
                        kvt::bench::Goal::Faster(0.5), kit, by_hand);
  }
}

}  // namespace kvt_building_bench
