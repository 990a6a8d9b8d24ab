#pragma once

// Textured quads that draw one atlas region as a sprite on the GL back end: four corners around
// the origin, moved by the position, rotated and scaled down, each vertex x, y, z, u, v; two
// triangles (0, 1, 2) and (0, 3, 1).

#include "model/geometry/vector2f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"
#include "Vector/base/texture_atlas_region.h"

#include <array>
#include <string>

namespace kvtcore::renderer {
class BlendState;
class GLEntity;
class InterleavedVertexData;
class TextureShaderState;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The 20 floats of the quad: corners (-w/2, -h/2), (w/2, h/2), (-w/2, h/2), (w/2, -h/2), each
// becoming (1 / scale) R(angle) (corner + position).
std::array<float, 20> SpriteQuadVertices(const TextureAtlasRegion& region, math::Vector2f position,
                                         float z, float angle, float scale);

// The vertex data of a quad made by SpriteQuadVertices.
KVTx_base::reffed_ptr<renderer::InterleavedVertexData>
CreateSpriteVertexData(const std::array<float, 20>& vertices, const std::string& name);

KVTx_base::reffed_ptr<renderer::InterleavedVertexData>
CreateSpriteVertexDataFromAtlas(const TextureAtlasRegion& region, math::Vector2f position,
                                float z, float angle, float scale, const std::string& name);

// A new entity drawing the quad in `pass` with the texture, blend and shader states.
KVTx_base::reffed_ptr<renderer::GLEntity> CreateSpriteEntityFromAtlas(
    const TextureAtlasRegion& region, math::Vector2f position, float z, float angle, float scale,
    const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
    const KVTx_base::reffed_ptr<renderer::BlendState>& blend,
    const KVTx_base::reffed_ptr<renderer::TextureShaderState>& shader, renderer::KVTPassID pass,
    const std::string& name);

}  // namespace kvtcore::vector
