#pragma once

// kvtcore::renderer::MetalRunStreams: the merged streams of a run of Metal entities drawn with
// one call (RenderBin runs). The run's kind fills the CPU side (vertex bytes, record bytes, table
// bytes, placement bytes, 32-bit indices) for the frame, keeping what did not change from the
// frame before; Bind brings this frame's copy of the Metal buffers up to date and binds vertices
// at vertex buffer 0, records at vertex buffer 1 and, when there are any, tables at vertex buffer
// 2 and placements at vertex buffer 3. Only the parts of a copy that differ from the CPU side are
// written: a run in which one member moved or faded uploads about that member's bytes.
//
// Records and placements stand for the members' uniforms. A kind keeps in its records what a
// camera move leaves alone, and in the placements, when its members' matrices come from the CPU,
// the one column of each matrix that a pan changes: a pan then sends the placements alone.
//
// Metal buffers are written only while no command buffer reads them. A stream is kept in up to
// three copies, each compared block by block with the CPU side when it is written. The copy
// written is the one written last that no command buffer reads any more: it lacks only what
// changed since, so a draw sends what changed in it, as a GL buffer written in place would.
// While frames in flight read it, an older copy is written, and when all three are read, the
// oldest once its reader completes. A stream whose kind says what it changed
// (MarkChanged) is kept in one buffer instead, written only where it was marked, after the
// command buffers that read it have completed: for megabytes of vertices that change when
// members join, not at every camera move, one copy is enough and nothing is compared but what
// was marked. Each buffer tells the device the ranges it changed (Buffer::didModifyRange, each
// from the first to the last byte that differs in a block), so the device neither compares a
// stream nor keeps a copy of it, and takes over the changed blocks alone. A stream that fills
// most of its buffer moves to one twice its size a few kilobytes a draw, while it still fits its
// own, so that growing costs no draw the whole stream.
//
// Thread safety: rendering thread only.

#include "corelib/scheduling/per_thread.h"
#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_run_layout.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"
#include "renderer/render_bin.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::metal {
class CommandBuffer;
}  // namespace platform::metal

namespace kvtcore::renderer {

class EntityRenderer;
class MetalBuffer;
class MetalEntity;
class MetalPipelineRenderState;
class MetalRenderStateController;
class MetalRenderTarget;

// What one draw of a run's indices takes: `index_count` of them from `first_index` (all of them
// by default), and the `shared_size` bytes at `shared` that the members drawn share (none: 0),
// sent with the draw at vertex buffer 5 (MetalRunStreams::kSharedVertexBuffer): what a camera
// move changes of every member alike, kept out of the records, so that a zoom or a turn sends
// those bytes once a draw. A later part of the same streams in one frame (`again`) binds what
// the first brought up to date.
struct MetalRunDrawPart {
  const void* shared = nullptr;
  size_t shared_size = 0;
  size_t first_index = 0;
  size_t index_count = SIZE_MAX;
  bool again = false;
};

class MetalRunStreams : public RunStreams {
 public:
  MetalRunStreams();
  ~MetalRunStreams() override;

  // The frame's streams, filled by the run's kind. `vertex_size` counts uploaded vertices.
  // Tables hold what members' records point into (a member's styles), at vertex buffer 2;
  // placements what of a member a pan changes (MatrixPlacement), at vertex buffer 3.
  std::vector<uint8_t> vertices;
  std::vector<uint8_t> records;
  std::vector<uint8_t> tables;
  std::vector<uint8_t> placements;
  std::vector<uint32_t> indices;
  size_t vertex_size = 1;
  // The bytes of an index of an index stream written in place: 2 (a page whose vertex ids stay
  // below the all-ones index, renderer/narrow_indices.h) or 4. The CPU side's indices are
  // 32-bit.
  size_t index_size = sizeof(uint32_t);
  // Where a kind that keeps its members in place lays them out (metal_run_layout.h).
  MetalRunLayout layout;
  // Whether the index stream holds quads instead: for each quad to draw, the number of its
  // first vertex (kNoQuad for one that draws nothing), bound at vertex buffer 4 and drawn six
  // vertices a quad without indices, so that a member's quads move in the run's order at four
  // bytes a quad.
  bool quads = false;
  static constexpr uint32_t kNoQuad = UINT32_MAX;
  enum Stream {
    kVertexStream,
    kRecordStream,
    kTableStream,
    kPlacementStream,
    kIndexStream,
    kStreamCount
  };

