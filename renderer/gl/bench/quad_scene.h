#pragma once

// The GL back end's benchmark scene, for the benchmarks that draw it: 2,000 quads of 8 x 8
// pixels on a 32 x 32 grid of a 256 x 256 target, in three state sets (opaque red, blended blue,
// depth-tested green), as entities of one pass.

#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <vector>

namespace kvtcore::renderer::bench {

inline constexpr int kQuads = 2000;
inline constexpr int kSets = 3;
inline constexpr int kSize = 256;
inline constexpr float kSetColors[kSets][4] = {{1, 0, 0, 1}, {0, 0, 1, 0.5f}, {0, 1, 0, 1}};

// Quad i: 8 x 8 pixels on a 32 x 32 grid (wrapping), as four positions of a triangle strip.
inline std::vector<float> QuadVertices(int i) {
  const float x = static_cast<float>((i % 32) * 8 - kSize / 2);
  const float y = static_cast<float>(((i / 32) % 32) * 8 - kSize / 2);
  const float z = -10.0f - static_cast<float>(i % 7);
  return {x, y, z, x + 8, y, z, x, y + 8, z, x + 8, y + 8, z};
}

// The quads as entities of pass 1, added deferred, grouped by state set.
inline void AddQuadEntities(EntityRenderer& renderer) {
  using KVTx_base::kAdoptReference;
  using KVTx_base::reffed_ptr;
  std::vector<reffed_ptr<EntityState>> sets[kSets];
  for (int s = 0; s < kSets; ++s) {
    sets[s].emplace_back(new ColoredShaderState(kSetColors[s][0], kSetColors[s][1],
                                                kSetColors[s][2], kSetColors[s][3]),
                         kAdoptReference);
  }
  sets[1].emplace_back(new BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference);
  sets[2].emplace_back(new DepthBufferState(GL_LESS), kAdoptReference);
  for (int s = 0; s < kSets; ++s) {
    for (int i = s; i < kQuads; i += kSets) {
      const std::vector<float> vertices = QuadVertices(i);
      reffed_ptr<GLEntity> entity(new GLEntity, kAdoptReference);
      entity->SetVertexData(
          reffed_ptr<VertexData>(
              new InterleavedVertexData(vertices.data(), static_cast<int>(vertices.size() * 4),
                                        nullptr, 0, InterleavedVertexData::kPosition3D,
                                        GL_TRIANGLE_STRIP, "quad"),
              kAdoptReference),
          1);
      for (const auto& state : sets[s]) entity->SetState(state, 1);
      renderer.AddEntityDeferred(entity);
    }
  }
}

}  // namespace kvtcore::renderer::bench
