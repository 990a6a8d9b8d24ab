#pragma once

// Runs of Metal overlay entities (markup strokes, breadcrumb lines): neighbours in a bin that
// share their pipeline, textures and states draw with one call per page of their merged
// streams (metal_run_streams.h). A page holds at most kMetalRunPageVertices vertices, so a run
// of more is drawn in several calls and nothing is dropped. Each entity keeps a range of its
// page's vertex stream, a record slot (its number in the page, which its vertices name) and,
// for kinds that have them, a range of the page's tables (what its record points into, such as
// its styles). A page's vertices, tables and indices are written straight into its buffers.
//
// Uploads follow what changed: an entity's vertices and table are written when it joins the
// run, its record and placement again only when their bytes differ from the last frame's, and a
// change of the run's members or order writes and marks only the index stream's rooms of the
// members that joined or moved (renderer/run_index_rooms.h), from the indices it holds: only
// newcomers are asked for theirs. A kind with placements keeps in them the column
// of each entity's matrix that a pan changes (metal_run_streams.h), or the entity's world anchor
// (WriteMetalRunPlacement), and a kind with shared bytes the rest of what the camera changes
// there, once a draw: a pan or a zoom then uploads placements alone, or nothing for anchored
// entities, and a line that is replaced uploads its own vertices.
//
// A kind's run function does for each entity what the entity's own function does, with what
// its record holds in place of the entity's uniforms, and the triangles keep the entities'
// order: the picture is the one they draw one by one.
//
// Thread safety: rendering thread only.

#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/world_anchor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::renderer {
class Camera3D;
class EntityRenderer;
class MetalPipelineRenderState;
class RenderBin;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The most vertices of a page: its vertex stream stays far below what one buffer may hold.
constexpr uint32_t kMetalRunPageVertices = uint32_t{1} << 20;

// An entity that draws in Metal runs: its geometry as the run takes it. One whose transform
// came with its world anchor (SetAnchoredTransform) keeps the anchor for its kind's run
// function, which then places it from the anchor and the camera's target.
class MetalRunEntity : public renderer::MetalEntity {
 public:
  MetalRunEntity();

  void SetTransform(const math::Matrix4f& transform) override;
  void SetAnchoredTransform(const math::Matrix4f& transform,
                            const renderer::WorldAnchor& anchor) override;
  // The anchor its transform came with, while it places a model in the world (not in the screen
  // plane); null otherwise.
  const renderer::WorldAnchor* anchor() const {
    return anchored_ && !DrawsInScreenPlane() ? &anchor_ : nullptr;
  }

  // A number no other run entity of the process has.
  uint64_t run_serial() const { return serial_; }
  // At most its kind's page vertices, and the same as long as the entity lives.
  virtual uint32_t RunVertexCount() const = 0;
  // Writes RunVertexCount() vertices of the kind's stride, each naming record `slot`.
  virtual void WriteRunVertices(uint32_t slot, uint8_t* out) const = 0;
  // The indices of its triangles; the same as long as the entity lives.
  virtual uint32_t RunIndexCount() const = 0;
  // Writes its RunIndexCount() indices for its vertices placed from `first` on: each names a
  // vertex id from first x its kind's vertex_ids_per_vertex, below (first + RunVertexCount())
  // times as many.
  virtual void WriteRunIndices(uint32_t first, uint32_t* out) const = 0;
  // Bytes of its table, a multiple of 4 (none: 0); the same as long as the entity lives.
  virtual size_t RunTableSize() const { return 0; }
  virtual void WriteRunTable(uint8_t* out) const {}
  // Writes its record (the kind's record size) for a draw in `pass` by `camera`, its table
  // being at word `table_word` of the page's tables, for a kind with placements its placement
  // (null for a kind without), and for a kind with shared bytes those (null for a kind without).
  virtual void WriteRunRecord(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                              uint32_t table_word, uint8_t* out, uint8_t* placement,
                              uint8_t* shared) = 0;

 protected:
  ~MetalRunEntity() override = default;

 private:
  const uint64_t serial_;
  renderer::WorldAnchor anchor_;
  bool anchored_ = false;
};

// What a run function places a member from besides the first two columns of its matrix, sent
// with the draw among the shared bytes (run_placement.glsl): for an anchored member the
// camera's fourth column and the target its anchor was given for, the member's placement then
// holding its anchor, which no camera move changes; for any other, zero but for the flag, its
// placement the fourth column of its matrix.
struct MetalRunAnchorShared {
  float camera_column[4];
  int32_t target[2];
  uint32_t anchored;
  uint32_t unused;
};
static_assert(sizeof(MetalRunAnchorShared) == 32);

// Writes `entity`'s placement (16 bytes) for its matrix `mvp` under `camera`, and what the run
// function places it from in `shared`.
void WriteMetalRunPlacement(const MetalRunEntity& entity, const math::Matrix4f& mvp,
                            const renderer::Camera3D& camera, uint8_t* placement,
                            MetalRunAnchorShared* shared);

// What a kind of run draws with: strides of its streams (a placement size of 0: the kind has
// none), the most vertices of its pages (at most kMetalRunPageVertices), the bytes of a
// member that a camera move changes and that members under one camera share (0: none), such
// as the columns of its matrix that a zoom or a turn changes, and the vertex ids each vertex
// of its streams stands for (a breadcrumb stamp is drawn as its four corners). Shared bytes go
// with each draw (MetalRunStreams::DrawPart) rather than into the records: a camera move then
// leaves the records as they are. Neighbours whose shared bytes differ (a line of its own zoom
// range, an animated one) draw apart, each with its own. A page is indexed with 16 bits while
// the ids of its vertices stay below the all-ones index (renderer/narrow_indices.h), else with
// 32.
struct MetalRunKind {
  size_t vertex_stride;
  size_t record_size;
  size_t placement_size = 0;
  uint32_t page_vertices = kMetalRunPageVertices;
  size_t shared_size = 0;
  uint32_t vertex_ids_per_vertex = 1;
};

// Draws `count` entities of `kind` (all MetalRunEntity, with equal run keys) in order with
// `pipeline` and the first's textures, keeping the run's streams in `*streams`; a page whose
// buffers cannot be had, or a camera without a Metal target, draws one by one.
void DrawMetalEntityRun(const MetalRunKind& kind,
                        const renderer::MetalPipelineRenderState& pipeline,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams);

}  // namespace kvtcore::vector
