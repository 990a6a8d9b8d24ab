#pragma once

// The Metal entities of a glyph group's quads: plain (BasicTextVertex, a fade uniform, the basic
// text pipeline) and styled (StyledTextVertex, the styled text pipelines), 16-bit indices.

#include "Vector/text_entities/glyph_group.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTMetalSharedVectorResources;

namespace kvtcore::renderer {
class MetalEntity;
class MetalTexture;
}  // namespace kvtcore::renderer

namespace kvtcore::vector::text {

// Without Metal vector resources (null) the entity has no buffers and no pipeline.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateMetalEntity(const KVTMetalSharedVectorResources* resources,
                  const std::shared_ptr<renderer::MetalTexture>& texture,
                  const std::vector<GlyphQuad>& quads, renderer::KVTPassID pass,
                  bool draws_in_screen_plane, bool pixel_aligns);
void UpdateMetalStyledVertexData(const KVTMetalSharedVectorResources* resources,
                                 const std::vector<GlyphQuad>& quads,
                                 const std::vector<uint16_t>& style_indices,
                                 renderer::KVTPassID pass, bool rebuild_indices,
                                 const KVTx_base::reffed_ptr<renderer::MetalEntity>& entity);
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateMetalStyledEntity(const KVTMetalSharedVectorResources* resources,
                        const std::shared_ptr<renderer::MetalTexture>& texture,
                        const std::vector<GlyphQuad>& quads,
                        const std::vector<uint16_t>& style_indices, renderer::KVTPassID pass,
                        bool draws_in_screen_plane, bool pixel_aligns);

}  // namespace kvtcore::vector::text
