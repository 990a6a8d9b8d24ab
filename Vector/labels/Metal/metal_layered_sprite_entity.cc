#include "Vector/labels/Metal/metal_layered_sprite_entity.h"

#include "corelib/scheduling/per_thread.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"
#include "renderer/run_ranges.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace {

// The layers a run's icon may have: the vertex function hands these on, and the run's fragment
// function draws these alone.
constexpr int kRunLayers = 2;

// LayeredSpriteRunVertex of the shader library.
struct RunVertex {
  float u, v;
  uint32_t icon;
  uint32_t unused;
};
static_assert(sizeof(RunVertex) == 16);

// An icon's record: its blocks as one draw of it sends them, of the vertex block's matrix the
// first two columns; its placement holds the matrix's fourth column.
struct RunRecord {
  renderer::MetalRunStreams::MatrixColumns matrix;
  float quad_bounds[4];
  float normalized_quad_bounds[4];
  LayeredSpriteUniformState::FragmentBlock fragment;
  LayeredSpriteUniformState::LayeredSpritePerLayerFragmentUniforms layers[kRunLayers];
};
static_assert(sizeof(RunRecord) == 58 * 4);
using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;

// The flipped unit quad's corners (u, v) in strip order; the run function draws the strip's two
// triangles.
constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

LayeredSpriteUniformState* LayersOf(const renderer::MetalEntity& entity, renderer::KVTPassID pass) {
  // Only the plain state: a subclass may send its blocks otherwise.
  const renderer::MetalEntity::PassInfo* info = entity.PassSettings(pass);
  renderer::MetalUniformState* state = info != nullptr ? info->uniform_state.get() : nullptr;
  if (state == nullptr || typeid(*state) != typeid(LayeredSpriteUniformState)) return nullptr;
  return static_cast<LayeredSpriteUniformState*>(state);
}

// Fills the vertices, records and placements of `count` icons, each at its place in the
// streams' layout (MetalRunLayout). The vertices are kept in one buffer and written where an
// icon took a new place.
void FillIcons(const renderer::Camera3D& camera, renderer::KVTPassID pass,
               LayeredSpriteEntity* const* icons, size_t count,
               renderer::MetalRunStreams& streams) {
  renderer::MetalRunLayout& layout = streams.layout;
  static constinit PerThreadValue<std::vector<renderer::MetalRunLayout::Place>> places_slot;
  std::vector<renderer::MetalRunLayout::Place>& places = places_slot.get();
  places.resize(count);
  layout.Begin();
  for (size_t j = 0; j < count; ++j) layout.Take(icons[j]->run_serial(), 1, 0, 0);
  layout.End();
  for (size_t j = 0; j < count; ++j) places[j] = *layout.Find(icons[j]->run_serial());
  streams.vertex_size = sizeof(RunVertex);
  streams.vertices.resize(size_t{layout.quads()} * 4 * sizeof(RunVertex));
  streams.records.resize(size_t{layout.slots()} * sizeof(RunRecord));
  streams.placements.resize(size_t{layout.slots()} * sizeof(RunPlacement));
  streams.tables.resize(size_t{layout.slots()} * sizeof(float));
  auto* vertices = reinterpret_cast<RunVertex*>(streams.vertices.data());
  auto* records = reinterpret_cast<RunRecord*>(streams.records.data());
  auto* placements = reinterpret_cast<RunPlacement*>(streams.placements.data());
  auto* opacities = reinterpret_cast<float*>(streams.tables.data());
  for (size_t j = 0; j < count; ++j) {
    LayeredSpriteEntity& icon = *icons[j];
    const renderer::MetalRunLayout::Place& place = places[j];
    LayeredSpriteUniformState& layers = *LayersOf(icon, pass);
    layers.PrepareVertexBlock(icon.UpdatedMVPMatrix(pass, camera),
                              icon.PixelAlignsInScreenPlane() && icon.DrawsInScreenPlane());
    RunRecord& record = records[place.slot];
    const LayeredSpriteUniformState::VertexBlock& block = layers.vertex_block;
    math::Matrix4f mvp;
    std::memcpy(&mvp.columns[0][0], block.mvp, sizeof block.mvp);
    renderer::MetalRunStreams::SplitMatrix(mvp, &record.matrix, &placements[place.slot]);
    std::memcpy(record.quad_bounds, block.quad_bounds, sizeof record.quad_bounds);
    std::memcpy(record.normalized_quad_bounds, block.normalized_quad_bounds,
                sizeof record.normalized_quad_bounds);
    // An icon's opacity changes at every frame of its fade: it goes to the opacities, next to
    // its neighbours', rather than into a record of 232 bytes among others that stay.
    record.fragment = layers.fragment_block;
    record.fragment.opacity = 0;
    opacities[place.slot] = layers.fragment_block.opacity;
    // One draw reads zero past its layer blocks.
    std::memset(record.layers, 0, sizeof record.layers);
    const size_t n = std::min<size_t>(layers.layer_uniforms.size(), kRunLayers);
    std::memcpy(record.layers, layers.layer_uniforms.data(), n * sizeof(record.layers[0]));
    if (!place.changed) continue;
    const uint32_t base = place.first_quad * 4;
    for (uint32_t k = 0; k < 4; ++k) {
      vertices[base + k] = {kCorners[k][0], kCorners[k][1], place.slot, 0};
    }
    streams.MarkChanged(renderer::MetalRunStreams::kVertexStream, base * sizeof(RunVertex),
                        4 * sizeof(RunVertex));
  }
}

