#pragma once

// kvtcore::vector::CreateTexturedQuadMetalEntity: a Metal entity that draws an image on a quad:
// a texture from the vector resources' texture pool of the image's size (one 8-bit channel for
// an alpha image, 8-bit RGBA otherwise) holding the image's pixels, the given pipeline, the quad's
// vertex buffer as a triangle strip over all its vertices, and a copy of the z ordering; every
// setting is for `pass`. Used by raster groups, image tiles and image labels.
//
// Bad input: an image whose pixels are shorter than its size says, or of a format the Metal
// textures cannot take, gives no entity (null) rather than a texture of garbage.
//
// Thread safety: runs on the rendering thread or a tile-building queue; it touches only what it
// makes and the pool's thread-safe accessor.

#include "Vector/base/entity_orderings.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTMetalSharedVectorResources;

namespace kvtcore::renderer {
class MetalEntity;
class MetalPipelineRenderState;
namespace ios {
class CFDataImageData;
}  // namespace ios
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

KVTx_base::reffed_ptr<renderer::MetalEntity> CreateTexturedQuadMetalEntity(
    const KVTMetalSharedVectorResources* vectorResources,
    const renderer::ios::CFDataImageData& image,
    const std::shared_ptr<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>& vertices,
    std::shared_ptr<renderer::MetalPipelineRenderState> pipeline, const ZOrdering& ordering,
    const std::string& name, renderer::KVTPassID pass);

}  // namespace kvtcore::vector
