/*
 * Draws colour-span polylines on GL in two ways from one CPU mesh. In a run, WriteRunVertices
 * copies each line's mesh with its number and slope into the run's vertices, and a uniform with
 * the model size of a pixel lets the program place them. Alone, Draw places the mesh on the CPU
 * for the bin's camera and replaces the entity's vertex data. Both ways take the pixel size from
 * ColoredPolylineModelPerPixel, so they agree on a line's width. RunKeyForPass ties a run to the
 * gradient shader state, which WriteRunVertices then reads without checking its type.
 */
#include "Vector/overlays/colored_polyline_run.h"

#include "Vector/base/overlay_shader_states.h"
#include "renderer/entity_state.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/shader_state.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// The cast is unchecked, so call this only for an entity whose shader state in `pass` is known to
// be a GLGradientShaderState. The reference adds no count: it is good only while the entity keeps
// that state.
const GLGradientShaderState& GradientStateOf(const GLRunEntity& entity, renderer::KVTPassID pass) {
  return *static_cast<GLGradientShaderState*>(
      entity.State(renderer::EntityState::kShaderState, pass).get());
}

class GradientRunShaderState : public renderer::ShaderState {
 public:
  explicit GradientRunShaderState(int matrices) : matrices_(matrices) {}

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(
        new GLGradientRunShaderProgram(ProgramName(), matrices_), kAdoptReference);
  }
  // The matrix count is part of the name, so programs built for different counts never share one:
  // a count of 128 gives "GLGradientRunShader 128".
  std::string ProgramName() const override {
    return "GLGradientRunShader " + std::to_string(matrices_);
  }

 protected:
  ~GradientRunShaderState() override = default;

 private:
  const int matrices_;
};

// The gradient program's run over meshes for every zoom: the attributes sit where the placed
// vertex data puts its own, and the offsets, fades and shrinks beside them.
class GradientRunKind final : public GLRunKind {
 public:
  size_t stride() const override { return ColoredPolylineEntity::kRunStride; }

  void SetAttributes(renderer::GLState* state) const override {
    // The extrusion attribute below reads four floats starting at `offset`, so it runs on into
    // `fade`. A member put between the two would shift what the shader reads, and this stops the
    // build instead.
    static_assert(offsetof(ColoredPolylineVertex, fade) ==
                  offsetof(ColoredPolylineVertex, offset) + sizeof(math::Vector2f));
    // The last two entries lie past the mesh vertex: the entity number directly after it, the
    // slope one float later. WriteRunVertices writes that same layout, so the two must change
    // together.
    static constexpr RunAttribute kAttributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(ColoredPolylineVertex, centre)},
        {4, 1, GL_FLOAT, true, offsetof(ColoredPolylineVertex, across)},
        {2, 4, GL_UNSIGNED_BYTE, true, offsetof(ColoredPolylineVertex, color)},
        {GLGradientRunShaderProgram::kExtrusionAttribute, 4, GL_FLOAT, false,
         offsetof(ColoredPolylineVertex, offset)},
        {GLGradientRunShaderProgram::kShrinkAttribute, 2, GL_FLOAT, false,
         offsetof(ColoredPolylineVertex, shrink)},
        {GLGradientRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         sizeof(ColoredPolylineVertex)},
        {GLGradientRunShaderProgram::kSlopeAttribute, 1, GL_FLOAT, false,
         sizeof(ColoredPolylineVertex) + sizeof(float)},
    };
    SetRunAttributes(state, kAttributes, ColoredPolylineEntity::kRunStride);
  }

  reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const override {
    return reffed_ptr<renderer::ShaderState>(new GradientRunShaderState(matrices), kAdoptReference);
  }

  // The slope travels in the vertices: no uniform but the matrices.
  bool SameUniforms(const GLRunEntity&, const GLRunEntity&, renderer::KVTPassID) const override {
    // The pixel size sent by SendUniforms does not break this, since it comes from the camera and
    // not from either entity.
    return true;
  }

  void SendUniforms(const GLRunEntity&, renderer::ShaderProgram* program,
                    const reffed_ptr<renderer::Camera3D>& camera,
                    renderer::KVTPassID) const override {
    // The cast relies on the program being one that GradientRunShaderState made. A camera that is
    // not a map Camera sends 0.
    static_cast<GLGradientRunShaderProgram*>(program)->SetModelPerPixel(
        ColoredPolylineModelPerPixel(camera.get()));
  }

  void SetMatrices(renderer::ShaderProgram* program, const float* columns,
                   int count) const override {
    static_cast<GLGradientRunShaderProgram*>(program)->SetMVPMatrices(columns, count);
  }
};

// Made on first use and never destroyed, so the reference stays good until the process ends,
// whatever the order of static destructors.
const GradientRunKind& Kind() {
  static const GradientRunKind* const kind = new GradientRunKind;
  return *kind;
}

