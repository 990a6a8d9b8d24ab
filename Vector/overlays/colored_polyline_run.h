#pragma once

// kvtcore::vector::ColoredPolylineEntity: the GL entity of the mesh of a colour-span polyline (a
// host polyline on GL). It keeps its mesh on the CPU, so that neighbouring lines of a bin that
// share their texture and blend draw in runs (gl_entity_run.h): one call per page of 65,536
// vertices and 128 lines, whatever their widths and colours, each line's matrix picked per
// vertex. A line's run vertices are its mesh's (ColoredPolylineVertex, every zoom's), each
// followed by its number and its fade sharpness (the gradient state's slope, which follows its
// width), written once when it joins the run; the run program places them for the camera's
// model size of a pixel, a uniform, so a zoom sends the driver nothing but uniforms.
//
// Drawn alone (a device that cannot hold a run's matrices), the entity draws through its
// gradient state's own program from vertex data placed on the CPU for the camera, made again
// when the camera's pixel changed since.
//
// Thread safety: rendering thread only, with the renderer's GL context current.

#include "Vector/lines/gl_entity_run.h"
#include "Vector/overlays/colored_polyline_instance.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::renderer {
class Camera3D;
class VertexData;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;

struct ColoredPolylineMesh : GLRunMesh<ColoredPolylineVertex> {};

// The mesh placed for `model_per_pixel` as GL vertex data ("ColoredPolylineData"; the GL
// context must be current).
KVTx_base::reffed_ptr<renderer::VertexData> ColoredPolylineData(const ColoredPolylineMesh& mesh,
                                                                float model_per_pixel);

class ColoredPolylineEntity final : public GLMeshRunEntity<ColoredPolylineMesh> {
 public:
  // A run vertex: the mesh's vertex, the number, the slope.
  static constexpr size_t kRunStride = sizeof(ColoredPolylineVertex) + 2 * sizeof(float);

  // `mesh` has at most 65,535 vertices.
  ColoredPolylineEntity(std::shared_ptr<const ColoredPolylineMesh> mesh, renderer::KVTPassID pass);

  // Lines whose only states are the gradient shader, a texture and the blend draw in runs
  // keyed by those two states.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;
  void WriteRunVertices(const void* contents, float number, uint8_t* out) const override;
  // Alone: places the mesh for the bin's camera first when its pixel changed.
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;

 protected:
  ~ColoredPolylineEntity() override;

 private:
  // The model size of a pixel the vertex data drawn alone was placed for; 0 before the first.
  float placed_for_ = 0;
};

}  // namespace kvtcore::vector
