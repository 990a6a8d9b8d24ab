#pragma once

// The GL half of an image label (see render_image_label.h): the fade of its GL quad.

#include "renderer/pass_id.h"

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// Gives a GL entity's adjustable texture shader on `pass` the alpha; any other entity is left
// alone.
void FadeGLImageEntity(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha);

}  // namespace kvtcore::vector
