#pragma once

// kvtcore::vector::LabelBoxEntity: a label's box (metal_placed_text_box_quad.h) as a Metal entity
// that draws, together with the boxes next to it in its bin, in runs of one call. Each box of a run
// gives four vertices to the run's vertex stream (its quad in model space and its number in the
// run) and a record of its matrix and label box block; the run's vertex function reads the record
// that the vertex names and does what labelBoxVertexShader does for one box, so the picture is the
// one the boxes draw one by one. A run whose boxes have neither caret nor shadow draws with the
// plain run pipeline, whose fragment function leaves both out (the software rasteriser would shade
// them for every fragment). The streams (metal_run_streams.h) rewrite only the bytes that changed:
// a box that moved or faded, the camera, or the run's members.
//
// Thread safety: rendering thread only.

#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <array>
#include <cstddef>
#include <memory>

namespace kvtcore::vector {

class LabelBoxEntity : public renderer::MetalEntity {
 public:
  // Draws the strip `vertices` with `uniforms` in `pass`; `run_pipeline` (null: the box always
  // draws alone) is the label box run pipeline, `plain_run_pipeline` (null: never used) the one
  // for boxes without caret or shadow.
  LabelBoxEntity(const std::array<renderer::TexturedVertex, 4>& vertices,
                 std::shared_ptr<LabelBoxUniformState> uniforms, renderer::KVTPassID pass,
                 std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                 std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline);

  // Boxes that draw with nothing but their own buffer and the box pipeline share a key.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  const std::array<renderer::TexturedVertex, 4>& vertices() const { return vertices_; }
  const LabelBoxUniformState& uniforms() const { return *uniforms_; }

 protected:
  ~LabelBoxEntity() override;

 private:
  const std::array<renderer::TexturedVertex, 4> vertices_;
  const std::shared_ptr<LabelBoxUniformState> uniforms_;
  const renderer::KVTPassID pass_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline_;
};

}  // namespace kvtcore::vector
