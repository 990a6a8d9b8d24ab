#pragma once

// The GL half of a render text group's fade: the alpha of a GL text entity's shader.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector::text {

// Sets the alpha of a GL entity's alpha-only text shader in the pass, and `*changed` when that
// changed it; any other entity is left alone.
void FadeGLTextEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                      bool* changed);

}  // namespace kvtcore::vector::text
