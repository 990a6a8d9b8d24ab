/*
 * Writes complementary alphas to the plain and the premultiplied texture shaders, so both pairs
 * stay in step: x = 0.25 gives 0.25 to fading in and 0.75 to fading out. A null shader is skipped
 * on its own.
 */
#include "Vector/indoor/gl_floor_fade_shaders.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "renderer/gl/builtin_shaders.h"

namespace kvtcore::vector {

void SetGLFloorFadeAlpha(const KVTVectorMapResources& resources, float x) {
  if (const auto shader = resources.basicFadeInShader()) shader->set_alpha(x);
  if (const auto shader = resources.basicFadeOutShader()) shader->set_alpha(1 - x);
  if (const auto shader = resources.premultipliedFadeInTextureShader()) shader->set_alpha(x);
  if (const auto shader = resources.premultipliedFadeOutTextureShader()) shader->set_alpha(1 - x);
}

}  // namespace kvtcore::vector
