#pragma once

// kvtcore::vector::MarkupFillEntity: the GL entity of a host polygon's fill (a triangle mesh of
// one colour, drawn with the coloured program and the basic blend). It keeps the polygon's fill
// triangles on the CPU, so that neighbouring fills of a bin draw in runs (gl_entity_run.h): one
// call per page of 65,536 vertices and 128 fills, each fill's matrix picked per vertex and its
// colour carried by its vertices. A fill's run vertices are written once, when it joins the
// run; a recoloured polygon is a new entity. Its GL mesh is made when it first draws alone: a
// fill that only ever draws in runs holds no GL objects of its own.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/base/kvt_contour_list.h"
#include "Vector/lines/gl_entity_run.h"
#include "renderer/math/vector3f.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class MarkupFillEntity final : public GLRunEntity {
 public:
  // `triangles` is one piece of a fill (at most 65,536 vertices); `color` is what the entity's
  // coloured state sends. Without `in_runs` it always draws alone, from `mesh` when given (made
  // when it first does otherwise).
  MarkupFillEntity(std::shared_ptr<const KVTFillPiece> triangles, const math::Vector4f& color,
                   renderer::KVTPassID pass, bool in_runs = true,
                   KVTx_base::reffed_ptr<renderer::VertexData> mesh = nullptr);

  // Fills whose only states are the coloured shader and the blend draw in runs keyed by the
  // blend.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // GLRunEntity
  uint32_t RunVertexCount() const override {
    return static_cast<uint32_t>(triangles_->vertices.size());
  }
  const std::vector<uint16_t>& RunIndices() const override { return triangles_->indices; }
  // The triangles: they never change.
  const void* RunContents(const renderer::Camera3D* camera) const override {
    return triangles_.get();
  }
  void WriteRunVertices(const void* contents, float number, uint8_t* out) const override;
  // A run's colour uniform for the entity.
  const math::Vector4f& color() const { return color_; }
  const KVTFillPiece& triangles() const { return *triangles_; }
  // The mesh it was given to draw alone from: its copies', and those of the same fill in
  // another colour, share it.
  const KVTx_base::reffed_ptr<renderer::VertexData>& mesh() const { return mesh_; }

 protected:
  ~MarkupFillEntity() override;
  // The triangles' mesh.
  KVTx_base::reffed_ptr<renderer::VertexData> MakeAloneVertexData() override;

 private:
  const std::shared_ptr<const KVTFillPiece> triangles_;
  const math::Vector4f color_;
  const renderer::KVTPassID pass_;
  const bool in_runs_;
  const KVTx_base::reffed_ptr<renderer::VertexData> mesh_;
};

}  // namespace kvtcore::vector