  // A member's matrix for vertices in its own plane (z = 0), split by what moves it: under a pan
  // the first two columns stay and the fourth changes (the third multiplies z, and is dropped).
  // A kind keeps `columns` in the member's record and `translation` in its placement; the run
  // function places a vertex at columns[0..3] x + columns[4..7] y + translation, as the matrix
  // does.
  struct MatrixColumns {
    float columns[8];
  };
  struct MatrixPlacement {
    float translation[4];
  };
  static void SplitMatrix(const math::Matrix4f& matrix, MatrixColumns* columns,
                          MatrixPlacement* placement);
  // The box in the clip plane of the rectangle [min_x, max_x] x [min_y, max_y] of a member's
  // plane (z = 0) under its `matrix`: the box of its corners, which holds the whole image of
  // the rectangle while each corner lies before the eye. False when one does not (or a value
  // is not finite).
  static bool PlaneRectBounds(const math::Matrix4f& matrix, float min_x, float min_y, float max_x,
                              float max_y, DrawnBounds* bounds);
  // Says that bytes [offset, offset + size) of `stream` changed. From its first mark on, the
  // stream is kept in one buffer and compared only where marked: what was marked is written
  // when the run is next drawn, the whole stream when its buffer had to grow. A kind that marks a
  // stream marks every change of it, its growth included.
  void MarkChanged(Stream stream, size_t offset, size_t size);
  // The storage of `stream` (a marked one) for writing its `size` bytes in place: from then on
  // the stream is its buffer alone, its CPU side unused, so a run's megabytes of vertices and
  // indices are not held twice (the indices drawn are then the size over index_size). Waits for the
  // command buffers that read the buffer; one too small is replaced by a larger one holding its
  // bytes, copied on the device, so that nothing it sent goes again (the old one serves the
  // frames in flight). The caller marks what it writes, as for any marked stream. Null when the
  // buffer cannot be had.
  uint8_t* InPlace(MetalRenderTarget& target, Stream stream, size_t size);
  // What a stream written in place holds, for reading (null for any other stream, or before its
  // buffer is had).
  const uint8_t* InPlaceContents(Stream stream) const;

  using DrawPart = MetalRunDrawPart;
  static constexpr uint64_t kSharedVertexBuffer = 5;
  // Where a stream that moves to a larger buffer binds it meanwhile: at this vertex buffer and
  // its number (no run function reads it).
  static constexpr uint64_t kNextVertexBuffer = 6;

  // Brings a copy up to date and binds it, applies `pipeline`, the textures of
  // `first` in `pass` (if any) and the controller's defaults for every other state, and draws
  // the indices of `part` as triangles (or the quads). With `pool`, the vertices, records, tables
  // and placements bound are the pool's, as its last Update left them, and this run's own streams
  // hold its quads alone. False when a buffer cannot be had.
  bool DrawTriangles(MetalRenderTarget& target, const MetalPipelineRenderState& pipeline,
                     const MetalEntity& first, KVTPassID pass,
                     const MetalRunStreams* pool = nullptr, const DrawPart& part = {});
  // Brings a copy up to date (the newest that nothing reads), for the draws of this frame to
  // bind (a pool's runs, RenderBin::run_pool); false when a buffer cannot be had.
  bool Update(MetalRenderTarget& target);
  // The buffer the last Update brought `stream` up to date in (null for none).
  const MetalBuffer* Updated(Stream stream) const { return updated_[stream].get(); }

  // The run key of `entity` in `pass` for runs of `kind` drawn with `run_pipeline`: (kind, its
  // pipeline, the run pipeline), when it draws one instance, clears no depth and has no states
  // but its pipeline and buffers (a run draws with the defaults of the others); no key otherwise
  // or without a run pipeline.
  static RunKey KeyOfPlainEntity(const MetalEntity& entity, KVTPassID pass, const void* kind,
                                 const MetalPipelineRenderState* run_pipeline);
  // The texture `entity` binds in `pass` when its only texture binding is one fragment texture
  // at `index`; null otherwise. Runs of such entities key on it and bind it once.
  static const void* SoleFragmentTexture(const MetalEntity& entity, KVTPassID pass, uint64_t index);

