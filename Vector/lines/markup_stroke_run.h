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
// records. A polyline of a million points, whose layers the group already cuts below 65,536
// vertices, draws whole in as many calls.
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
#include <memory>
#include <vector>

namespace kvtcore::vector {

class MarkupStrokeEntity final : public GLRunEntity {
 public:
  // The layer's geometry, shared by its stroke slots.
  struct Geometry {
    std::vector<KVTLineFixedMarkupAttributes> vertices;
    std::vector<uint16_t> indices;
  };
  using ColorAndWidthBuffer = renderer::SafeVBOWithAttributes<std::array<uint8_t, 12>>;
  // The slot's colour-and-width buffers by zoom slot (the first for the layer's min zoom),
  // each with its CPU copy of one record per vertex.
  using Colors = std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>>;

  MarkupStrokeEntity(std::shared_ptr<const Geometry> geometry, Colors colors, int32_t min_zoom,
                     renderer::KVTPassID pass);

  // Strokes whose only states are the plain stroke shader, the antialias texture and the
  // blend draw in runs keyed by those two states.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // GLRunEntity
  uint32_t RunVertexCount() const override {
    return static_cast<uint32_t>(geometry_->vertices.size());
  }
  const std::vector<uint16_t>& RunIndices() const override { return geometry_->indices; }
  // The colour-and-width records of the camera's zoom slot.
  const void* RunContents(const renderer::Camera3D* camera) const override;
  void WriteRunVertices(const void* contents, float number, uint8_t* out) const override;

  // The zoom slot the entity draws at `zoom` (as its vertex data picks it).
  size_t ZoomSlot(float zoom) const;

 protected:
  ~MarkupStrokeEntity() override;

 private:
  const std::shared_ptr<const Geometry> geometry_;
  const std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>> colors_;
  const int32_t min_zoom_;
  const renderer::KVTPassID pass_;
  // Every colour buffer has its CPU copy, one record per vertex.
  const bool complete_;
};

}  // namespace kvtcore::vector
