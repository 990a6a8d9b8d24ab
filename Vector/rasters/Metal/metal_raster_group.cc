// RasterGroup's Metal entities: a decoded raster drawn as a textured quad of the shared quad
// buffer, apart from the group's shared logic (raster_group.cc) and its GL entities
// (gl_raster_group.cc).

#include "Vector/rasters/raster_group.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/textured_quad_metal_entity.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"

#include <utility>

namespace kvtcore::vector {

// Called by the constructor once for each decoded raster while Metal is active.
void RasterGroup::CreateMetalRasterEntity(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                          const KVTVectorMapSharedResources& shared,
                                          const ZOrdering& z_ordering, renderer::KVTPassID pass_id,
                                          bool overlay_mode, const std::string& name) {
  const std::shared_ptr<KVTMetalSharedResources>& metal = shared.metalResources();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared.metalVectorResources();
  const auto* pixels = dynamic_cast<const renderer::ios::CFDataImageData*>(image.get());
  // The cast gives null both for a null image and for another image type, so this check also
  // guards the image->HasAlpha() call below.
  if (vector_resources == nullptr || pixels == nullptr) return;
  // Blending is skipped only for an opaque image outside overlay mode. The pipeline does not
  // depend on IsPremultiplied(), unlike the GL path, so it relies on the constructor decoding with
  // premultiplied alpha.
  std::shared_ptr<renderer::MetalPipelineRenderState> pipeline =
      overlay_mode || image->HasAlpha() ? metal->texturedBlendPipelineRenderState()
                                        : metal->texturedNoBlendPipelineRenderState();
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity = CreateTexturedQuadMetalEntity(
      vector_resources.get(), *pixels, metal->texturedQuadVertexBuffer(), std::move(pipeline),
      z_ordering, name, pass_id);
  // A quad that could not be made is left out, so entities_ never holds a null from here and the
  // loops over it need no check.
  if (entity != nullptr) entities_.push_back(entity);
}

}  // namespace kvtcore::vector
