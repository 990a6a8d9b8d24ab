#pragma once

// The GL half of a label's icon entities (see label_icon_entities.h): a quad of four x, y, z, u,
// v vertices around the sprite's offset, premultiplied blending, an adjustable texture shader.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <string>

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class GLTextureAtlasIcon;
class Sprite;

// The GL quad's vertices (x, y, z, u, v) in the order left-bottom, right-top, left-top,
// right-bottom; its indices are 0, 1, 2, 0, 3, 1.
std::array<float, 20> LabelIconQuadVertices(const Sprite& sprite, const GLTextureAtlasIcon& icon);

// The sprite's GL entity; null for an element without GL icon or an icon without texture.
KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateGLLabelIconEntity(const Sprite& sprite, renderer::KVTPassID pass, const std::string& name);

// False when the entity is not a GL entity; else gives its shader alpha on `pass` the value,
// setting `*changed` when it did not have it already.
bool SetGLLabelIconAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                         bool* changed);

}  // namespace kvtcore::vector
