#include "Vector/rasters/raster_group.h"

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/groups/feature_z_ordering.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/textured_quad_metal_entity.h"
#include "Vector/tiles/KVTRaster.h"
#include "base/report_error.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "platform/foundation/data.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/ios/images/create_from_cf_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "tiles/KVTTileCoords.h"

#include <utility>

namespace kvtcore::vector {

RasterGroup::RasterGroup(const std::shared_ptr<const KVTTileCoords>& tile_coords, Features range,
                         const ZOrdering& z_ordering, const KVTStyleTableProtocol* style_table,
                         std::shared_ptr<KVTEntityResources> entity_resources,
                         renderer::KVTPassID pass_id, bool overlay_mode)
    : FeatureGroup(std::move(entity_resources)) {
  const KVTEntityResources* resources = this->entity_resources().get();
  if (resources == nullptr || resources->sharedResources() == nullptr || tile_coords == nullptr ||
      style_table == nullptr) {
    return;
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared = resources->sharedResources();
  const std::shared_ptr<KVTMetalSharedResources>& metal = shared->metalResources();
  const bool metal_active = metal != nullptr && metal->isMetalActive();
  for (const std::shared_ptr<KVTRaster>& raster : range) {
    if (raster == nullptr) continue;
    const std::shared_ptr<KVTModelStyle> style =
        style_table->styleForFeatureStyle(raster->style(), tile_coords->zoom());
    if (style == nullptr || style->allOff()) continue;
    const KVTx_base::reffed_ptr<renderer::ImageData> image = renderer::ios::CreateFromCFData(
        platform::foundation::Data::create(raster->data()), renderer::ios::kFormatConversionNone,
        true, style->colorTransformMatrix(), renderer::ios::kMaxTileImageSide);
    if (image == nullptr) {
      KVTCLogInternal(__func__, __FILE__, __LINE__,
                      "Failed to decode raster %s (raster.encoding=%d)",
                      tile_coords->stringValue().c_str(), raster->encoding());
      continue;
    }
    const std::string name = "RasterGroup";
    if (metal_active) {
      const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
          shared->metalVectorResources();
      const auto* pixels = dynamic_cast<const renderer::ios::CFDataImageData*>(image.get());
      if (vector_resources == nullptr || pixels == nullptr) continue;
      std::shared_ptr<renderer::MetalPipelineRenderState> pipeline =
          overlay_mode || image->HasAlpha() ? metal->texturedBlendPipelineRenderState()
                                            : metal->texturedNoBlendPipelineRenderState();
      KVTx_base::reffed_ptr<renderer::MetalEntity> entity = CreateTexturedQuadMetalEntity(
          vector_resources.get(), *pixels, metal->texturedQuadVertexBuffer(), std::move(pipeline),
          z_ordering, name, pass_id);
      if (entity != nullptr) entities_.push_back(entity);
    } else {
      CreateRasterEntity(image, *resources, z_ordering, pass_id, overlay_mode, name);
    }
  }
}

RasterGroup::~RasterGroup() = default;

void RasterGroup::CreateRasterEntity(const KVTx_base::reffed_ptr<renderer::ImageData>& image,
                                     const KVTEntityResources& entity_resources,
                                     const ZOrdering& z_ordering, renderer::KVTPassID pass_id,
                                     bool overlay_mode, const std::string&) {
  const std::shared_ptr<KVTVectorMapSharedResources>& shared = entity_resources.sharedResources();
  const std::shared_ptr<KVTVectorMapResources>& map_resources = entity_resources.resources();
  if (shared == nullptr || map_resources == nullptr) return;
  KVTx_base::reffed_ptr<renderer::TextureState> texture(
      new PooledTextureState(shared->texturePool(), image, 0, false, GL_LINEAR, GL_LINEAR,
                             GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<GLVectorMapEntity> entity(new GLVectorMapEntity,
                                                  KVTx_base::kAdoptReference);
  entity->ordering = z_ordering;
  entity->SetVertexData(map_resources->quadVertexData(), pass_id);
  entity->SetState(texture, pass_id);
  entity->SetState(map_resources->directTextureShader(), pass_id);
  if (overlay_mode || image->HasAlpha()) {
    entity->SetState(image->IsPremultiplied() ? shared->premultipliedAlphaBlend()
                                              : shared->basicBlend(),
                     pass_id);
  }
  entities_.push_back(entity);
}

void RasterGroup::CreateGroups(const std::shared_ptr<KVTRaster>* first,
                               const std::shared_ptr<KVTRaster>* last,
                               const std::shared_ptr<const KVTTileCoords>& tile_coords,
                               const KVTStyleTableProtocol* style_table,
                               const std::shared_ptr<KVTEntityResources>& entity_resources,
                               renderer::KVTPassID pass_id, int32_t sub_pass, bool overlay_mode,
                               std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  if (tile_coords == nullptr || output == nullptr) return;
  const auto map =
      ordering::ZGradeBinGenerator<KVTRaster>()(first, last, style_table, *tile_coords);
  for (const auto& [key, run] : map.bins) {
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), key.plane, key.grade, 0, 0);
    output->emplace_back(
        new RasterGroup(tile_coords,
                        Features(&*run.first, static_cast<size_t>(run.end - run.first)), ordering,
                        style_table, entity_resources, pass_id, overlay_mode),
        KVTx_base::kAdoptReference);
  }
}

void RasterGroup::SetTransform(const math::Matrix4f& tile_transform,
                               const KVTx_base::reffed_ptr<Camera>&) {
  for (const auto& entity : entities_) entity->SetTransform(tile_transform);
}

void RasterGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                        renderer::Behavior* behavior, bool) {
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
}

void RasterGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                             renderer::Behavior* behavior) {
  for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
}

}  // namespace kvtcore::vector
