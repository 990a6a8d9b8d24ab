#pragma once

// Layered icon entities on Metal: up to 32 stacked atlas images (a background shape, a glyph, a
// badge ...) drawn by one quad in one draw call through a LayeredSpriteUniformState, as plain
// images or as nine-patch images stretched by bands. Every layer is centred in the quad of the
// largest layer; all layers must come from one atlas texture (the first element's). More
// layers than 32 are cut; a colour (bytes R, G, B, A, premultiplied) is needed for every layer.
//
// Nine-patch bands of all layers share one buffer "NinePatch Sprite Regions", the horizontal
// bands first: bound at fragment index 2 from its start and at index 3 from the first vertical
// band. A stretchable band is inset by half its share of the texture span where it meets a
// neighbour, so that a stretched band never samples across into the next.
//
// Thread safety: builders, on the rendering thread.

#include "Vector/base/nine_patch_info.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class KVTMetalSharedVectorResources;

namespace kvtcore::vector {

class MetalTextureAtlasElement;

using LayerElements = std::vector<std::shared_ptr<const MetalTextureAtlasElement>>;
using LayerColors = std::vector<std::array<uint8_t, 4>>;

// One band of a nine-patch layer: its extent as fractions of the layered quad and the matching
// texture coordinates in the atlas.
struct NinePatchSpriteRegion {
  float quad_start = 0;
  float quad_end = 0;
  float texture_start = 0;
  float texture_end = 0;
};
static_assert(sizeof(NinePatchSpriteRegion) == 16);

// The content size of an element: its region less the padding on each side.
math::Vector2f ContentSize(const MetalTextureAtlasElement& element);

void PopulateSimpleLayeredSpriteUniformState(LayeredSpriteUniformState& state,
                                             const LayerElements& elements,
                                             const LayerColors& colors, float scale,
                                             math::Vector2f max_size);
void PopulateLayeredNinePatchSpriteUniformState(LayeredSpriteUniformState& state,
                                                std::vector<NinePatchSpriteRegion>& regions,
                                                const LayerElements& elements,
                                                const std::vector<NinePatchInfo>& nine_patches,
                                                const LayerColors& colors, float scale,
                                                math::Vector2f max_size);
// Writes `bands` from `cursor` (entry 0 when the cursor is past the buffer) along an axis of
// length `a` whose texture span starts at t0 and is dt long; answers the advanced cursor.
size_t UpdateNormalizedNinePatchRegions(std::vector<NinePatchSpriteRegion>& regions,
                                        const std::vector<NinePatchInfo::Region>& bands,
                                        size_t cursor, float a, float t0, float dt, float offset);

// A nine-patch entity when `nine_patches` is not empty, else a plain one. Null without Metal
// resources or without an element.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLayeredSpriteEntity(const KVTMetalSharedVectorResources& resources,
                          const LayerElements& elements,
                          const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
                          math::Vector2f translation, float scale, renderer::KVTPassID pass);
// A transition's entity: the layers it starts from, built as CreateLayeredSpriteEntity builds
// them. The layers it moves to are taken and not drawn: a transition shows its first layers.
KVTx_base::reffed_ptr<renderer::MetalEntity> CreateTransitionLayeredSpriteEntity(
    const KVTMetalSharedVectorResources& resources, const LayerElements& elements,
    const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
    math::Vector2f translation, const LayerElements& to_elements,
    const std::vector<NinePatchInfo>& to_nine_patches, const LayerColors& to_colors, float scale,
    renderer::KVTPassID pass);
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateLayeredSimpleSpriteEntity(const KVTMetalSharedVectorResources& resources,
                                const LayerElements& elements, const LayerColors& colors,
                                math::Vector2f translation, float scale, renderer::KVTPassID pass);
KVTx_base::reffed_ptr<renderer::MetalEntity> CreateLayeredNinePatchSpriteEntity(
    const KVTMetalSharedVectorResources& resources, const LayerElements& elements,
    const std::vector<NinePatchInfo>& nine_patches, const LayerColors& colors,
    math::Vector2f translation, float scale, renderer::KVTPassID pass);

}  // namespace kvtcore::vector
