#pragma once

// kvtcore::vector::MetalMarkupStrokeEntity: the Metal entity of one stroke slot of a client
// overlay's markup layer (host polylines, polygon outlines), drawing, with the neighbours of its
// bin that share its pipeline and textures, in runs of one call (metal_entity_run.h). Its run
// vertices are the layer's vertices, each naming the entity's record; the record holds what the
// entity's uniform state sends when it draws alone (the vertex block for the bin's camera, the
// fragment and markup blocks) and where the layer's style buffer, copied into the run's tables,
// lies, the matrix's fourth column in its placement. The run function
// (markupLineRunVertexShader) reads its line's values from there and
// does what markupLineVertexShader does, so a run draws the picture its lines draw one by one.
//
// Thread safety: rendering thread only.

#include "Vector/lines/Metal/metal_entity_run.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "renderer/metal/metal_render_state.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class MetalLineStyleBuffer;

class MetalMarkupStrokeEntity final : public MetalRunEntity {
 public:
  // The slot's entity draws the layer's `indices` of `vertices` with `uniforms`, the layer's
  // `buffers` binding them and its style buffer `styles`; `run_pipeline` (null: the entity
  // always draws alone) is the markup line run pipeline.
  MetalMarkupStrokeEntity(std::shared_ptr<MetalLineVertexBuffer> vertices,
                          std::shared_ptr<LineIndexBuffer> indices,
                          std::shared_ptr<MetalLineStyleBuffer> styles,
                          std::shared_ptr<MetalLineUniformState> uniforms,
                          std::shared_ptr<renderer::MetalRenderState> buffers,
                          std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                          renderer::KVTPassID pass);

  // Entities that draw the layer's streams whole with their own uniforms, one pipeline and
  // one texture state, and no other state, share a key per pipeline and texture state.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // MetalRunEntity
  uint32_t RunVertexCount() const override;
  void WriteRunVertices(uint32_t slot, uint8_t* out) const override;
  void AppendRunIndices(uint32_t first, std::vector<uint32_t>* out) const override;
  size_t RunTableSize() const override;
  void WriteRunTable(uint8_t* out) const override;
  void WriteRunRecord(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                      uint32_t table_word, uint8_t* out, uint8_t* placement) override;

 protected:
  ~MetalMarkupStrokeEntity() override;

 private:
  const std::shared_ptr<MetalLineVertexBuffer> vertices_;
  const std::shared_ptr<LineIndexBuffer> indices_;
  const std::shared_ptr<MetalLineStyleBuffer> styles_;
  const std::shared_ptr<MetalLineUniformState> uniforms_;
  const std::shared_ptr<renderer::MetalRenderState> buffers_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const renderer::KVTPassID pass_;
};

}  // namespace kvtcore::vector
