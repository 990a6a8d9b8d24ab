/*
 * Draws label boxes, merging neighbours that share a run key into one indexed draw call.
 * RunKeyForPass decides whether a box may join a run; DrawRun then hands the members to
 * DrawBoxRun, which writes their vertices, records, placements and indices into the shared
 * streams. Entry j of the records and placements belongs to box j, and that box's four vertices
 * carry the number j to find them.
 */
#include "Vector/labels/Metal/metal_label_box_entity.h"

#include "renderer/camera3d.h"
#include "renderer/metal/metal_run_streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace {

// LabelBoxRunVertex of the shader library.
struct RunVertex {
  float x, y, u, v;
  uint32_t box;
  // Fills the vertex up to 24 bytes: four floats and two 32-bit integers.
  uint32_t unused;
};
static_assert(sizeof(RunVertex) == 24);

// A box's record: its matrix's first two columns, then its label box block; its placement holds
// the matrix's fourth column.
struct RunRecord {
  renderer::MetalRunStreams::MatrixColumns matrix;
  LabelBoxUniformState::FragmentBlock block;
};
// Pins the record at 104 bytes, since the shader reads the same layout; a field added to the block
// must be matched there.
static_assert(sizeof(RunRecord) == 26 * 4);
using RunPlacement = renderer::MetalRunStreams::MatrixPlacement;

// The strip's two triangles, as the box's own draw makes them.
constexpr uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};

// Whether labelBoxFragmentShader would draw a caret or a shadow for the block.
bool HasCaretOrShadow(const LabelBoxUniformState::FragmentBlock& block) {
  // A shadow whose fourth colour component is zero counts as no shadow.
  return block.has_caret != 0 || block.shadow_color[3] != 0;
}

// False when the run's buffers cannot be had (the boxes then draw one by one). `plain` (may be
// null) serves a run whose boxes have neither caret nor shadow.
bool DrawBoxRun(renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
                renderer::KVTPassID pass, const renderer::MetalPipelineRenderState& pipeline,
                const renderer::MetalPipelineRenderState* plain, LabelBoxEntity* const* boxes,
                size_t count, renderer::MetalRunStreams& streams) {
  // Everything is sized from the count: three boxes take 12 vertices, three records, three
  // placements and 18 indices.
  streams.vertex_size = sizeof(RunVertex);
  streams.vertices.resize(count * 4 * sizeof(RunVertex));
  streams.records.resize(count * sizeof(RunRecord));
  streams.placements.resize(count * sizeof(RunPlacement));
  streams.indices.resize(count * 6);
  // These pointers are taken after all the resizing, because a resize may move the storage they
  // point into.
  auto* vertices = reinterpret_cast<RunVertex*>(streams.vertices.data());
  auto* records = reinterpret_cast<RunRecord*>(streams.records.data());
  auto* placements = reinterpret_cast<RunPlacement*>(streams.placements.data());
  bool any_caret_or_shadow = false;
  for (size_t j = 0; j < count; ++j) {
    LabelBoxEntity& box = *boxes[j];
    RunRecord& record = records[j];
    renderer::MetalRunStreams::SplitMatrix(box.UpdatedMVPMatrix(pass, camera), &record.matrix,
                                           &placements[j]);
    record.block = box.uniforms().block;
    any_caret_or_shadow = any_caret_or_shadow || HasCaretOrShadow(record.block);
    const std::array<renderer::TexturedVertex, 4>& quad = box.vertices();
    for (size_t k = 0; k < 4; ++k) {
      vertices[j * 4 + k] = {quad[k].x, quad[k].y, quad[k].u, quad[k].v, static_cast<uint32_t>(j),
                             0};
    }
    for (size_t k = 0; k < 6; ++k) {
      // Shifts the quad's indices to the box's own vertices: box 1 gets 4, 5, 6, 6, 5, 7.
      streams.indices[j * 6 + k] = static_cast<uint32_t>(j * 4 + kQuad[k]);
    }
  }
  // One call has one pipeline, so a single box with a caret or shadow puts the whole run on the
  // full one.
  const bool use_plain = plain != nullptr && !any_caret_or_shadow;
  return streams.DrawTriangles(target, use_plain ? *plain : pipeline, *boxes[0], pass);
}

}  // namespace

LabelBoxEntity::LabelBoxEntity(
    const std::array<renderer::TexturedVertex, 4>& vertices,
    std::shared_ptr<LabelBoxUniformState> uniforms, renderer::KVTPassID pass,
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline)
    : vertices_(vertices), uniforms_(std::move(uniforms)), pass_(pass),
      run_pipeline_(std::move(run_pipeline)), plain_run_pipeline_(std::move(plain_run_pipeline)) {
  MarkDrawsInRuns();
}

LabelBoxEntity::~LabelBoxEntity() = default;

renderer::RunKey LabelBoxEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // A run is built from vertices_, uniforms_ and a fixed four-vertex strip, not from the entity's
  // draw settings. If those settings were changed for this pass, drawing in a run would lose the
  // change, so the box gets an empty key.
  if (pass != pass_ || UniformState(pass).get() != uniforms_.get() ||
      IndexBuffer(pass) != nullptr || !(DrawRange(pass) == renderer::Range{0, 4}) ||
      PrimitiveType(pass) != platform::metal::PrimitiveType::kTriangleStrip) {
    return {};
  }
  // Only the address matters: it is the same for all label boxes and differs from that of any
  // other object, which keeps other kinds of entity out of the run.
  static const char kKind = 0;
  return renderer::MetalRunStreams::KeyOfPlainEntity(*this, pass, &kKind, run_pipeline_.get());
}

void LabelBoxEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                             renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                             size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  renderer::MetalRunStreams::DrawRun<LabelBoxEntity>(
      renderer, bin, pass, run, count, streams,
      [&](renderer::MetalRenderTarget& target, const renderer::Camera3D& camera,
          LabelBoxEntity* const* members, size_t n, renderer::MetalRunStreams& kept) {
        // Both pipelines come from the box on which DrawRun is called and serve all members.
        return DrawBoxRun(target, camera, pass, *run_pipeline_, plain_run_pipeline_.get(), members,
                          n, kept);
      });
}

}  // namespace kvtcore::vector
