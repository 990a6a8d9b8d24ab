#pragma once

// The Metal half of a point label's boxes (see point_label_backgrounds.h, which declares their
// geometry and entities): the fade of a Metal box entity.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// False when the entity is not a Metal entity; else gives its box opacity on `pass` the value,
// setting `*changed` when it did not have it already.
bool SetMetalBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                             bool* changed);

}  // namespace kvtcore::vector
