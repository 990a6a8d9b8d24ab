#pragma once

// kvtcore::vector::MetalMarkupFillEntity: a host polygon's fill on Metal (a triangle mesh of one
// colour, drawn with the simple uniform colour blend pipeline) that draws, together with the
// fills next to it in its bin, in runs. Each fill of a run gives its triangles' vertices to the
// run's vertex stream (model space, and its number in the run) and a record of its matrix and
// colour; the run's vertex function does for each fill what the fill's own functions do, so the
// picture is the one the fills draw one by one. A run draws in calls of at most 65,536 vertices,
// each with its own streams (metal_run_streams.h), which rewrite only the bytes that changed:
// a pan writes the records' matrices, a fill replaced by one of as many vertices its own bytes.
//
// Thread safety: rendering thread only.

#include "Vector/markup/KVTPolygon2D.h"
#include "renderer/metal/metal_entity.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvtcore::renderer {
class MetalPipelineRenderState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalMarkupFillEntity final : public renderer::MetalEntity {
 public:
  // The most vertices one call of a run draws.
  static constexpr size_t kMaxCallVertices = 65536;

  // Draws `triangles` (at most 65,536 vertices, in their own buffers, set by the maker) in
  // `color` (bytes R, G, B, A, premultiplied) in `pass`; `run_pipeline` (null: the fill always
  // draws alone) is the simple colour run pipeline.
  MetalMarkupFillEntity(std::shared_ptr<const KVTPolygon2D::FillTriangles> triangles,
                        uint32_t color, renderer::KVTPassID pass,
                        std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline);

  // Fills drawn with their pipeline alone (besides their buffers and colour) share a key.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  const KVTPolygon2D::FillTriangles& triangles() const { return *triangles_; }
  uint32_t color() const { return color_; }

 protected:
  ~MetalMarkupFillEntity() override;

 private:
  const std::shared_ptr<const KVTPolygon2D::FillTriangles> triangles_;
  const uint32_t color_;
  const renderer::KVTPassID pass_;
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
};

}  // namespace kvtcore::vector
