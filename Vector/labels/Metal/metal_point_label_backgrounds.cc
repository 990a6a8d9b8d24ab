/*
 * Sizes one quad around a label box, fills the shader's parameters for it, wraps both in a Metal
 * entity and later rewrites that entity's opacity in place. Quad and parameters are computed
 * together because both measure from the box centre: each vertex carries its position and its
 * offset from that centre. Fading writes to the uniform state alone, so the quad is not rebuilt.
 */
#include "Vector/labels/Metal/metal_point_label_backgrounds.h"

#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/labels/point_label_backgrounds.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <algorithm>
#include <cmath>

// The Metal half of a point label's boxes: one quad the label-box shader draws corners, outline,
// shadow and caret on, faded through its uniforms' opacity.

namespace kvtcore::vector {

MetalBackgroundQuad MakeMetalBackgroundQuad(const BackgroundElement& box, float outline_width_px,
                                            bool pixel_aligned) {
  const math::Vector2f half{(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2};
  const math::Vector2f centre{box.min.x + half.x, box.min.y + half.y};
  // The quad must hold everything the shader draws outside the box: half the outline, the
  // caret's tip, the shadow's offset and blur, and a pixel for the antialiased edge.
  math::Vector2f overshoot{0, 0};
  if (box.has_caret) {
    for (const math::Vector2f& p : box.caret_points) {
      // Caret points are measured from the box centre, so only the part beyond the half size
      // counts: with half.y 10 a tip at y 16 gives 6, while a point inside gives a negative value
      // that the max drops.
      overshoot.x = std::max(overshoot.x, std::abs(p.x) - half.x);
      overshoot.y = std::max(overshoot.y, std::abs(p.y) - half.y);
    }
  }
  const float shadow = std::max(std::abs(box.shadow_offset.x), std::abs(box.shadow_offset.y));
  // With outline 2, overshoot 6, shadow 3 and blur 4 this is (2 + 2 * 14) / 2 = 15, added on both
  // sides so the quad stays centred on the box.
  const math::Vector2f grow{
      (outline_width_px + 2 * (overshoot.x + shadow + box.shadow_blur_radius + 1)) / 2,
      (outline_width_px + 2 * (overshoot.y + shadow + box.shadow_blur_radius + 1)) / 2};
  const math::Vector2f reach{half.x + grow.x, half.y + grow.y};
  const math::Vector2f corners[4] = {
      {-reach.x, -reach.y}, {-reach.x, reach.y}, {reach.x, -reach.y}, {reach.x, reach.y}};
  MetalBackgroundQuad quad;
  for (int i = 0; i < 4; ++i) {
    float x = centre.x + corners[i].x, y = centre.y + corners[i].y;
    // Only the position is rounded. The offset from the centre stays exact, so it still agrees
    // with the unrounded half size in the block.
    if (pixel_aligned) {
      x = std::round(x);
      y = std::round(y);
    }
    quad.vertices[i] = {x, y, corners[i].x, corners[i].y};
  }
  LabelBoxUniformState::FragmentBlock& b = quad.block;
  b.half_size = half;
  b.corner_radius = box.corner_radius;
  b.half_outline_width = outline_width_px / 2;
  b.shadow_blur_radius = box.shadow_blur_radius;
  b.shadow_offset = box.shadow_offset;
  b.fill_color = PremultipliedRGBA(box.fill_color);
  b.outline_color = PremultipliedRGBA(box.outline.color());
  b.shadow_color = PremultipliedRGBA(box.shadow_color);
  b.has_caret = box.has_caret ? 1 : 0;
  for (int i = 0; i < 3; ++i) b.caret_points[i] = box.caret_points[i];
  return quad;
}

KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateMetalBackgroundEntity(const KVTMetalSharedVectorResources& resources,
                            const BackgroundElement& box, float outline_width_px,
                            bool pixel_aligned, renderer::KVTPassID pass, const std::string& name) {
  const MetalBackgroundQuad quad = MakeMetalBackgroundQuad(box, outline_width_px, pixel_aligned);
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity =
      CreateLabelBoxEntity(resources, quad.vertices, quad.block, pixel_aligned, pass, name);
  if (entity != nullptr) entity->set_name(name);
  return entity;
}

bool SetMetalBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                             bool* changed) {
  auto* metal = dynamic_cast<renderer::MetalEntity*>(entity);
  if (metal == nullptr) return false;
  auto box = std::dynamic_pointer_cast<LabelBoxUniformState>(metal->UniformState(pass));
  // True here means only that the entity is Metal. The flag is left alone rather than cleared, so
  // the caller must initialise it and can share it between several boxes.
  if (box == nullptr || box->block.opacity == alpha) return true;
  box->block.opacity = alpha;
  *changed = true;
  return true;
}

}  // namespace kvtcore::vector
