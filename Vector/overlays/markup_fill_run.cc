/*
 * Draws polygon fills with the coloured GL program, many to a call or one alone. RunKeyForPass
 * makes the choice: a non-empty key lets an entity join a run, and DrawRun passes that run to
 * DrawGLEntityRun with one shared ColoredRunKind, which supplies the vertex layout, the shader
 * state and each fill's colour. WriteRunVertices tags every vertex with its fill's number, so its
 * bytes and the attribute table have to agree. An entity left out of runs draws from its own mesh.
 */
#include "Vector/overlays/markup_fill_run.h"

#include "Vector/base/kvt_contour_list.h"
#include "Vector/base/overlay_shader_states.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_state.h"
#include "renderer/gl/vertex_data.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// One vertex of a run: the fill's vertex and its number in its page (its matrix and colour).
struct FillRunVertex {
  float x, y;
  float entity;
};
// Vertices are copied out as raw bytes and this size is the GL stride, so three 4-byte floats must
// pack without padding.
static_assert(sizeof(FillRunVertex) == 12);

class ColoredRunShaderState : public renderer::ShaderState {
 public:
  explicit ColoredRunShaderState(int matrices) : matrices_(matrices) {}

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(
        new GLColoredRunShaderProgram(ProgramName(), matrices_), kAdoptReference);
  }
  // The count is in the name because the program is built for it: 128 matrices give
  // "GLColoredRunShader 128", so programs of different sizes never go by one name.
  std::string ProgramName() const override {
    return "GLColoredRunShader " + std::to_string(matrices_);
  }

 protected:
  ~ColoredRunShaderState() override = default;

 private:
  const int matrices_;
};

// The coloured program's run: nothing but the matrix and the colour, each fill's own, is a
// uniform there. The colour stays four floats, so that a fill in a run draws exactly what it
// draws alone, and as a uniform of its own it costs the fill's vertices nothing.
class ColoredRunKind final : public GLRunKind {
 public:
  size_t stride() const override { return sizeof(FillRunVertex); }

  void SetAttributes(renderer::GLState* state) const override {
    // Position is two floats at byte 0, the fill's number one float at byte 8.
    static constexpr RunAttribute kAttributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(FillRunVertex, x)},
        {GLColoredRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         offsetof(FillRunVertex, entity)},
    };
    SetRunAttributes(state, kAttributes, sizeof(FillRunVertex));
  }

  reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const override {
    return reffed_ptr<renderer::ShaderState>(new ColoredRunShaderState(matrices), kAdoptReference);
  }

  // Fills of different colours can share a draw, since colour travels as a member vector.
  bool SameUniforms(const GLRunEntity&, const GLRunEntity&, renderer::KVTPassID) const override {
    return true;
  }

  void SendUniforms(const GLRunEntity&, renderer::ShaderProgram*,
                    const reffed_ptr<renderer::Camera3D>&, renderer::KVTPassID) const override {}

  void SetMatrices(renderer::ShaderProgram* program, const float* columns,
                   int count) const override {
    static_cast<GLColoredRunShaderProgram*>(program)->SetMVPMatrices(columns, count);
  }

  // One vector is the four floats that WriteMemberVectors fills in; the two must change together.
  size_t MemberVectors() const override { return 1; }

  void WriteMemberVectors(const GLRunEntity& entity, const renderer::Camera3D*,
                          float* out) const override {
    // The cast is unchecked: every entity drawn with this kind has to be a MarkupFillEntity.
    const math::Vector4f& color = static_cast<const MarkupFillEntity&>(entity).color();
    out[0] = color.x;
    out[1] = color.y;
    out[2] = color.z;
    out[3] = color.w;
  }

  void SetMemberVectors(renderer::ShaderProgram* program, const float* vectors,
                        int count) const override {
    static_cast<GLColoredRunShaderProgram*>(program)->SetColors(vectors, count);
  }
};

const ColoredRunKind& FillKind() {
  // Built on the first call and never deleted, so the reference stays valid even during static
  // destruction.
  static const ColoredRunKind* const kind = new ColoredRunKind;
  return *kind;
}

}  // namespace

MarkupFillEntity::MarkupFillEntity(std::shared_ptr<const KVTFillPiece> triangles,
                                   const math::Vector4f& color, renderer::KVTPassID pass,
                                   bool in_runs, reffed_ptr<renderer::VertexData> mesh)
    : triangles_(std::move(triangles)), color_(color), pass_(pass), in_runs_(in_runs),
      mesh_(std::move(mesh)) {
  // Reads the member, because the parameter has already been moved from.
  SetAloneVertexData(mesh_, pass);
}

MarkupFillEntity::~MarkupFillEntity() = default;

reffed_ptr<renderer::VertexData> MarkupFillEntity::MakeAloneVertexData() {
  return KVTContourList::MakeTriangleMesh(*triangles_);
}

renderer::RunKey MarkupFillEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  if (!in_runs_ || pass != pass_ || DrawsInScreenPlane() ||
      triangles_->vertices.size() > kRunPageVertices) {
    return {};
  }
  // The coloured state sends the colour the vertices carry only while its own alpha is 1.
  const auto* colored = dynamic_cast<const renderer::ColoredShaderState*>(
      State(renderer::EntityState::kShaderState, pass).get());
  // A run sends color_ and not the state's colour, so the two must be equal. A fill whose state
  // has alpha 0.5, or has another shader, gets an empty key and draws alone.
  if (colored == nullptr || colored->alpha() != 1.0f || !(colored->color() == color_)) return {};
  // Its address, not its value, marks the key as this kind's.
  static const char kKind = 0;
  return RunKeyOfStates(*this, pass, &kKind, typeid(renderer::ColoredShaderState));
}

// `contents` must be what RunContents returned, and `out` needs 12 bytes for each of
// RunVertexCount's vertices.
void MarkupFillEntity::WriteRunVertices(const void* contents, float number, uint8_t* out) const {
  const auto& triangles = *static_cast<const KVTFillPiece*>(contents);
  for (size_t v = 0; v < triangles.vertices.size(); ++v) {
    const FillRunVertex vertex{triangles.vertices[v].x, triangles.vertices[v].y, number};
    // Vertex 2 starts at byte 24; memcpy needs no alignment of `out`.
    std::memcpy(out + v * sizeof(FillRunVertex), &vertex, sizeof(FillRunVertex));
  }
}

void MarkupFillEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                               renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                               size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  DrawGLEntityRun(FillKind(), renderer, bin, pass, run, count, streams);
}

}  // namespace kvtcore::vector
