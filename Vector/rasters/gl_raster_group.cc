// RasterGroup's GL entities: a decoded raster drawn as the shared quad with a texture from the
// process's texture pool, apart from the group's shared logic (raster_group.cc) and its Metal
// entities (Metal/metal_raster_group.cc).

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/rasters/raster_group.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/cf_data_image_data.h"

namespace kvtcore::vector {

// The GL counterpart of CreateMetalRasterEntity, with the entity put together here state by state.
// The unnamed last parameter is not used.
void RasterGroup::CreateRasterEntity(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                     const KVTEntityResources& entity_resources,
                                     const ZOrdering& z_ordering, renderer::KVTPassID pass_id,
                                     bool overlay_mode, const std::string&) {
  const std::shared_ptr<KVTVectorMapSharedResources>& shared = entity_resources.sharedResources();
  const std::shared_ptr<KVTVectorMapResources>& map_resources = entity_resources.resources();
  // The constructor has checked the shared resources but not the map resources. This method is
  // also public, so it checks both.
  if (shared == nullptr || map_resources == nullptr) return;
  // Clamping to the edge keeps linear filtering at the tile's border from mixing in texels of the
  // opposite side, which would show as seams between tiles.
  KVTx_base::reffed_ptr<renderer::TextureState> texture(
      new PooledTextureState(shared->texturePool(), image, 0, false, GL_LINEAR, GL_LINEAR,
                             GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<GLVectorMapEntity> entity(new GLVectorMapEntity,
                                                  KVTx_base::kAdoptReference);
  entity->ordering = z_ordering;
  // The quad's vertices are shared between rasters. Only the transform set later places them on
  // this tile.
  entity->SetVertexData(map_resources->quadVertexData(), pass_id);
  entity->SetState(texture, pass_id);
  entity->SetState(map_resources->directTextureShader(), pass_id);
  // An opaque image outside overlay mode gets no blend state at all.
  if (overlay_mode || image->HasAlpha()) {
    // Premultiplied colours already contain their alpha. Ordinary blending would apply it twice:
    // white at alpha 128 is stored as 128 and would come out near 64.
    entity->SetState(image->IsPremultiplied() ? shared->premultipliedAlphaBlend()
                                              : shared->basicBlend(),
                     pass_id);
  }
  entities_.push_back(entity);
}

}  // namespace kvtcore::vector
