/*
 * Lets one fill draw in two ways. Alone, Draw binds the buffers of the shared AloneMesh, made at
 * that moment, and hands over to MetalEntity. In a run, RunKeyForPass says whether the fill may
 * join, DrawRun passes the members to DrawMetalEntityRun, and the WriteRun methods put this fill's
 * part into memory the caller owns. The sizes in FillRunKind must match the bytes those methods
 * write.
 */
#include "Vector/overlays/Metal/metal_markup_fill_entity.h"

#include "Vector/base/kvt_contour_list.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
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
// Vertices are copied back to back as raw bytes, so padding would shift each one after the first:
// two floats and one word make 12.
static_assert(sizeof(MetalFillVertex) == 12);

// A fill's record is its colour, and its placement its world anchor: neither changes while the
// fill does not. What the camera changes goes with the draw, alike for every fill: the first
// two columns of the matrix (a translation times the camera's scale), the camera's fourth column
// and the target. A fill without an anchor places its matrix's fourth column instead.
using MetalFillRecord = uint32_t;
struct MetalFillShared {
  renderer::MetalRunStreams::MatrixColumns columns;
  MetalRunAnchorShared anchor;
};
static_assert(sizeof(MetalFillShared) == 16 * 4);

const MetalRunKind& FillRunKind() {
  static constexpr MetalRunKind kKind{sizeof(MetalFillVertex), sizeof(MetalFillRecord),
                                      sizeof(renderer::MetalRunStreams::MatrixPlacement),
                                      MetalMarkupFillEntity::kMaxCallVertices,
                                      sizeof(MetalFillShared)};
  return kKind;
}

}  // namespace

// Both members are set only after both buffers prove usable, so a failed call leaves the mesh
// empty and a later one tries again. Once made, the mesh ignores `triangles`, so its users must
// all pass the same piece.
bool MetalMarkupFillEntity::AloneMesh::Make(const KVTFillPiece& triangles) {
  if (buffers_ != nullptr) return true;
  std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>> vertices;
  std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>> indices;
  KVTContourList::MakeMetalTriangleMesh(device_, triangles, &vertices, &indices);
  if (vertices == nullptr || vertices->buffer() == nullptr || indices == nullptr ||
      indices->buffer() == nullptr) {
    return false;
  }
  buffers_ = std::make_shared<renderer::MetalBufferRenderState>(vertices, 0, 0);
  indices_ = std::move(indices);
  return true;
}

MetalMarkupFillEntity::MetalMarkupFillEntity(
    std::shared_ptr<const KVTFillPiece> triangles, uint32_t color, renderer::KVTPassID pass,
    std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
    std::shared_ptr<AloneMesh> mesh)
    : triangles_(std::move(triangles)), color_(color), pass_(pass),
      run_pipeline_(std::move(run_pipeline)), mesh_(std::move(mesh)) {}

MetalMarkupFillEntity::~MetalMarkupFillEntity() = default;

void MetalMarkupFillEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                 renderer::KVTPassID pass) {
  // Binding happens once per entity: later draws find the kBuffers state set and skip this block.
  if (pass == pass_ && RenderState(renderer::MetalRenderState::kBuffers, pass) == nullptr) {
    // Without its buffers the fill has nothing to draw.
    if (mesh_ == nullptr || !mesh_->Make(*triangles_)) return;
    SetRenderState(mesh_->buffers(), pass);
    SetIndexBuffer(mesh_->indices(), pass);
  }
  MetalEntity::Draw(renderer, bin, pass);
}

renderer::RunKey MetalMarkupFillEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // An empty key keeps the fill out of runs. A piece above kMaxCallVertices would not fit one
  // call.
  if (pass != pass_ || DrawsInScreenPlane() || triangles_->vertices.size() > kMaxCallVertices) {
    return {};
  }
  // Its address, not its value, goes into the key, so that it stands for this kind of entity.
  static const char kKind = 0;
  return renderer::MetalRunStreams::KeyOfPlainEntity(*this, pass, &kKind, run_pipeline_.get());
}

void MetalMarkupFillEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                    renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                    size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  // Dereferences run_pipeline_, so the fill must have been made with one.
  DrawMetalEntityRun(FillRunKind(), *run_pipeline_, renderer, bin, pass, run, count, streams);
}

// Writes 12 bytes a vertex, so `out` needs room for 12 * RunVertexCount(): 36 bytes for one
// triangle. Each vertex carries `slot`, the same for the whole fill.
void MetalMarkupFillEntity::WriteRunVertices(uint32_t slot, uint8_t* out) const {
  for (const math::Vector2f& v : triangles_->vertices) {
    const MetalFillVertex vertex{v.x, v.y, slot};
    std::memcpy(out, &vertex, sizeof vertex);
    out += sizeof vertex;
  }
}

uint32_t MetalMarkupFillEntity::RunIndexCount() const {
  return static_cast<uint32_t>(triangles_->indices.size());
}

void MetalMarkupFillEntity::WriteRunIndices(uint32_t first, uint32_t* out) const {
  // Piece indices count from the fill's own first vertex. With `first` 1000, index 5 becomes 1005,
  // summed in 32 bits.
  for (const uint16_t index : triangles_->indices) *out++ = first + index;
}

void MetalMarkupFillEntity::WriteRunRecord(renderer::KVTPassID pass,
                                           const renderer::Camera3D& camera, uint32_t table_word,
                                           uint8_t* out, uint8_t* placement, uint8_t* shared) {
  const math::Matrix4f& mvp = UpdatedMVPMatrix(pass, camera);
  MetalFillShared bytes;
  std::memcpy(bytes.columns.columns, &mvp.columns[0][0], sizeof bytes.columns.columns);
  // Fills in the anchor part of `bytes` as well as `placement`, so it has to precede the copy to
  // `shared`.
  WriteMetalRunPlacement(*this, mvp, camera, placement, &bytes.anchor);
  const MetalFillRecord record = color_;
  std::memcpy(out, &record, sizeof record);
  std::memcpy(shared, &bytes, sizeof bytes);
}

}  // namespace kvtcore::vector
