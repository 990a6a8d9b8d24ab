/*
 * Ties a shader program to an entity's shader slot for as long as the entity uses it.
 * WillStartUsingResource fetches the program and takes a use of it, PreDraw makes it current,
 * CopyDataToGL then fills its matrix uniform, and DidStopUsingResource gives the use back.
 */
#include "renderer/gl/shader_state.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/shader_program.h"

namespace kvtcore {
namespace renderer {

ShaderState::ShaderState() : EntityState(kShaderState) {}

ShaderState::~ShaderState() = default;

bool ShaderState::WillStartUsingResource() {
  program_ = GLState::Current()->GetShaderProgram(KVTx_base::reffed_ptr<ShaderState>(this));
  return program_->UsingRef();
}

void ShaderState::DidStopUsingResource() {
  // Only the use is given back: program_ keeps its reference, so program() stays non-null until
  // the next start replaces it.
  program_->UsingUnref();
}

void ShaderState::PreDraw(EntityRenderer* renderer,
                          const KVTx_base::reffed_ptr<EntityState>& previous) const {
  // Before the first start program_ is null, and 0 leaves GL with no current program.
  GLState::Current()->UseProgram(program_ != nullptr ? program_->program() : 0);
}

void ShaderState::PostDraw(EntityRenderer* renderer,
                           const KVTx_base::reffed_ptr<EntityState>& next) const {}

std::string ShaderState::StringValue() const {
  return utils::kvtutils::StringPrintf(
      "<%s: state=%s program=%s>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      StateToString(state_id()), ProgramName().c_str());
}

void ShaderState::CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                               const KVTx_base::reffed_ptr<Camera3D>& camera,
                               const math::Matrix4f& mvp, KVTPassID pass) {
  program_->SetMVPMatrix(mvp);
}

}  // namespace renderer
}  // namespace kvtcore
