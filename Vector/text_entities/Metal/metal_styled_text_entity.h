#pragma once

// kvtcore::vector::text::StyledTextEntity: a styled text entity (glyph_group.h) that draws,
// together with the styled texts next to it in its bin that sample the same atlas texture, in
// runs of one call. Each text of a run gives its glyph vertices to the run's vertex stream, each
// with its style's number in the text's TextUniformState (texts of the same glyphs share them,
// and the run's quads name the text), and a record of its matrix and alpha; the run's vertex
// function does what styledTextVertexShader does for one text, so the picture is the one the
// texts draw one by one. A run without colour
// bitmaps (no glyph with the no-outline flag) draws with the plain run pipeline, whose fragment
// function leaves out their side of the colour (the software rasteriser shades both). The streams
// (metal_run_streams.h) rewrite only the bytes that changed: a text that moved or faded, the
// camera, or the run's members.
//
// Thread safety: rendering thread only.

#include "Vector/text_entities/glyph_group.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector::text {

class StyledTextEntity : public renderer::MetalEntity {
 public:
  // `run_pipeline` (null: the text always draws alone) is the styled text run pipeline,
  // `plain_run_pipeline` (null: never used) the one for runs without colour bitmaps.
  StyledTextEntity(std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
                   std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline);

  // The vertices the entity's buffer holds, kept for runs.
  void set_vertices(std::vector<StyledTextVertex> vertices);
  const std::vector<StyledTextVertex>& vertices() const { return vertices_; }
  // Moves whenever the vertices are set, to a value no text has had before.
  uint64_t vertices_version() const { return vertices_version_; }
  // A digest of the vertices' bytes: equal for texts whose glyphs are the same.
  uint64_t glyphs_digest() const { return glyphs_digest_; }
  // Whether a glyph is a colour bitmap, drawn without an outline.
  bool has_bitmaps() const { return has_bitmaps_; }
  // What a run's layout names the text by (renderer/run_ranges.h's NewRunSerial).
  uint64_t run_serial() const { return run_serial_; }

  // Texts that draw their quads with a style table, one atlas texture and the styled pipeline,
  // and nothing else, share a key per texture.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;
  // In a gathering bin, the texts of a key keep their glyphs in one pool for all their runs.
  bool PrepareRunPool(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                      renderer::KVTPassID pass, renderer::BaseEntity* const* members, size_t count,
                      std::unique_ptr<renderer::RunStreams>* pool) override;
  // The box of the text's quads, as its draw places them.
  bool DrawnBoundsForPass(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                          renderer::DrawnBounds* bounds) override;

 protected:
  ~StyledTextEntity() override;

 private:
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> plain_run_pipeline_;
  const uint64_t run_serial_;
  std::vector<StyledTextVertex> vertices_;
  // The box of the vertices in the text's plane (min x, min y, max x, max y).
  float vertex_box_[4] = {0, 0, 0, 0};
  uint64_t vertices_version_ = 0;
  uint64_t glyphs_digest_ = 0;
  bool has_bitmaps_ = false;
};

}  // namespace kvtcore::vector::text
