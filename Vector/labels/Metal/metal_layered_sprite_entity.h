#pragma once

// kvtcore::vector::LayeredSpriteEntity: a layered icon of plain images
// (metal_layered_sprite_builders.h) as a Metal entity that draws, together with the layered icons
// next to it in its bin that sample the same atlas texture, in runs of one call. Each icon of a run
// gives the unit quad's four corners to the run's vertex stream with its number in the run, a
// record of its layered sprite block, layer count and per-layer blocks, and its opacity to the
// run's opacities (one float an icon, side by side, so that icons fading write a few bytes); the
// run's vertex function does what layeredSpriteVertexShader does for one icon, so the picture is
// the one the icons draw one by one. Icons of more than two layers draw alone: the fragment
// function reads the blocks of their further layers from a buffer of their own, which the run's
// fragment function leaves out. The streams (metal_run_streams.h) rewrite only the bytes that
// changed: an icon that moved or faded, the camera, or the run's members.
//
// Thread safety: rendering thread only.

#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <cstddef>
#include <memory>

namespace kvtcore::vector {

class LayeredSpriteEntity : public renderer::MetalEntity {
 public:
  // `run_pipeline` (null: the icon always draws alone) is the layered sprite run pipeline,
  // `unit_quad` the shared flipped unit quad the icon draws (its buffer render state).
  LayeredSpriteEntity(std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                      std::shared_ptr<renderer::MetalBuffer> unit_quad);

  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;
  // In a gathering bin, the icons of a key keep their blocks in one pool for all their runs.
  bool PrepareRunPool(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                      renderer::KVTPassID pass, renderer::BaseEntity* const* members,
                      size_t count, std::unique_ptr<renderer::RunStreams>* pool) override;
  // The quad the icon's layers cover, as its draw places it.
  bool DrawnBoundsForPass(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                          renderer::DrawnBounds* bounds) override;
  // What a run's layout names the icon by (renderer/run_ranges.h's NewRunSerial).
  uint64_t run_serial() const { return run_serial_; }

 protected:
  ~LayeredSpriteEntity() override;

 private:
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const std::shared_ptr<renderer::MetalBuffer> unit_quad_;
  const uint64_t run_serial_;
};

}  // namespace kvtcore::vector
