#pragma once

// kvtcore::vector::MarkupStrokeEntity: the GL entity of one plain stroke slot (no dash, no
// image) of a client overlay's markup layer. It keeps the layer's extruded geometry and its
// slot's colour-and-width records on the CPU, so that neighbouring strokes of a bin (host
// polylines, polygon outlines) draw in runs: one call for each stretch of strokes that shares
// the blend and antialias texture and the stroke uniforms.
//
// A run keeps merged streams: pages of at most 65,536 vertices (16-bit indices) and
// kMaxRunMatrices strokes each, every stroke holding a range of a page's vertex buffer and a
// number there that picks its matrix from the run program's matrix array. The vertex ranges
// are written when a stroke joins the run, and again only when the camera's zoom slot for
// the stroke changes (its colours and widths follow the zoom); the camera's moves change only
// the matrices. A change of the run's members or order rebuilds only the index stream. One
// draw covers neighbouring strokes of one page with equal uniforms, so a run of more than
// 65,536 vertices (a polyline of a million points, whose layers the group already cuts below
// that) is drawn in several calls and nothing is dropped.
//
// The run program computes what the plain stroke program computes, with the stroke's own
// matrix, and the strokes' triangles keep their order: the picture is the one the strokes draw
// one by one.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/base/stroke_vertex_emission.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class MarkupStrokeEntity final : public renderer::GLEntity {
 public:
  // The layer's geometry, shared by its stroke slots.
  struct Geometry {
    std::vector<LineFixedMarkupVertex> vertices;
    std::vector<uint16_t> indices;
  };
  using ColorAndWidthBuffer = renderer::SafeVBOWithAttributes<std::array<uint8_t, 12>>;
  // The slot's colour-and-width buffers by zoom slot (the first for the layer's min zoom),
  // each with its CPU copy of one record per vertex.
  using Colors = std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>>;

  // The most strokes one draw of a run takes (the matrix array's length where the device
  // allows it).
  static constexpr int kMaxRunMatrices = 128;

  MarkupStrokeEntity(std::shared_ptr<const Geometry> geometry, Colors colors, int32_t min_zoom,
                     renderer::KVTPassID pass);

  // Strokes whose only states are the plain stroke shader, the antialias texture and the
  // blend draw in runs keyed by those two states.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // A number no other markup stroke of the process has.
  uint64_t run_serial() const { return serial_; }
  const Geometry& geometry() const { return *geometry_; }
  // The zoom slot the entity draws at `zoom` (as its vertex data picks it).
  size_t ZoomSlot(float zoom) const;
  // The colour-and-width record of every vertex at a zoom slot.
  const std::array<uint8_t, 12>* ColorsAt(size_t zoom_slot) const {
    return colors_[zoom_slot]->elements().data();
  }

 protected:
  ~MarkupStrokeEntity() override;

 private:
  const std::shared_ptr<const Geometry> geometry_;
  const std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>> colors_;
  const int32_t min_zoom_;
  const renderer::KVTPassID pass_;
  const uint64_t serial_;
  // Every colour buffer has its CPU copy, one record per vertex.
  const bool complete_;
};

}  // namespace kvtcore::vector