  // Draws the `count` entities of `run` (one kind's, of equal keys) as one run through
  // `fill(target, camera, entities, count, streams)`, which fills the streams kept in `*kept`
  // and draws them, answering false when it could not; they draw one by one then, or without a
  // Metal target.
  template <typename Entity, typename Fill>
  static void DrawRun(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass,
                      BaseEntity* const* run, size_t count, std::unique_ptr<RunStreams>* kept,
                      Fill&& fill);
  // Makes the pool of `count` members (one kind's, of equal keys) in `*pool` through
  // `fill(target, camera, entities, count, streams)`, which fills the streams, and brings it up
  // to date (Update); false without a Metal target or when a buffer cannot be had.
  template <typename Entity, typename Fill>
  static bool PreparePool(RenderBin* bin, BaseEntity* const* members, size_t count,
                          std::unique_ptr<RunStreams>* pool, Fill&& fill);
  // The pool of the run `bin` draws now, when it is a Metal one (RenderBin::run_pool).
  static const MetalRunStreams* PoolOf(const RenderBin* bin);

 private:
  struct Copy;
  struct Marked;
  static constexpr unsigned kCopies = 3;

  // The streams the bin keeps in `*kept`, made there when it holds none (or another kind's).
  static MetalRunStreams& Of(std::unique_ptr<RunStreams>* kept);
  // The Metal target of `camera`, or null.
  static MetalRenderTarget* TargetOf(const Camera3D* camera);
  // The copy the next Update writes for `reader` (this draw's command buffer), its last reader
  // completed.
  Copy& CopyToWrite(const std::shared_ptr<platform::metal::CommandBuffer>& reader);
  // Brings a copy up to date and binds it; false when a buffer cannot be had.
  bool Bind(MetalRenderTarget& target, MetalRenderStateController& controller);
  // Binds what the last Update brought up to date: vertices at vertex buffer 0, records at 1,
  // tables at 2 and placements at 3 when there are any.
  void BindUpdated(MetalRenderStateController& controller) const;

  std::unique_ptr<Copy> copies_[kCopies];
  // The marked streams' buffers and what is to be written to them.
  std::unique_ptr<Marked> marked_[kStreamCount];
  // The copies' writes so far.
  uint64_t writes_ = 0;
  // The buffers the last Update brought up to date, each stream's (null for none), and the
  // larger buffers the streams move to (null for none).
  std::shared_ptr<MetalBuffer> updated_[kStreamCount];
  std::shared_ptr<MetalBuffer> updated_next_[kStreamCount];
};

template <typename Entity, typename Fill>
bool MetalRunStreams::PreparePool(RenderBin* bin, BaseEntity* const* members, size_t count,
                                  std::unique_ptr<RunStreams>* pool, Fill&& fill) {
  static constinit PerThreadValue<std::vector<Entity*>> entities_slot;
  std::vector<Entity*>& entities = entities_slot.get();
  entities.resize(count);
  for (size_t i = 0; i < count; ++i) entities[i] = static_cast<Entity*>(members[i]);
  const KVTx_base::reffed_ptr<Camera3D> camera = bin->camera();
  MetalRenderTarget* target = TargetOf(camera.get());
  if (target == nullptr) return false;
  MetalRunStreams& streams = Of(pool);
  fill(*target, *camera, entities.data(), count, streams);
  return streams.Update(*target);
}

template <typename Entity, typename Fill>
void MetalRunStreams::DrawRun(EntityRenderer* renderer, RenderBin* bin, KVTPassID pass,
                              BaseEntity* const* run, size_t count,
                              std::unique_ptr<RunStreams>* kept, Fill&& fill) {
  static constinit PerThreadValue<std::vector<Entity*>> entities_slot;
  std::vector<Entity*>& entities = entities_slot.get();
  entities.resize(count);
  for (size_t i = 0; i < count; ++i) entities[i] = static_cast<Entity*>(run[i]);
  const KVTx_base::reffed_ptr<Camera3D> camera = bin->camera();
  MetalRenderTarget* target = TargetOf(camera.get());
  if (target == nullptr || !fill(*target, *camera, entities.data(), count, Of(kept))) {
    for (size_t i = 0; i < count; ++i) entities[i]->Draw(renderer, bin, pass);
  }
}

}  // namespace kvtcore::renderer
