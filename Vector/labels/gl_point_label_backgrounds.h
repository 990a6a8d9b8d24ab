#pragma once

// The GL half of a point label's boxes (see point_label_backgrounds.h, which declares their
// geometry and entities): the fade of a GL box entity.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// False when the entity is not a GL entity; else gives its shader alpha on `pass` the value,
// setting `*changed` when it did not have it already.
bool SetGLBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                          bool* changed);

}  // namespace kvtcore::vector
