#pragma once

// kvtcore::vector::BreadcrumbLineEntity: the GL entity of one polyline of a breadcrumb line (a
// row of texture stamps, Vector/base/breadcrumb_geometry.h). It keeps its stamps on the CPU, so
// that neighbouring breadcrumb lines of a bin that share their stamp texture and blend draw in
// runs (gl_entity_run.h): one call per page of 65,536 vertices and 128 lines whose distance
// uniforms (consumed and revealed distances, alphas) are equal, each line's matrix picked per
// vertex. A line's run vertices are its stamps', written once when it joins the run.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/base/breadcrumb_geometry.h"
#include "Vector/lines/gl_entity_run.h"

#include <memory>

namespace kvtcore::vector {

// Its indices are empty when the stamps are too many for 16-bit indices (plain triangles).
struct BreadcrumbMesh : GLRunMesh<TexturedDistanceVertex> {};

class BreadcrumbLineEntity final : public GLMeshRunEntity<BreadcrumbMesh> {
 public:
  BreadcrumbLineEntity(std::shared_ptr<const BreadcrumbMesh> mesh, renderer::KVTPassID pass);

  // Indexed lines whose only states are the distance shader, a texture and the blend draw in
  // runs keyed by those two states and the shader's variant.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

 protected:
  ~BreadcrumbLineEntity() override;
};

}  // namespace kvtcore::vector
