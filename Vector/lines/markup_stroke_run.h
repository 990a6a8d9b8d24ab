#pragma once

// kvtcore::vector::MarkupStrokeEntity: the GL entity of one plain stroke slot (no dash, no
// image) of a client overlay's markup layer. It keeps the layer's extruded geometry and its
// slot's colour-and-width records on the CPU, so that neighbouring strokes of a bin (host
// polylines, polygon outlines) draw in runs: one call for each stretch of strokes that shares
// the blend and antialias texture and the stroke uniforms.
//
// The run program is the plain stroke program with the stroke's matrix picked per vertex
// (gl_entity_run.h); a stroke's run vertices are its fixed vertices with its colour-and-width
// records at the camera's zoom slot, written again only when the zoom crosses to a slot of other
// records. A stroke whose every slot has one record for all its vertices (a polygon's outline, a
// line whose caps take its record) runs in a program of its own that takes the record as a
// uniform of the stroke's, like its matrix: its run vertices are the fixed vertices alone, and
// stay as the zoom crosses slots. A polyline of a million points, whose layers the group already
// cuts below 65,536 vertices, draws whole in as many calls.
//
// A slot's records hold one record a vertex, kept as stretches of equal records: a line's
// vertices share their line's record but for a few cap vertices, so a slot holds a few records
// a line rather than one a vertex. The fixed vertices are not kept: the layer extrudes its
// lines again when a run writes them (a stroke joins, a page grows or is packed anew), as a
// Metal layer does. A stroke made without vertex data for drawing alone makes its GL buffers
// when it first draws alone (the layer's geometry once, for every slot); one that only ever
// draws in runs holds no GL object of its own.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/base/stroke_vertex_emission.h"
#include "Vector/lines/gl_entity_run.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kvtcore::vector {

class MarkupStrokeEntity final : public GLRunEntity {
 public:
  using Record = std::array<uint8_t, 12>;
  // The bytes of a run vertex: the fixed vertex, the record and the stroke's number.
  static constexpr size_t kRunStride = 36;
  // Those of a stroke whose every zoom slot has one record for all its vertices (a polygon's
  // outline, a line whose caps take its record): the record is a uniform of the stroke's own in
  // its run, and the vertex holds the fixed vertex and the number alone.
  static constexpr size_t kSoleRecordRunStride = 24;
  // The layer's geometry, shared by its stroke slots, and its GL buffers once a stroke of the
  // layer draws alone. The vertices are not held: a run's page holds what it draws, and the
  // layer makes them again (Extrude) whenever a run writes them or a stroke first draws alone.
  class Geometry {
   public:
    using Vertices = std::vector<KVTLineFixedMarkupAttributes>;
    // The layer's lines extruded again; empty once the layer is gone.
    using Extrude = std::function<Vertices()>;
    Geometry(uint32_t vertex_count, std::vector<uint16_t> indices, Extrude extrude);

    uint32_t vertex_count() const { return vertex_count_; }
    const std::vector<uint16_t>& indices() const { return indices_; }
    // The vertices made again; empty when they cannot be made as the build made them (the
    // layer is gone).
    Vertices Make() const;

    mutable KVTx_base::reffed_ptr<renderer::VBOWithAttributes> vertex_buffer;
    mutable KVTx_base::reffed_ptr<renderer::IndexBufferObject<unsigned short>> index_buffer;

   private:
    const uint32_t vertex_count_;
    const std::vector<uint16_t> indices_;
    const Extrude extrude_;
  };
  // One record a vertex, as stretches of equal records.
  class Records {
   public:
    explicit Records(std::span<const Record> records);
    size_t size() const { return stretches_.empty() ? 0 : stretches_.back().end; }
    size_t stretch_count() const { return stretches_.size(); }
    // The record of every vertex, given one stretch.
    const Record& sole() const { return stretches_.front().record; }
    // Writes size() records, `stride` bytes apart.
    void Expand(uint8_t* out, size_t stride) const;

   private:
    struct Stretch {
      uint32_t end;  // one past its last vertex
      Record record;
    };
    std::vector<Stretch> stretches_;
  };
  // The slot's records by zoom slot (the first for the layer's min zoom); equal neighbours
  // share.
  using Colors = std::vector<std::shared_ptr<const Records>>;

  MarkupStrokeEntity(std::shared_ptr<const Geometry> geometry, Colors colors, int32_t min_zoom,
                     renderer::KVTPassID pass);

  // Strokes whose only states are the plain stroke shader, the antialias texture and the
  // blend draw in runs keyed by those two states.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // GLRunEntity
  uint32_t RunVertexCount() const override { return geometry_->vertex_count(); }
  const std::vector<uint16_t>& RunIndices() const override { return geometry_->indices(); }
  // The colour-and-width records of the camera's zoom slot; for a stroke of one record a slot,
  // which its run takes as a uniform, the geometry, the same at every zoom.
  const void* RunContents(const renderer::Camera3D* camera) const override;
  // The records of the camera's zoom slot.
  const Records& RecordsAt(const renderer::Camera3D* camera) const;
  void WriteRunVertices(const void* contents, float number, uint8_t* out) const override;

  // The zoom slot the entity draws at `zoom` (as its vertex data picks it).
  size_t ZoomSlot(float zoom) const;
  // The bytes of its run vertices: kSoleRecordRunStride or kRunStride.
  size_t run_stride() const { return sole_record_ ? kSoleRecordRunStride : kRunStride; }
  const Colors& colors() const { return colors_; }

 protected:
  ~MarkupStrokeEntity() override;
  // The layer's geometry and the slot's records in GL buffers.
  KVTx_base::reffed_ptr<renderer::VertexData> MakeAloneVertexData() override;

 private:
  const std::shared_ptr<const Geometry> geometry_;
  const Colors colors_;
  const int32_t min_zoom_;
  const renderer::KVTPassID pass_;
  // Every zoom slot has its records, one per vertex.
  const bool complete_;
  // ... and one record for all of them.
  const bool sole_record_;
};

}  // namespace kvtcore::vector
