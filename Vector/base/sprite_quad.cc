/*
 * Computes a sprite's four corners on the CPU, packs them as interleaved vertices with a fixed
 * index list, and hangs the result on an entity with its states. The later functions build on the
 * earlier ones, from corners to vertex data to entity. Position, rotation and scale are baked into
 * the vertices, so placing a sprite elsewhere this way means making new vertex data.
 */
#include "Vector/base/sprite_quad.h"

#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"

#include <cmath>

namespace kvtcore::vector {

std::array<float, 20> SpriteQuadVertices(const TextureAtlasRegion& region, math::Vector2f position,
                                         float z, float angle, float scale) {
  const float w = static_cast<float>(region.width) / 2, h = static_cast<float>(region.height) / 2;
  const math::Vector2f a = region.top_left_texture_coordinate;
  const math::Vector2f b = region.bottom_right_texture_coordinate;
  // Corners with negative y take the region's bottom texture coordinate, so the image stands
  // upright where y points up.
  const struct {
    float x, y, u, v;
  } corners[4] = {{-w, -h, a.x, b.y}, {w, h, b.x, a.y}, {-w, h, a.x, a.y}, {w, -h, b.x, b.y}};
  const float c = std::cos(angle), s = std::sin(angle);
  std::array<float, 20> out{};
  for (int i = 0; i < 4; ++i) {
    // Position is added before the turn and the division, so both act on it too. With a 4 by 2
    // region at (10, 0), angle 0 and scale 2, corner (2, 1) becomes (12, 1) and then (6, 0.5). The
    // scale must not be 0.
    const float x = corners[i].x + position.x, y = corners[i].y + position.y;
    out[i * 5 + 0] = (x * c - y * s) / scale;
    out[i * 5 + 1] = (x * s + y * c) / scale;
    out[i * 5 + 2] = z;
    out[i * 5 + 3] = corners[i].u;
    out[i * 5 + 4] = corners[i].v;
  }
  return out;
}

KVTx_base::reffed_ptr<renderer::InterleavedVertexData>
CreateSpriteVertexData(const std::array<float, 20>& vertices, const std::string& name) {
  // Both triangles share the diagonal from corner 0 to corner 1 and wind counter-clockwise for a
  // positive scale.
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 0, 3, 1};
  return KVTx_base::reffed_ptr<renderer::InterleavedVertexData>(
      new renderer::InterleavedVertexData(
          vertices.data(), sizeof(vertices), kIndices, sizeof(kIndices),
          renderer::InterleavedVertexData::kPosition3D |
              renderer::InterleavedVertexData::kTextureCoordinate2D,
          4, "Sprite Quad - " + name),
      KVTx_base::kAdoptReference);
}

KVTx_base::reffed_ptr<renderer::InterleavedVertexData>
CreateSpriteVertexDataFromAtlas(const TextureAtlasRegion& region, math::Vector2f position, float z,
                                float angle, float scale, const std::string& name) {
  return CreateSpriteVertexData(SpriteQuadVertices(region, position, z, angle, scale), name);
}

KVTx_base::reffed_ptr<renderer::GLEntity> CreateSpriteEntityFromAtlas(
    const TextureAtlasRegion& region, math::Vector2f position, float z, float angle, float scale,
    const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
    const KVTx_base::reffed_ptr<renderer::BlendState>& blend,
    const KVTx_base::reffed_ptr<renderer::TextureShaderState>& shader, renderer::KVTPassID pass,
    const std::string& name) {
  KVTx_base::reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity,
                                                   KVTx_base::kAdoptReference);
  entity->SetVertexData(KVTx_base::reffed_ptr<renderer::VertexData>(
                            CreateSpriteVertexDataFromAtlas(region, position, z, angle, scale, name)),
                        pass);
  // The states go under the same pass as the vertex data, so that they apply to it.
  entity->SetState(KVTx_base::reffed_ptr<renderer::EntityState>(texture), pass);
  entity->SetState(KVTx_base::reffed_ptr<renderer::EntityState>(blend), pass);
  entity->SetState(KVTx_base::reffed_ptr<renderer::EntityState>(shader), pass);
  return entity;
}

}  // namespace kvtcore::vector
