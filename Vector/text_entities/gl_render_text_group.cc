/*
 * Two dynamic casts let through GL entities whose shader state in the pass is alpha-only.
 * `*changed` is raised and never cleared, so the caller initialises it and may gather several
 * fades in one flag.
 */
#include "Vector/text_entities/gl_render_text_group.h"

#include "Vector/base/gl_vector_shaders.h"
#include "renderer/base_entity.h"
#include "renderer/gl/gl_entity.h"

namespace kvtcore::vector::text {

void FadeGLTextEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                      bool* changed) {
  auto* gl = dynamic_cast<renderer::GLEntity*>(entity);
  if (gl == nullptr) return;
  auto state = gl->State(renderer::EntityState::kShaderState, pass);
  auto* shader = dynamic_cast<GLAlphaOnlyTextureShaderState*>(state.get());
  if (shader != nullptr && shader->alpha() != alpha) {
    shader->set_alpha(alpha);
    *changed = true;
  }
}

}  // namespace kvtcore::vector::text
