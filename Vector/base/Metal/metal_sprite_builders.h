#pragma once

// Single sprites on Metal: one atlas image on a quad drawn as a triangle strip, its geometry
// scaled (1 / the image's content width makes it one unit wide, so the entity transform sets
// the size) and moved by an offset. An image in a texture array reads its slice from the shared
// texture-array index buffer.
//
// Thread safety: builders only; the results are used on the renderer's thread.

#include "model/geometry/vector2f.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <memory>
#include <string>

namespace kvtcore::vector {

class MetalTextureAtlasElement;

// The quad's four textured vertices, in strip order, y up.
std::array<renderer::TexturedVertex, 4> SpriteQuadFromAtlas(const MetalTextureAtlasElement& element,
                                                            const math::Vector2f& offset,
                                                            float scale);

// Those four vertices in a buffer "TextureAtlas Quad".
std::shared_ptr<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>
CreateSpriteVertexBufferFromAtlas(const KVTMetalSharedResources& resources,
                                  const MetalTextureAtlasElement& element,
                                  const math::Vector2f& offset, float scale);

// A sprite entity for `pass`: the quad, the image's texture and a textured pipeline, blended
// or not.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateSpriteEntityFromAtlas(const KVTMetalSharedResources& resources,
                            const MetalTextureAtlasElement& element, const math::Vector2f& offset,
                            float scale, bool blend, renderer::KVTPassID pass,
                            const std::string& name);

}  // namespace kvtcore::vector
