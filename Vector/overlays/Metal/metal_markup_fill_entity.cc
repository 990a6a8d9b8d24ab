#include "Vector/overlays/Metal/metal_markup_fill_entity.h"

#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace {

// SimpleColorRunVertex of the shader library.
struct MetalFillVertex {
  float x, y;
  uint32_t fill;
};
static_assert(sizeof(MetalFillVertex) == 12);

// A fill's record: its matrix, then its colour.
struct MetalFillRecord {
  float matrix[16];
  uint32_t color;
};
static_assert(sizeof(MetalFillRecord) == 17 * 4);

// The streams of a run's calls, one each.
struct CallStreams : renderer::RunStreams {
  std::vector<std::unique_ptr<renderer::RunStreams>> calls;
};

// False when the call's buffers cannot be had (its fills then draw one by one).
bool DrawFillCall(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                  renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                  MetalMarkupFillEntity* const* fills, size_t count,
                  renderer::MetalRunStreams& streams) {
  size_t vertex_count = 0, index_count = 0;
  for (size_t j = 0; j < count; ++j) {
    vertex_count += fills[j]->triangles().vertices.size();
    index_count += fills[j]->triangles().indices.size();
  }
  streams.vertex_size = sizeof(MetalFillVertex);
  streams.vertices.resize(vertex_count * sizeof(MetalFillVertex));
  streams.records.resize(count * sizeof(MetalFillRecord));
  streams.indices.resize(index_count);
  auto* vertices = reinterpret_cast<MetalFillVertex*>(streams.vertices.data());
  auto* records = reinterpret_cast<MetalFillRecord*>(streams.records.data());
  uint32_t* indices = streams.indices.data();
  uint32_t first = 0;
  for (size_t j = 0; j < count; ++j) {
    MetalMarkupFillEntity& fill = *fills[j];
    const math::Matrix4f& mvp = fill.UpdatedMVPMatrix(pass, camera);
    std::memcpy(records[j].matrix, &mvp.columns[0][0], sizeof records[j].matrix);
    records[j].color = fill.color();
    const KVTPolygon2D::FillTriangles& triangles = fill.triangles();
    for (const math::Vector2f& v : triangles.vertices) {
      *vertices++ = {v.x, v.y, static_cast<uint32_t>(j)};
    }
    for (const uint16_t index : triangles.indices) *indices++ = first + index;
    first += static_cast<uint32_t>(triangles.vertices.size());
  }
  return streams.DrawTriangles(target, pipeline, *fills[0], pass);
}

}  // namespace

MetalMarkupFillEntity::MetalMarkupFillEntity(
    std::shared_ptr<const KVTPolygon2D::FillTriangles> triangles, uint32_t color,
    renderer::KVTPassID pass, std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline)
    : triangles_(std::move(triangles)), color_(color), pass_(pass),
      run_pipeline_(std::move(run_pipeline)) {
  MarkDrawsInRuns();
}

MetalMarkupFillEntity::~MetalMarkupFillEntity() = default;

renderer::RunKey MetalMarkupFillEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  if (pass != pass_ || DrawsInScreenPlane() || triangles_->vertices.size() > kMaxCallVertices) {
    return {};
  }
  static const char kKind = 0;
  return renderer::MetalRunStreams::KeyOfPlainEntity(*this, pass, &kKind, run_pipeline_.get());
}

void MetalMarkupFillEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                    renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                    size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  auto* kept = dynamic_cast<CallStreams*>(streams->get());
  if (kept == nullptr) {
    *streams = std::make_unique<CallStreams>();
    kept = static_cast<CallStreams*>(streams->get());
  }
  // Calls of whole fills, each within the vertex bound.
  size_t call = 0;
  for (size_t begin = 0; begin < count; ++call) {
    size_t end = begin, vertices = 0;
    while (end < count) {
      const size_t more =
          static_cast<MetalMarkupFillEntity*>(run[end])->triangles().vertices.size();
      if (end > begin && vertices + more > kMaxCallVertices) break;
      vertices += more;
      ++end;
    }
    if (kept->calls.size() <= call) kept->calls.emplace_back();
    renderer::MetalRunStreams::DrawRun<MetalMarkupFillEntity>(
        renderer, bin, pass, run + begin, end - begin, &kept->calls[call],
        [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
            MetalMarkupFillEntity* const* fills, size_t n, renderer::MetalRunStreams& own) {
          return DrawFillCall(target, camera, pass, *run_pipeline_, fills, n, own);
        });
    begin = end;
  }
  kept->calls.resize(call);
}

}  // namespace kvtcore::vector
