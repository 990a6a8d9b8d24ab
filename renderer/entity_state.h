#pragma once

// Per-entity render states. A drawable entity carries its states in a fixed table of slots,
// one kind of state per slot (texture units 0-3, shader, stencil, polygon, blend, line,
// depth, colour mask, scissor, depth mask); the renderer keeps the states it applied last and,
// between two entities, applies only the slots that change (ApplyEntityStates).
//
// Identity is by object: two equal states that are different objects are applied again; the
// GL state cache drops the redundant GL calls. A state sees its slot's neighbours: PostDraw
// learns which state follows and PreDraw which one preceded, so that states of one slot leave
// the GL switches they share in place and restore GL defaults only when the slot empties.
//
// Thread safety: states are applied on the rendering thread.

#include "renderer/reffed_ptr.h"
#include "renderer/resource.h"

#include <array>
#include <string>

namespace kvtcore {
namespace renderer {

class EntityRenderer;

class EntityState : public Resource {
 public:
  enum StateId {
    kTexture0State = 0,
    kTexture1State = 1,
    kTexture2State = 2,
    kTexture3State = 3,
    kShaderState = 4,
    kStencilState = 5,
    kPolygonState = 6,
    kBlendState = 7,
    kLineState = 8,
    kDepthState = 9,
    kColorMaskState = 10,
    kScissorState = 11,  // named, but no state kind uses it
    kDepthMaskState = 12,
    kNumStates = 13,
  };

  explicit EntityState(int state_id) : state_id_(state_id) {}

  int state_id() const { return state_id_; }

  // Applies this state; `previous` is the state this slot held before (or null).
  virtual void PreDraw(EntityRenderer* renderer,
                       const KVTx_base::reffed_ptr<EntityState>& previous) const = 0;
  // Undoes this state; `next` is the state the slot gets next (or null).
  virtual void PostDraw(EntityRenderer* renderer,
                        const KVTx_base::reffed_ptr<EntityState>& next) const = 0;
  // "<EntityState (subclass): state=Blend>".
  virtual std::string StringValue() const;

  // The slot's name ("Texture0" ... "DepthMask"); "UnknownEntityState" for any other id.
  static const char* StateToString(int state_id);
  // GL_TEXTURE0 + slot for the texture slots 0-3; any other slot is reported and gives
  // GL_TEXTURE0.
  static unsigned GLTextureUnitForEntityState(int state_id);
  // The texture slot of GL_TEXTURE0 ... GL_TEXTURE3; any other unit is reported and gives 0.
  static int EntityStateForGLTextureUnit(unsigned unit);

 protected:
  ~EntityState() override = default;

 private:
  const int state_id_;
};

using EntityStates = std::array<KVTx_base::reffed_ptr<EntityState>, EntityState::kNumStates>;

// Moves `applied` to `next`, slot by slot in ascending order: a slot whose state is the same
// object (or empty in both) is left alone; otherwise the old state's PostDraw (told the
// successor) runs before the new state's PreDraw (told the predecessor).
void ApplyEntityStates(EntityRenderer* renderer, EntityStates& applied, const EntityStates& next);

}  // namespace renderer
}  // namespace kvtcore
