#pragma once

// The Metal half of a label's icon entities (see label_icon_entities.h): a sprite quad of the
// sprite's Metal atlas element, the textured fade pipeline, a fade uniform.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <string>

class KVTEntityResources;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Sprite;

// The entity of a sprite whose element has a Metal atlas element; null without shared Metal
// resources.
KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateMetalLabelIconEntity(const Sprite& sprite, const KVTEntityResources* resources,
                           renderer::KVTPassID pass, const std::string& name);

// False when the entity is not a Metal entity; else gives its fade on `pass` the value, setting
// `*changed` when it did not have it already.
bool SetMetalLabelIconAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                            bool* changed);

}  // namespace kvtcore::vector
