#pragma once

// The Metal half of a render text group's fade: the styled text's one alpha, and a plain Metal
// text entity's fade uniform.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {
class TextUniformState;
}  // namespace kvtcore::vector

namespace kvtcore::vector::text {

// True when the alpha changed.
bool SetStyledTextAlpha(TextUniformState* uniform, float alpha);
// False when the entity is not a Metal entity; else sets its fade in the pass, and `*changed`
// when that changed it.
bool FadeMetalTextEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                         bool* changed);

}  // namespace kvtcore::vector::text