// False when the run's buffers cannot be had (the icons then draw one by one). The icons come
// from `pool` when there is one, else from the run's own streams; the run's quads name them in
// the run's order.
bool DrawIconRun(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                 renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                 LayeredSpriteEntity* const* icons, size_t count,
                 renderer::MetalRunStreams& streams, const renderer::MetalRunStreams* pool) {
  const renderer::MetalRunLayout* layout = &streams.layout;
  if (pool != nullptr) {
    layout = &pool->layout;
    streams.vertices.clear();
    streams.records.clear();
    streams.placements.clear();
    streams.tables.clear();
  } else {
    FillIcons(camera, pass, icons, count, streams);
  }
  streams.quads = true;
  streams.indices.resize(count);
  for (size_t j = 0; j < count; ++j) {
    const renderer::MetalRunLayout::Place* place = layout->Find(icons[j]->run_serial());
    if (place == nullptr) return false;
    streams.indices[j] = place->first_quad * 4;
  }
  return streams.DrawTriangles(target, pipeline, *icons[0], pass, pool);
}

}  // namespace

LayeredSpriteEntity::LayeredSpriteEntity(
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalBuffer> unit_quad)
    : run_pipeline_(std::move(run_pipeline)), unit_quad_(std::move(unit_quad)),
      run_serial_(renderer::NewRunSerial()) {
  MarkDrawsInRuns();
}

LayeredSpriteEntity::~LayeredSpriteEntity() = default;

renderer::RunKey LayeredSpriteEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  using renderer::MetalRenderState;
  // Read in place: asked of every icon at every frame.
  const PassInfo* info = PassSettings(pass);
  if (run_pipeline_ == nullptr || unit_quad_ == nullptr || info == nullptr ||
      info->depth_clear_mode != renderer::kDepthClearNever || info->instance_count != 1 ||
      info->index_buffer != nullptr || !(info->draw_range == renderer::Range{0, 4}) ||
      info->primitive_type != platform::metal::PrimitiveType::kTriangleStrip) {
    return {};
  }
  const LayeredSpriteUniformState* layers = LayersOf(*this, pass);
  if (layers == nullptr || layers->layer_count() > kRunLayers) return {};
  const auto& states = info->render_states;
  if (states[MetalRenderState::kDepthStencil] != nullptr ||
      states[MetalRenderState::kCullingAndWindingOrder] != nullptr) {
    return {};
  }
  // The shared unit quad alone: the run draws its own corners.
  const auto* buffers = dynamic_cast<const renderer::MetalBufferRenderState*>(
      states[MetalRenderState::kBuffers].get());
  if (buffers == nullptr || buffers->vertex_bindings().size() != 1 ||
      !buffers->fragment_bindings().empty() || buffers->vertex_bindings()[0].buffer != unit_quad_ ||
      buffers->vertex_bindings()[0].offset != 0 || buffers->vertex_bindings()[0].index != 0) {
    return {};
  }
  const void* texture = renderer::MetalRunStreams::SoleFragmentTexture(*this, pass, 0);
  if (texture == nullptr) return {};
  const MetalRenderState* pipeline = states[MetalRenderState::kPipeline].get();
  if (pipeline == nullptr) return {};
  static const char kKind = 0;
  return {&kKind, texture, pipeline};
}

bool LayeredSpriteEntity::DrawnBoundsForPass(renderer::KVTPassID pass,
                                             const renderer::Camera3D& camera,
                                             renderer::DrawnBounds* bounds) {
  LayeredSpriteUniformState* const layers = LayersOf(*this, pass);
  if (layers == nullptr) return false;
  layers->PrepareVertexBlock(UpdatedMVPMatrix(pass, camera),
                             PixelAlignsInScreenPlane() && DrawsInScreenPlane());
  const LayeredSpriteUniformState::VertexBlock& block = layers->vertex_block;
  math::Matrix4f mvp;
  std::memcpy(&mvp.columns[0][0], block.mvp, sizeof block.mvp);
  const float* quad = block.quad_bounds;
  return renderer::MetalRunStreams::PlaneRectBounds(mvp, quad[0], quad[1], quad[0] + quad[2],
                                                    quad[1] + quad[3], bounds);
}

void LayeredSpriteEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                  renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                  size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  const renderer::MetalRunStreams* pool = renderer::MetalRunStreams::PoolOf(bin);
  renderer::MetalRunStreams::DrawRun<LayeredSpriteEntity>(
      renderer, bin, pass, run, count, streams,
      [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
          LayeredSpriteEntity* const* members, size_t n, renderer::MetalRunStreams& kept) {
        return DrawIconRun(target, camera, pass, *run_pipeline_, members, n, kept, pool);
      });
}

bool LayeredSpriteEntity::PrepareRunPool(renderer::EntityRenderer* renderer,
                                         renderer::RenderBin* bin, renderer::KVTPassID pass,
                                         renderer::BaseEntity* const* members, size_t count,
                                         std::unique_ptr<renderer::RunStreams>* pool) {
  return renderer::MetalRunStreams::PreparePool<LayeredSpriteEntity>(
      bin, members, count, pool,
      [&](renderer::MetalRenderTarget&, const renderer::Camera3D& camera,
          LayeredSpriteEntity* const* icons, size_t n, renderer::MetalRunStreams& streams) {
        FillIcons(camera, pass, icons, n, streams);
      });
}

}  // namespace kvtcore::vector
