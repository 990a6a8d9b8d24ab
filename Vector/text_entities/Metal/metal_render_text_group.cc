/*
 * Turns a group's styled text on or off, refreshes styled entities already built, and changes the
 * fade of existing text. Whether a style uniform exists is itself the on/off state, and flipping
 * it only flags a rebuild. The in-place update keeps the entities instead, so it suits groups
 * whose entity lists still match them.
 */
#include "Vector/text_entities/Metal/metal_render_text_group.h"

#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/render_text_group.h"
#include "renderer/base_entity.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"

// The Metal half of render text groups: styled text (one style uniform for every entity, updated
// in place when texts only moved) and the fade of plain Metal text entities.

namespace kvtcore::vector::text {

bool RenderTextGroup::IsMetalActive() const {
  return resources_ != nullptr && resources_->sharedResources() != nullptr &&
         resources_->sharedResources()->metalResources() != nullptr &&
         resources_->sharedResources()->metalResources()->isMetalActive();
}

void RenderTextGroup::set_uses_styled_text(bool uses) {
  // Without active Metal the request is dropped, not remembered.
  if (!IsMetalActive()) return;
  if (uses && style_uniform_ == nullptr) {
    style_uniform_ = std::make_shared<TextUniformState>();
    needs_rebuild_ = true;
  } else if (!uses && style_uniform_ != nullptr) {
    style_uniform_.reset();
    needs_rebuild_ = true;
  }
}

void RenderTextGroup::UpdateStyledEntitiesInPlace(renderer::KVTPassID text_pass,
                                                  renderer::KVTPassID outline_pass) {
  // Group i pairs with entity i, so each entity list must be at least as long as its group list;
  // the unchecked cast also needs every entry to be a Metal entity.
  for (size_t i = 0; i < outline_groups_.size(); ++i) {
    outline_groups_[i]->UpdateStyledEntity(
        resources_, outline_pass,
        KVTx_base::reffed_ptr<renderer::MetalEntity>(
            static_cast<renderer::MetalEntity*>(outline_entities_[i].get())));
  }
  for (size_t i = 0; i < fill_groups_.size(); ++i) {
    fill_groups_[i]->UpdateStyledEntity(
        resources_, text_pass,
        KVTx_base::reffed_ptr<renderer::MetalEntity>(
            static_cast<renderer::MetalEntity*>(fill_entities_[i].get())));
  }
}

bool SetStyledTextAlpha(TextUniformState* uniform, float alpha) {
  return uniform->SetAlpha(alpha);
}

bool FadeMetalTextEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                         bool* changed) {
  auto* metal = dynamic_cast<renderer::MetalEntity*>(entity);
  if (metal == nullptr) return false;
  auto* uniform = dynamic_cast<renderer::MetalFadeUniformState*>(metal->UniformState(pass).get());
  // The flag is only ever raised, so one flag, started false by the caller, can gather several
  // entities: fading 0.5 to 0.5 leaves it as it was.
  if (uniform != nullptr && uniform->fade != alpha) {
    uniform->fade = alpha;
    *changed = true;
  }
  return true;
}

}  // namespace kvtcore::vector::text
