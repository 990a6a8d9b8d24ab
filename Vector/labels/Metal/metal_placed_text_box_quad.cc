/*
 * Turns a label-local rectangle into the Metal quad and entity for the box behind a text.
 * MakePlacedTextBoxQuad scales the rectangle, flips it to y up and widens it for the outline.
 * CreatePlacedTextBoxEntity then packs the quad's half sizes and colours into a fragment block,
 * and CreateLabelBoxEntity wires vertices, uniforms and pipelines into one entity. Nothing is kept
 * between calls, so a changed scale or colour needs a new quad or entity.
 */
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"

#include "Vector/labels/Metal/metal_label_box_entity.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_state.h"

#include <cmath>

namespace kvtcore::vector {

// Takes the text scale only, so perspective never thickens an outline: 12 eighths at text scale 2
// give 3 pixels.
float PlacedTextOutlineWidth(int32_t outline_eighths, float text_scale) {
  return static_cast<float>(outline_eighths) * text_scale / 8.0f;
}

PlacedTextBoxQuad MakePlacedTextBoxQuad(const model::Rectangle2f& rect, float text_scale,
                                        float perspective_scale, int32_t outline_eighths) {
  const float scale = text_scale * perspective_scale;
  const math::Vector2f min = rect.min_point();
  const math::Vector2f max = rect.max_point();
  const math::Vector2f size = {(max.x - min.x) * scale, (max.y - min.y) * scale};
  const float border = PlacedTextOutlineWidth(outline_eighths, text_scale);
  const math::Vector2f half = {(size.x + border + 2) / 2, (size.y + border + 2) / 2};
  // The rectangle has y down, so its centre is negated: y from 2 to 10 at scale 2 is 16 high and
  // centred at -12.
  const math::Vector2f centre = {scale * min.x + size.x / 2, -scale * min.y - size.y / 2};
  // From 0.5 up, neighbouring floats are at least 2^-24 apart, so this passes for exact whole
  // numbers only.
  const bool round = std::abs(perspective_scale - std::round(perspective_scale)) < 0x1p-52;
  const math::Vector2f corners[4] = {
      {-half.x, -half.y}, {-half.x, half.y}, {half.x, -half.y}, {half.x, half.y}};
  PlacedTextBoxQuad quad;
  for (int i = 0; i < 4; ++i) {
    float x = centre.x + corners[i].x;
    float y = centre.y + corners[i].y;
    if (round) {
      x = std::round(x);
      y = std::round(y);
    }
    // The offsets from the centre stay unrounded even when the position was rounded.
    quad.vertices[i] = {x, y, corners[i].x, corners[i].y};
  }
  quad.half_size = {size.x / 2, size.y / 2};
  quad.half_outline_width = border / 2;
  return quad;
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLabelBoxEntity(const KVTMetalSharedVectorResources& resources,
                     const std::array<renderer::TexturedVertex, 4>& vertices,
                     const LabelBoxUniformState::FragmentBlock& block, bool pixel_aligned,
                     renderer::KVTPassID pass, const std::string& buffer_name) {
  const auto& shared = resources.resources();
  if (shared == nullptr) return nullptr;
  auto buffer = std::make_shared<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>(
      shared->device(), vertices.data(), vertices.size(), buffer_name);
  auto uniforms = std::make_shared<LabelBoxUniformState>();
  uniforms->block = block;
  // The entity and its uniform slot share one state object, so this must copy the pointer before
  // SetUniformState below moves it away.
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
      new LabelBoxEntity(vertices, uniforms, pass, resources.labelBoxRunPipelineRenderState(),
                         resources.labelBoxPlainRunPipelineRenderState()),
      KVTx_base::kAdoptReference);
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass);
  // Without this pipeline the entity is still returned, just with no pipeline state set here.
  if (auto pipeline = resources.labelBoxPipelineRenderState(); pipeline != nullptr) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  entity->SetUniformState(std::move(uniforms), pass);
  // Relies on the corner order left-low, left-high, right-low, right-high; going round the
  // rectangle instead would leave part of it uncovered.
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  entity->SetDrawRange({0, 4}, pass);
  entity->SetDrawsInScreenPlane(true);
  entity->SetPixelAlignsInScreenPlane(pixel_aligned);
  return entity;
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreatePlacedTextBoxEntity(const KVTMetalSharedVectorResources& resources,
                          const PlacedTextBoxQuad& quad, bool whole_perspective_scale,
                          uint32_t fill_argb, std::optional<uint32_t> outline_argb,
                          renderer::KVTPassID pass) {
  LabelBoxUniformState::FragmentBlock block;
  block.half_size = quad.half_size;
  block.half_outline_width = quad.half_outline_width;
  block.fill_color = PremultipliedRGBA(fill_argb);
  block.outline_color = PremultipliedRGBA(outline_argb.value_or(fill_argb));
  block.shadow_color = {0, 0, 0, 0};
  return CreateLabelBoxEntity(resources, quad.vertices, block, whole_perspective_scale, pass,
                              "Background Textbox");
}

}  // namespace kvtcore::vector
