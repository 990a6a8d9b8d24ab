/*
 * Draws layered sprites together, as one indexed triangle draw, where they share a texture and a
 * pipeline. RunKeyForPass decides pass by pass whether an icon qualifies, and an empty key keeps
 * it out. DrawRun hands the icons of a run to DrawIconRun, which fills the vertex, record,
 * placement and index streams and submits them. The key's checks and the run draw belong together:
 * DrawIconRun uses the layer state without a null test because the key has already made one, so
 * loosening the key means changing the draw too.
 */
#include "Vector/labels/layered_sprite_entity.h"

#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"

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
  // Index of the icon's record and placement within the run; the four corners of one icon carry
  // the same value.
  uint32_t icon;
  uint32_t unused;
};
// These structs are laid over raw byte streams that the shader reads with its own declaration, so
// a field added or widened here alone would shift what it sees from the second vertex on.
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
// 232 bytes with no room for padding; a change in any of the nested blocks shows up here before it
// can misplace the records after the first.
static_assert(sizeof(RunRecord) == 58 * 4);
using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;

// The flipped unit quad's corners (u, v) in strip order, and the strip's two triangles.
constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// The second triangle is 2, 1, 3 and not 1, 2, 3, so that both wind the same way, as the triangles
// of a strip do.
constexpr uint32_t kQuad[6] = {0, 1, 2, 2, 1, 3};

// The result is borrowed from the entity's uniform state. Null means that the pass has no such
// state or one of another type.
LayeredSpriteUniformState* LayersOf(const renderer::MetalEntity& entity, renderer::KVTPassID pass) {
  // Only the plain state: a subclass may send its blocks otherwise.
  renderer::MetalUniformState* state = entity.UniformState(pass).get();
  if (state == nullptr || typeid(*state) != typeid(LayeredSpriteUniformState)) return nullptr;
  return static_cast<LayeredSpriteUniformState*>(state);
}

// False when the run's buffers cannot be had (the icons then draw one by one).
bool DrawIconRun(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                 renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                 LayeredSpriteEntity* const* icons, size_t count,
                 renderer::MetalRunStreams& streams) {
  // The streams may hold an earlier run, so they are resized to this one and overwritten. Three
  // icons take 3 * 4 * 16 = 192 vertex bytes, 3 * 232 = 696 record bytes and 18 indices.
  streams.vertex_size = sizeof(RunVertex);
  streams.vertices.resize(count * 4 * sizeof(RunVertex));
  streams.records.resize(count * sizeof(RunRecord));
  streams.placements.resize(count * sizeof(RunPlacement));
  streams.indices.resize(count * 6);
  auto* vertices = reinterpret_cast<RunVertex*>(streams.vertices.data());
  auto* records = reinterpret_cast<RunRecord*>(streams.records.data());
  auto* placements = reinterpret_cast<RunPlacement*>(streams.placements.data());
  for (size_t j = 0; j < count; ++j) {
    LayeredSpriteEntity& icon = *icons[j];
    LayeredSpriteUniformState& layers = *LayersOf(icon, pass);
    // Has to run before the block is copied below, as it brings the matrix up to date for this
    // camera. Pixel alignment is asked for just when the icon also lies in the screen plane.
    layers.PrepareVertexBlock(icon.UpdatedMVPMatrix(pass, camera),
                              icon.PixelAlignsInScreenPlane() && icon.DrawsInScreenPlane());
    RunRecord& record = records[j];
    const LayeredSpriteUniformState::VertexBlock& block = layers.vertex_block;
    math::Matrix4f mvp;
    std::memcpy(&mvp.columns[0][0], block.mvp, sizeof block.mvp);
    renderer::MetalRunStreams::SplitMatrix(mvp, &record.matrix, &placements[j]);
    std::memcpy(record.quad_bounds, block.quad_bounds, sizeof record.quad_bounds);
    std::memcpy(record.normalized_quad_bounds, block.normalized_quad_bounds,
                sizeof record.normalized_quad_bounds);
    record.fragment = layers.fragment_block;
    // One draw reads zero past its layer blocks.
    std::memset(record.layers, 0, sizeof record.layers);
    // A one-layer icon copies one block and leaves the second at zero. The minimum also keeps the
    // copy inside the record's array.
    const size_t n = std::min<size_t>(layers.layer_uniforms.size(), kRunLayers);
    std::memcpy(record.layers, layers.layer_uniforms.data(), n * sizeof(record.layers[0]));
    for (size_t k = 0; k < 4; ++k) {
      vertices[j * 4 + k] = {kCorners[k][0], kCorners[k][1], static_cast<uint32_t>(j), 0};
    }
    for (size_t k = 0; k < 6; ++k) {
      // Indices count through the whole run: the icon at j = 2 owns vertices 8 to 11 and gets 8,
      // 9, 10, 10, 9, 11.
      streams.indices[j * 6 + k] = static_cast<uint32_t>(j * 4 + kQuad[k]);
    }
  }
  // The first icon can stand for the others here because equal keys mean the same texture and
  // pipeline state.
  return streams.DrawTriangles(target, pipeline, *icons[0], pass);
}

}  // namespace

