#pragma once

// kvtcore::renderer::ShaderState: the entity state of the shader slot. It names the program an
// entity is drawn with (ProgramName, the key of the context's program cache), gets that
// program from the current context's GLState when its entity starts being used, makes it
// current when applied, and copies per-entity data into its uniforms at draw time (at least
// the model-view-projection matrix; subclasses set their own uniforms after this class's).
//
// Thread safety: rendering thread only, with the context current.

#include "renderer/entity_state.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <string>

namespace kvtcore {
namespace renderer {

class Camera3D;
class GLEntity;
class ShaderProgram;

class ShaderState : public EntityState {
 public:
  ShaderState();

  // Takes this context's program for ProgramName() and one use of it; false when the program
  // cannot be built.
  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  void PreDraw(EntityRenderer* renderer,
               const KVTx_base::reffed_ptr<EntityState>& previous) const override;
  // Nothing: the next shader state switches programs.
  void PostDraw(EntityRenderer* renderer,
                const KVTx_base::reffed_ptr<EntityState>& next) const override;
  // "<ShaderState: state=Shader program=...>".
  std::string StringValue() const override;

  // Sets the program's uniforms for one entity and pass; the program is current.
  virtual void CopyDataToGL(const KVTx_base::reffed_ptr<GLEntity>& entity,
                            const KVTx_base::reffed_ptr<Camera3D>& camera,
                            const math::Matrix4f& mvp, KVTPassID pass);
  // A new, unbuilt program of this state's kind.
  virtual KVTx_base::reffed_ptr<ShaderProgram> InstantiateProgram() = 0;
  virtual std::string ProgramName() const = 0;

  // The program, empty until the state is first used.
  const KVTx_base::reffed_ptr<ShaderProgram>& program() const { return program_; }

 protected:
  ~ShaderState() override;

 private:
  KVTx_base::reffed_ptr<ShaderProgram> program_;
};

}  // namespace renderer
}  // namespace kvtcore
