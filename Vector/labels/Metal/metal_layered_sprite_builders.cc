/*
 * Builds entities that draw a stack of atlas images with one quad. A builder checks its input,
 * finds the largest unscaled layer size, fills a uniform state with each layer's place and texture
 * rectangle, and passes it to a common function that assembles the entity. Nine-patch layers also
 * write their bands into one array, which the uniforms index by first band and count. Placement
 * works in unscaled sizes, while the scale reaches the state through the layer sizes, so the two
 * must not be mixed.
 */
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/labels/Metal/metal_layered_sprite_entity.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"

#include <algorithm>
#include <cstring>

namespace kvtcore::vector {
namespace {

// Sizes and checks must use the same cut: 40 elements give 32 layers and need 32 colours.
size_t LayerCount(size_t count) {
  return std::min(count, static_cast<size_t>(kMaxSpriteLayers));
}

// The layer's place in the quad of the largest layer, centred; texture corners, page, colour.
void FillPlainFields(LayeredSpriteUniformState::LayeredSpritePerLayerFragmentUniforms& layer,
                     const MetalTextureAtlasElement& element, const std::array<uint8_t, 4>& color,
                     math::Vector2f size, math::Vector2f unscaled, math::Vector2f max_size) {
  const math::Vector2f top_left = element.TopLeftTextureCoordinate();
  const math::Vector2f bottom_right = element.BottomRightTextureCoordinate();
  std::memcpy(&layer.color, color.data(), 4);
  layer.aspect_ratio = size.x / size.y;
  // The rectangle starts at the bottom edge and its height is signed. With top 0.25 and bottom
  // 0.75 the origin is 0.75 and the height -0.5, so origin plus height gives the top edge again.
  layer.texture_rect[0] = top_left.x;
  layer.texture_rect[1] = bottom_right.y;
  layer.texture_rect[2] = bottom_right.x - top_left.x;
  layer.texture_rect[3] = top_left.y - bottom_right.y;
  layer.atlas_page = static_cast<uint32_t>(element.slice());
  // Both sizes are unscaled, so the scale plays no part in the fractions. A layer 20 wide in a
  // quad 40 wide gets (40 - 20) * 0.5 / 40 = 0.25 as its minimum and 0.75 as its maximum; the
  // largest layer gets 0 and 1.
  layer.layer_min = {(max_size.x - unscaled.x) * 0.5f / max_size.x,
                     (max_size.y - unscaled.y) * 0.5f / max_size.y};
  layer.layer_max = {1 - layer.layer_min.x, 1 - layer.layer_min.y};
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
QuadEntity(const KVTMetalSharedVectorResources& resources, const MetalTextureAtlasElement& first,
           std::shared_ptr<LayeredSpriteUniformState> uniforms,
           std::shared_ptr<renderer::MetalRenderState> buffers,
           KVTMetalSharedVectorResources::PipelineState pipeline, renderer::KVTPassID pass,
           bool runs) {
  const auto quad = resources.resources()->flippedTexturedQuadVertexBuffer();
  // Only a LayeredSpriteEntity can be drawn together with other icons in a run; a plain
  // MetalEntity does not get that class's run key.
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(
      runs ? new LayeredSpriteEntity(resources.layeredSpriteRunPipelineRenderState(), quad)
           : new renderer::MetalEntity,
      KVTx_base::kAdoptReference);
  entity->SetRenderState(std::move(buffers), pass);
  entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(first.texture(), 0),
                         pass);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  // Without a quad the range is empty. The run key also relies on this range: it accepts exactly
  // four vertices from 0.
  entity->SetDrawRange({0, quad != nullptr ? quad->count() : 0}, pass);
  entity->SetUniformState(std::move(uniforms), pass);
  if (pipeline != nullptr) entity->SetRenderState(std::move(pipeline), pass);
  return entity;
}

// Looks just at the layers that will be drawn, so elements past the limit may be null and need no
// colour. The emptiness test has to come before elements[0] is read.
bool CanBuild(const KVTMetalSharedVectorResources& resources, const LayerElements& elements,
              const LayerColors& colors) {
  return resources.resources() != nullptr && !elements.empty() && elements[0] != nullptr &&
         colors.size() >= LayerCount(elements.size()) &&
         std::all_of(elements.begin(), elements.begin() + LayerCount(elements.size()),
                     [](const auto& element) { return element != nullptr; });
}

}  // namespace

math::Vector2f ContentSize(const MetalTextureAtlasElement& element) {
  const TextureAtlasRegion& region = element.region();
  return {static_cast<float>(region.width - 2 * element.horizontal_padding()),
          static_cast<float>(region.height - 2 * element.vertical_padding())};
}

void PopulateSimpleLayeredSpriteUniformState(LayeredSpriteUniformState& state,
                                             const LayerElements& elements,
                                             const LayerColors& colors, float scale,
                                             math::Vector2f max_size) {
  // The smallest count wins, so the loop stays inside the elements, the colours and the layers the
  // state was made for.
  const size_t n = std::min(
      {LayerCount(elements.size()), colors.size(), static_cast<size_t>(state.layer_count())});
  for (size_t i = 0; i < n; ++i) {
    const math::Vector2f content = ContentSize(*elements[i]);
    const math::Vector2f size = {content.x * scale, content.y * scale};
    // The state gets the scaled size, but the placement below gets the unscaled content, because
    // `max_size` is unscaled too.
    state.SetLayerSize(size, i);
    LayeredSpriteUniformState::LayeredSpritePerLayerFragmentUniforms& layer =
        state.layer_uniforms[i];
    // A plain layer has no bands, so both counts are zero; the nine-patch version fills them in
    // instead.
    layer.x_band_count = 0;
    layer.y_band_count = 0;
    FillPlainFields(layer, *elements[i], colors[i], size, content, max_size);
  }
}

size_t UpdateNormalizedNinePatchRegions(std::vector<NinePatchSpriteRegion>& regions,
                                        const std::vector<NinePatchInfo::Region>& bands,
                                        size_t cursor, float a, float t0, float dt, float offset) {
  // The cursor still advances with no buffer to write to, so the band indices of later layers come
  // out the same.
  if (regions.empty()) return cursor + bands.size();
  // `h` takes the sign of `dt`. On the vertical axis the span can be negative, and adding `h` at
  // the start and subtracting it at the end still moves both edges inwards.
  const float h = (dt / a) * 0.5f;
  for (const NinePatchInfo::Region& band : bands) {
    NinePatchSpriteRegion& out = regions[cursor < regions.size() ? cursor : 0];
    out.quad_start = band.start / a + offset;
    out.quad_end = out.quad_start + (band.end - band.start) / a;
    out.texture_start = band.start_fraction * dt + t0;
    out.texture_end = band.end_fraction * dt + t0;
    if (band.type == 1) {
      if (band.start > 0) out.texture_start += h;
      if (band.end < a) out.texture_end -= h;
    }
    ++cursor;
  }
  return cursor;
}

void PopulateLayeredNinePatchSpriteUniformState(LayeredSpriteUniformState& state,
                                                std::vector<NinePatchSpriteRegion>& regions,
                                                const LayerElements& elements,
                                                const std::vector<NinePatchInfo>& nine_patches,
                                                const LayerColors& colors, float scale,
                                                math::Vector2f max_size) {
  const size_t n = std::min({LayerCount(nine_patches.size()), elements.size(), colors.size(),
                             static_cast<size_t>(state.layer_count())});
  size_t x_total = 0;
  // Counts the horizontal bands of the whole list, not just of the `n` layers filled; the caller's
  // buffer layout must be based on the same list.
  for (const NinePatchInfo& info : nine_patches) x_total += info.x_regions().size();
  size_t x_cursor = 0;
  size_t y_cursor = x_total;
  for (size_t i = 0; i < n; ++i) {
    const NinePatchInfo& info = nine_patches[i];
    const MetalTextureAtlasElement& element = *elements[i];
    const math::Vector2f unscaled = info.size();
    const math::Vector2f size = {unscaled.x * scale, unscaled.y * scale};
    state.SetLayerSize(size, i);
    LayeredSpriteUniformState::LayeredSpritePerLayerFragmentUniforms& layer =
        state.layer_uniforms[i];
    layer.x_band_first = static_cast<uint16_t>(x_cursor);
    layer.x_band_count = static_cast<uint16_t>(info.x_regions().size());
    // Vertical indices are relative to the first vertical band, since that is where their binding
    // starts. With 6 horizontal bands in all, a cursor of 9 is stored as 3.
    layer.y_band_first = static_cast<uint16_t>(y_cursor - x_total);
    layer.y_band_count = static_cast<uint16_t>(info.y_regions().size());
    // Must run before the band updates, which read the texture rectangle and the layer minimum it
    // writes.
    FillPlainFields(layer, element, colors[i], size, unscaled, max_size);
    x_cursor = UpdateNormalizedNinePatchRegions(regions, info.x_regions(), x_cursor, max_size.x,
                                                layer.texture_rect[0], layer.texture_rect[2],
                                                layer.layer_min.x);
    y_cursor = UpdateNormalizedNinePatchRegions(regions, info.y_regions(), y_cursor, max_size.y,
                                                layer.texture_rect[1], layer.texture_rect[3],
                                                layer.layer_min.y);
  }
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLayeredSpriteEntity(const KVTMetalSharedVectorResources& resources,
                          const LayerElements& elements,
                          const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
                          math::Vector2f translation, float scale, renderer::KVTPassID pass) {
  return nine_patches.empty()
             ? CreateLayeredSimpleSpriteEntity(resources, elements, colors, translation, scale,
                                               pass)
             : CreateLayeredNinePatchSpriteEntity(resources, elements, nine_patches, colors,
                                                  translation, scale, pass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity> CreateTransitionLayeredSpriteEntity(
    const KVTMetalSharedVectorResources& resources, const LayerElements& elements,
    const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
    math::Vector2f translation, const LayerElements& /*to_elements*/,
    const std::vector<NinePatchInfo>& /*to_nine_patches*/, const LayerColors& /*to_colors*/,
    float scale, renderer::KVTPassID pass) {
  return CreateLayeredSpriteEntity(resources, elements, nine_patches, colors, translation, scale,
                                   pass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLayeredSimpleSpriteEntity(const KVTMetalSharedVectorResources& resources,
                                const LayerElements& elements, const LayerColors& colors,
                                math::Vector2f translation, float scale, renderer::KVTPassID pass) {
  if (!CanBuild(resources, elements, colors)) return nullptr;
  const size_t n = LayerCount(elements.size());
  math::Vector2f max_size;
  for (size_t i = 0; i < n; ++i) {
    const math::Vector2f content = ContentSize(*elements[i]);
    // Width and height are maximised separately, so the quad may match no single layer: contents
    // of 20 by 40 and 30 by 10 give 30 by 40.
    max_size = {std::max(max_size.x, content.x), std::max(max_size.y, content.y)};
  }
  auto uniforms = std::make_shared<LayeredSpriteUniformState>(static_cast<int>(n));
  uniforms->translation = translation;
  PopulateSimpleLayeredSpriteUniformState(*uniforms, elements, colors, scale, max_size);
  auto buffers = std::make_shared<renderer::MetalBufferRenderState>(
      resources.resources()->flippedTexturedQuadVertexBuffer(), 0, 0);
  // Allows drawing in runs, though the entity's run key still turns down icons with more than two
  // layers.
  return QuadEntity(resources, *elements[0], std::move(uniforms), std::move(buffers),
                    resources.layeredSpritePipelineRenderState(), pass, true);
}

KVTx_base::reffed_ptr<renderer::MetalEntity> CreateLayeredNinePatchSpriteEntity(
    const KVTMetalSharedVectorResources& resources, const LayerElements& elements,
    const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
    math::Vector2f translation, float scale, renderer::KVTPassID pass) {
  if (!CanBuild(resources, elements, colors)) return nullptr;
  // Colours need no part in this minimum: CanBuild has already required one for each drawn
  // element.
  const size_t n = std::min(LayerCount(nine_patches.size()), elements.size());
  size_t x_total = 0;
  size_t y_total = 0;
  math::Vector2f max_size;
  for (size_t i = 0; i < n; ++i) {
    x_total += nine_patches[i].x_regions().size();
    y_total += nine_patches[i].y_regions().size();
    const math::Vector2f size = nine_patches[i].size();
    max_size = {std::max(max_size.x, size.x), std::max(max_size.y, size.y)};
  }
  // The list is trimmed because the populate function places the vertical bands after the
  // horizontal bands of every entry it receives. Extra entries would push them past the offset
  // bound below, which counts just these `n` layers.
  const std::vector<NinePatchInfo> used(nine_patches.begin(),
                                        nine_patches.begin() + static_cast<ptrdiff_t>(n));
  auto uniforms = std::make_shared<LayeredSpriteUniformState>(static_cast<int>(n));
  uniforms->translation = translation;
  // One entry for each band of the used layers, horizontal and vertical together, so the cursors
  // stay within the array.
  std::vector<NinePatchSpriteRegion> regions(x_total + y_total);
  PopulateLayeredNinePatchSpriteUniformState(*uniforms, regions, elements, used, colors, scale,
                                             max_size);
  const auto& device = resources.resources()->device();
  // Created after the bands are filled in, as it is given their data here.
  auto region_buffer = std::make_shared<renderer::MetalTypedBufferObject<NinePatchSpriteRegion>>(
      device, regions.data(), regions.size(), "NinePatch Sprite Regions");
  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  // The same buffer is bound twice, the second time at a byte offset: 6 horizontal bands of 16
  // bytes put the vertical ones at 96.
  auto buffers = std::make_shared<renderer::MetalBufferRenderState>(
      std::vector<Binding>{{resources.resources()->flippedTexturedQuadVertexBuffer(), 0, 0}},
      std::vector<Binding>{{region_buffer, 0, 2},
                           {region_buffer, x_total * sizeof(NinePatchSpriteRegion), 3}});
  // Kept out of runs: these entities have fragment buffers of their own, while a run accepts the
  // shared quad as its sole buffer binding.
  return QuadEntity(resources, *elements[0], std::move(uniforms), std::move(buffers),
                    resources.layeredNinePatchSpritePipelineRenderState(), pass, false);
}

}  // namespace kvtcore::vector
