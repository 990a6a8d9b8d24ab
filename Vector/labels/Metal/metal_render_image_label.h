#pragma once

// The Metal half of an image label (see render_image_label.h): the fade of its Metal quad.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// False when the entity is not a Metal entity; else gives its fade uniform on `pass` the alpha.
bool FadeMetalImageEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha);

}  // namespace kvtcore::vector
