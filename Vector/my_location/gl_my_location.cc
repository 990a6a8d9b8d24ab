/*
 * Builds the accuracy circle's two GL entities and finds or adds sprite icons through the entity
 * resources. Each circle entity gets its own shader state, and the handle returned with the circle
 * refers to those same two states, so a later recolouring reaches entities that are already in a
 * renderer without rebuilding them. The icon functions keep nothing between calls: each one asks
 * the resources for the atlases context again and gives null when that or its icon cache is
 * absent.
 */
#include "Vector/my_location/gl_my_location.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/screen_space_shapes.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// Maps 0..255 to 0..1, so an alpha of 51 becomes 0.2. The colour bytes are already multiplied by
// alpha; doing it again here would darken translucent circles.
math::Vector4f ColorOf(const AccuracyCircleRgba& rgba) {
  return math::Vector4f(rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, rgba[3] / 255.0f);
}

class GLAccuracyCircleColors final : public AccuracyCircleColors {
 public:
  GLAccuracyCircleColors(reffed_ptr<renderer::ColoredShaderState> fill,
                         reffed_ptr<renderer::ColoredShaderState> outline)
      : fill_(std::move(fill)), outline_(std::move(outline)) {}

  void Set(const AccuracyCircleRgba& fill, const AccuracyCircleRgba& outline) override {
    fill_->set_color(ColorOf(fill));
    outline_->set_color(ColorOf(outline));
  }

 private:
  // The same objects the entities draw with, not copies. The references held here keep Set() valid
  // even if the entities are released first.
  const reffed_ptr<renderer::ColoredShaderState> fill_;
  const reffed_ptr<renderer::ColoredShaderState> outline_;
};

}  // namespace

AccuracyCircle MakeGLAccuracyCircle(const std::shared_ptr<KVTEntityResources>& resources,
                                    renderer::KVTPassID pass, const AccuracyCircleRgba& fill,
                                    const AccuracyCircleRgba& outline) {
  // Hands the shader state back through `shader` as well as attaching it, because the colour
  // handle needs it after the entity is built.
  auto make = [&](reffed_ptr<renderer::VertexData> data,
                  reffed_ptr<renderer::ColoredShaderState>& shader,
                  const AccuracyCircleRgba& rgba) {
    reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
    entity->SetVertexData(data, pass);
    shader = reffed_ptr<renderer::ColoredShaderState>(
        new renderer::ColoredShaderState(ColorOf(rgba)), kAdoptReference);
    entity->SetState(shader, pass);
    // With the premultiplied blend, the colour is added to what remains of the background: {28,
    // 39, 48, 51} over {51, 102, 153} gives about {69, 121, 170}. Without shared resources the
    // entity keeps its geometry and colour, and no blend state is set here.
    if (resources != nullptr && resources->sharedResources() != nullptr) {
      entity->SetState(resources->sharedResources()->premultipliedAlphaBlend(), pass);
    }
    return reffed_ptr<renderer::BaseEntity>(entity);
  };
  AccuracyCircle circle;
  reffed_ptr<renderer::ColoredShaderState> fill_shader;
  reffed_ptr<renderer::ColoredShaderState> outline_shader;
  circle.fill = make(CreateCircleFillData("MyLocation.AccuracyCircleFill"), fill_shader, fill);
  circle.outline =
      make(CreateCircleOutlineData("MyLocation.AccuracyCircleOutline"), outline_shader, outline);
  // Moving the local references out is fine at this point, since both entities were given their
  // states above.
  circle.colors =
      std::make_unique<GLAccuracyCircleColors>(std::move(fill_shader), std::move(outline_shader));
  return circle;
}

reffed_ptr<GLTextureAtlasIcon> GLMyLocationIconForKey(const KVTEntityResources& resources,
                                                      const std::string& key) {
  const auto& context = resources.textureAtlasesContext();
  if (context == nullptr || context->icon_cache() == nullptr) return nullptr;
  return context->icon_cache()->IconForKey(key);
}

reffed_ptr<GLTextureAtlasIcon>
GLAddMyLocationIcon(const KVTEntityResources& resources, const std::string& key,
                    const std::shared_ptr<const platform::coregraphics::Image>& image,
                    float imageScale) {
  const auto& context = resources.textureAtlasesContext();
  if (context == nullptr || context->icon_cache() == nullptr) return nullptr;
  return context->icon_cache()->AddIconForKey(key, image, imageScale);
}

}  // namespace kvtcore::vector
