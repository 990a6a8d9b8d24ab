#pragma once

// kvtcore::vector::MetalMarkupFillEntity: a host polygon's fill on Metal (a triangle mesh of one
// colour, drawn with the simple uniform colour blend pipeline) that draws, together with the
// fills next to it in its bin, in runs. Each fill of a run gives its triangles' vertices to the
// run's vertex stream (model space, and its number in the run), a record of its colour, a
// placement of its world anchor (where the markup instance placed its origin; its matrix's
// fourth column for a fill given a transform alone), and, for the draw, what the fills of a draw
// share: the first two columns (a translation times the camera's scale), the camera's fourth
// column and target (metal_entity_run.h, MetalRunAnchorShared); the run's vertex function does
// for each fill what the fill's own functions do, so the picture is the one the fills draw one by
// one. A run draws in calls of at most 65,535 vertices, each a page of its streams
// (metal_entity_run.h) that 16-bit indices name whole: a fill's vertices are written when it joins
// the run, straight into the page's buffer, and its record and placement at every frame, compared
// with what the buffers hold: a pan, a zoom or a turn writes none of them, a fill replaced its own
// bytes. A fill makes buffers of its own (its triangles' vertices and indices, shared by its
// copies) only when it first draws alone: one that only ever draws in runs holds none.
//
// Thread safety: rendering thread only.

#include "Vector/base/kvt_contour_list.h"
#include "Vector/lines/Metal/metal_entity_run.h"
#include "renderer/narrow_indices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::renderer {
class MetalPipelineRenderState;
class MetalRenderState;
}  // namespace kvtcore::renderer
namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::vector {

class MetalMarkupFillEntity final : public MetalRunEntity {
 public:
  // The most vertices one call of a run draws: a fill piece's, so that a page holds any piece
  // and keeps 16-bit indices.
  static constexpr size_t kMaxCallVertices = renderer::kMaxNarrowIndexedVertices;

  // The buffers a fill and its copies draw alone from, made by the first of them that does.
  class AloneMesh {
   public:
    explicit AloneMesh(std::shared_ptr<platform::metal::Device> device)
        : device_(std::move(device)) {}
    // Made from `triangles` on the first call; false when the buffers cannot be had.
    bool Make(const KVTFillPiece& triangles);
    const std::shared_ptr<renderer::MetalRenderState>& buffers() const { return buffers_; }
    const std::shared_ptr<renderer::MetalIndexBuffer>& indices() const { return indices_; }

   private:
    const std::shared_ptr<platform::metal::Device> device_;
    std::shared_ptr<renderer::MetalRenderState> buffers_;
    std::shared_ptr<renderer::MetalIndexBuffer> indices_;
  };

  // Draws `triangles` (one piece of a fill, at most 65,535 vertices; alone from `mesh`'s
  // buffers) in `color` (bytes R, G, B, A, premultiplied) in `pass`; `run_pipeline` (null: the
  // fill always draws alone) is the simple colour run pipeline.
  MetalMarkupFillEntity(std::shared_ptr<const KVTFillPiece> triangles, uint32_t color,
                        renderer::KVTPassID pass,
                        std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                        std::shared_ptr<AloneMesh> mesh);

  // Alone: binds its mesh's buffers, made now when they are not yet.
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;

  // Fills drawn with their pipeline alone (besides their buffers and colour) share a key.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  const KVTFillPiece& triangles() const { return *triangles_; }
  uint32_t color() const { return color_; }
  // The buffers it draws alone from: its copies', and those of the same fill in another colour,
  // share them.
  const std::shared_ptr<AloneMesh>& mesh() const { return mesh_; }

  // MetalRunEntity
  uint32_t RunVertexCount() const override {
    return static_cast<uint32_t>(triangles_->vertices.size());
  }
  void WriteRunVertices(uint32_t slot, uint8_t* out) const override;
  uint32_t RunIndexCount() const override;
  void WriteRunIndices(uint32_t first, uint32_t* out) const override;
  void WriteRunRecord(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                      uint32_t table_word, uint8_t* out, uint8_t* placement,
                      uint8_t* shared) override;

 protected:
  ~MetalMarkupFillEntity() override;

 private:
  const std::shared_ptr<const KVTFillPiece> triangles_;
  const uint32_t color_;
  const renderer::KVTPassID pass_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const std::shared_ptr<AloneMesh> mesh_;
};

}  // namespace kvtcore::vector