LayeredSpriteEntity::LayeredSpriteEntity(
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalBuffer> unit_quad)
    : run_pipeline_(std::move(run_pipeline)), unit_quad_(std::move(unit_quad)) {
  MarkDrawsInRuns();
}

LayeredSpriteEntity::~LayeredSpriteEntity() = default;

// Each early return names something the run draw does not reproduce per icon: depth clearing,
// instancing, an index buffer, another vertex range or another primitive.
renderer::RunKey LayeredSpriteEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  if (run_pipeline_ == nullptr || unit_quad_ == nullptr ||
      DepthClearMode(pass) != renderer::kDepthClearNever || InstanceCount(pass) != 1 ||
      IndexBuffer(pass) != nullptr || !(DrawRange(pass) == renderer::Range{0, 4}) ||
      PrimitiveType(pass) != platform::metal::PrimitiveType::kTriangleStrip) {
    return {};
  }
  const LayeredSpriteUniformState* layers = LayersOf(*this, pass);
  if (layers == nullptr || layers->layer_count() > kRunLayers) return {};
  for (const auto type : {renderer::MetalRenderState::kDepthStencil,
                          renderer::MetalRenderState::kCullingAndWindingOrder}) {
    // One draw has one depth and one culling state, so an icon that sets its own cannot join.
    if (RenderState(type, pass) != nullptr) return {};
  }
  // The shared unit quad alone: the run draws its own corners.
  const auto buffers = std::dynamic_pointer_cast<renderer::MetalBufferRenderState>(
      RenderState(renderer::MetalRenderState::kBuffers, pass));
  if (buffers == nullptr || buffers->vertex_bindings().size() != 1 ||
      !buffers->fragment_bindings().empty() || buffers->vertex_bindings()[0].buffer != unit_quad_ ||
      buffers->vertex_bindings()[0].offset != 0 || buffers->vertex_bindings()[0].index != 0) {
    return {};
  }
  const void* texture = renderer::MetalRunStreams::SoleFragmentTexture(*this, pass, 0);
  if (texture == nullptr) return {};
  const std::shared_ptr<renderer::MetalRenderState> pipeline =
      RenderState(renderer::MetalRenderState::kPipeline, pass);
  if (pipeline == nullptr) return {};
  // Its address serves as a tag for this kind of entity; the value is not read.
  static const char kKind = 0;
  return {&kKind, texture, pipeline.get()};
}

void LayeredSpriteEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                  renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                  size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  renderer::MetalRunStreams::DrawRun<LayeredSpriteEntity>(
      renderer, bin, pass, run, count, streams,
      [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
          LayeredSpriteEntity* const* members, size_t n, renderer::MetalRunStreams& kept) {
        return DrawIconRun(target, camera, pass, *run_pipeline_, members, n, kept);
      });
}

}  // namespace kvtcore::vector
