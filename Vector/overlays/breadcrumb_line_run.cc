/*
 * Lets breadcrumb lines be drawn together by giving the shared run code a description of the
 * distance shader's run form. An entity's RunKeyForPass picks one of two DistanceRunKind objects
 * by the shader state's desaturate flag, and DrawRun picks the same one again and hands it to
 * DrawGLEntityRun. Through that object come the vertex layout, the shader state for a given matrix
 * count, the test for equal uniforms, and the calls that send uniforms and matrices.
 */
#include "Vector/overlays/breadcrumb_line_run.h"

#include "Vector/base/overlay_shader_states.h"
#include "renderer/entity_state.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_state.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <string>
#include <typeinfo>
#include <utility>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using renderer::DistanceConsumedRunShaderProgram;
using renderer::DistanceConsumedShaderState;

// The cast is unchecked, so the entity must have a DistanceConsumedShaderState for this pass,
// which RunKeyForPass tests before it gives out a key. The reference is good only while the entity
// keeps that state.
const DistanceConsumedShaderState& DistanceStateOf(const GLRunEntity& entity,
                                                   renderer::KVTPassID pass) {
  return *static_cast<DistanceConsumedShaderState*>(
      entity.State(renderer::EntityState::kShaderState, pass).get());
}

class DistanceRunShaderState : public renderer::ShaderState {
 public:
  DistanceRunShaderState(int matrices, bool desaturate)
      : matrices_(matrices), desaturate_(desaturate) {}

  reffed_ptr<renderer::ShaderProgram> InstantiateProgram() override {
    return reffed_ptr<renderer::ShaderProgram>(
        new DistanceConsumedRunShaderProgram(ProgramName(), matrices_, desaturate_),
        kAdoptReference);
  }
  // Both values that shape the program are in its name, so different variants never share one:
  // desaturate with 128 matrices gives "DistanceConsumedRunShaderProgram desaturate 128".
  std::string ProgramName() const override {
    return std::string("DistanceConsumedRunShaderProgram ") +
           (desaturate_ ? "desaturate " : "texture ") + std::to_string(matrices_);
  }

 protected:
  ~DistanceRunShaderState() override = default;

 private:
  const int matrices_;
  const bool desaturate_;
};

// The distance program's run, of one variant (a greyed or a textured consumed stretch). The
// attributes sit where the stamps' own vertex data puts them.
class DistanceRunKind final : public GLRunKind {
 public:
  explicit DistanceRunKind(bool desaturate) : desaturate_(desaturate) {}

  size_t stride() const override { return BreadcrumbLineEntity::kRunStride; }

  void SetAttributes(renderer::GLState* state) const override {
    // The first three entries read the stamp's own vertex. The last is one float placed directly
    // after it, so kRunStride must leave room for that float beyond
    // sizeof(TexturedDistanceVertex).
    static constexpr RunAttribute kBreadcrumbVertexAttributes[] = {
        {0, 2, GL_FLOAT, false, offsetof(TexturedDistanceVertex, position)},
        {4, 2, GL_FLOAT, false, offsetof(TexturedDistanceVertex, texture)},
        {7, 1, GL_FLOAT, false, offsetof(TexturedDistanceVertex, distance)},
        {DistanceConsumedRunShaderProgram::kEntityAttribute, 1, GL_FLOAT, false,
         sizeof(TexturedDistanceVertex)},
    };
    SetRunAttributes(state, kBreadcrumbVertexAttributes, BreadcrumbLineEntity::kRunStride);
  }

  reffed_ptr<renderer::ShaderState> MakeShaderState(int matrices) const override {
    return reffed_ptr<renderer::ShaderState>(new DistanceRunShaderState(matrices, desaturate_),
                                             kAdoptReference);
  }

  bool SameUniforms(const GLRunEntity& a, const GLRunEntity& b,
                    renderer::KVTPassID pass) const override {
    return DistanceStateOf(a, pass).SameUniforms(DistanceStateOf(b, pass));
  }

  // Only the first entity's values are sent, so they hold for a whole draw only if SameUniforms
  // was true for the entities in it. The program must be one made by DistanceRunShaderState, as
  // the cast is unchecked.
  void SendUniforms(const GLRunEntity& first, renderer::ShaderProgram* program,
                    const reffed_ptr<renderer::Camera3D>& camera,
                    renderer::KVTPassID pass) const override {
    DistanceStateOf(first, pass)
        .SendUniforms(static_cast<DistanceConsumedRunShaderProgram*>(program));
  }

  void SetMatrices(renderer::ShaderProgram* program, const float* columns,
                   int count) const override {
    static_cast<DistanceConsumedRunShaderProgram*>(program)->SetMVPMatrices(columns, count);
  }

 private:
  const bool desaturate_;
};

const DistanceRunKind& DistanceKind(bool desaturate) {
  // Built on first use and never deleted, so each variant keeps one address for the life of the
  // process and a run key can hold that pointer.
  static const DistanceRunKind* const kinds[2] = {new DistanceRunKind(false),
                                                  new DistanceRunKind(true)};
  return *kinds[desaturate ? 1 : 0];
}

}  // namespace

BreadcrumbLineEntity::BreadcrumbLineEntity(std::shared_ptr<const BreadcrumbMesh> mesh,
                                           renderer::KVTPassID pass)
    : GLMeshRunEntity(std::move(mesh), pass) {}

BreadcrumbLineEntity::~BreadcrumbLineEntity() = default;

renderer::RunKey BreadcrumbLineEntity::RunKeyForPass(renderer::KVTPassID pass) const {
  // An empty key means the entity takes no part in a run.
  if (!MayRunIn(pass)) return {};
  const reffed_ptr<renderer::EntityState> shader = State(renderer::EntityState::kShaderState, pass);
  // The dynamic_cast gives null both for a missing shader state and for one of another type, so
  // either case ends in an empty key.
  const auto* distance = dynamic_cast<const DistanceConsumedShaderState*>(shader.get());
  if (distance == nullptr) return {};
  return RunKeyOfStates(*this, pass, &DistanceKind(distance->desaturate()),
                        typeid(DistanceConsumedShaderState));
}

void BreadcrumbLineEntity::DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                   renderer::KVTPassID pass, renderer::BaseEntity* const* run,
                                   size_t count, std::unique_ptr<renderer::RunStreams>* streams) {
  const reffed_ptr<renderer::EntityState> shader = State(renderer::EntityState::kShaderState, pass);
  // The static_cast relies on RunKeyForPass having found a distance shader in this pass. This
  // entity's variant stands for the whole run, since the kind is part of the key.
  DrawGLEntityRun(
      DistanceKind(static_cast<const DistanceConsumedShaderState&>(*shader).desaturate()), renderer,
      bin, pass, run, count, streams);
}

}  // namespace kvtcore::vector