// The vertex data of an entity until it first draws alone: a bin draws only entities that have
// some, and a run reads none. Shared by every entity; it draws nothing.
class RunOnlyVertexData final : public renderer::VertexData {
 public:
  void PreDraw(renderer::EntityRenderer*, renderer::RenderBin*) override {}
  void Draw(renderer::EntityRenderer*) override {}
  void PostDraw(renderer::EntityRenderer*) override {}

 protected:
  ~RunOnlyVertexData() override = default;
};

const reffed_ptr<renderer::VertexData>& RunOnly() {
  // This pointer's own reference is never released, so the shared object outlives every entity
  // that swaps it for placed data.
  static const auto* const data =
      new reffed_ptr<renderer::VertexData>(new RunOnlyVertexData, kAdoptReference);
  return *data;
}

}  // namespace

// One size serves the whole view: that of a pixel at the camera's target distance, not at each
// vertex's own.
float ColoredPolylineModelPerPixel(const Camera& camera) {
  return camera.GetModelSize(1, camera.target_distance());
}

// A null camera and a camera of another type both fail the cast and give 0, which Draw takes as no
// usable size.
float ColoredPolylineModelPerPixel(const renderer::Camera3D* camera) {
  const auto* map = dynamic_cast<const Camera*>(camera);
  return map != nullptr ? ColoredPolylineModelPerPixel(*map) : 0;
}

// Vertices are placed one for one and in order, so the mesh's indices stay right without change.
// The sizes handed over are in bytes: 300 indices count as 600.
reffed_ptr<renderer::VertexData> ColoredPolylineData(const ColoredPolylineMesh& mesh,
                                                     float model_per_pixel) {
  std::vector<ColoredTexture1DVertex> placed;
  placed.reserve(mesh.vertices.size());
  for (const ColoredPolylineVertex& vertex : mesh.vertices) {
    placed.push_back(PlaceColoredPolylineVertex(vertex, model_per_pixel));
  }
  return reffed_ptr<renderer::VertexData>(
      new renderer::InterleavedVertexData(
          placed.data(), static_cast<int>(placed.size() * sizeof(ColoredTexture1DVertex)),
          mesh.indices.data(), static_cast<int>(mesh.indices.size() * sizeof(uint16_t)),
          renderer::InterleavedVertexData::kPosition2D |
              renderer::InterleavedVertexData::kTextureCoordinate1D |
              renderer::InterleavedVertexData::kColor,
          GL_TRIANGLES, "ColoredPolylineData"),
      kAdoptReference);
}

ColoredPolylineEntity::ColoredPolylineEntity(std::shared_ptr<const ColoredPolylineMesh> mesh,
                                             renderer::KVTPassID pass)
    : GLMeshRunEntity(std::move(mesh), pass) {
  // Stands in until Draw places the mesh. placed_for_ is still 0, so the first lone draw with a
  // usable camera replaces it.
  SetVertexData(RunOnly(), pass);
}

ColoredPolylineEntity::~ColoredPolylineEntity() = default;

renderer::RunKey ColoredPolylineEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  if (!MayRunIn(pass)) return {};
  // Only the address counts: it is the same for every entity of this class and differs from any
  // other object's, which keeps other kinds out of the run even when their states match.
  static const char kKind = 0;
  return RunKeyOfStates(*this, pass, &kKind, typeid(GLGradientShaderState));
}

// `contents` must be a ColoredPolylineMesh, and `out` must have room for its vertex count times
// kRunStride. The slope is copied here, so a later change to the state does not reach vertices
// already written.
void ColoredPolylineEntity::WriteRunVertices(const void* contents, float number,
                                             uint8_t* out) const {
  // The run key holds the entity to the gradient state of its pass.
  const float slope = GradientStateOf(*this, pass()).slope();
  for (const ColoredPolylineVertex& vertex :
       static_cast<const ColoredPolylineMesh*>(contents)->vertices) {
    std::memcpy(out, &vertex, sizeof(vertex));
    std::memcpy(out + sizeof(vertex), &number, sizeof(float));
    std::memcpy(out + sizeof(vertex) + sizeof(float), &slope, sizeof(float));
    out += kRunStride;
  }
}

void ColoredPolylineEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                 renderer::KVTPassID pass) {
  const float mpp = ColoredPolylineModelPerPixel(bin->camera().get());
  // The comparison is exact, so any zoom places the mesh again and a still camera costs nothing.
  // Sizes of 0.5, 0.5 and 0.25 in turn place it, keep it and place it again. A size of 0 keeps
  // whatever data is there.
  if (mpp > 0 && mpp != placed_for_) {
    if (auto placed = ColoredPolylineData(mesh(), mpp); placed != nullptr) {
      SetVertexData(placed, this->pass());
      // Recorded only after the data was made, so a failed attempt is tried again at the next
      // draw.
      placed_for_ = mpp;
    }
  }
  GLMeshRunEntity::Draw(renderer, bin, pass);
}

void ColoredPolylineEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                    renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                    size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  DrawGLEntityRun(Kind(), renderer, bin, pass, run, count, streams);
}

}  // namespace kvtcore::vector
