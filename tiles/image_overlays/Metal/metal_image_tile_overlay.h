#pragma once

// The Metal half of the image tile overlay: a tile's textured quad and its stencil mask as Metal
// entities, and the fade uniform and pipeline of an overlay tile on screen. Every entity is set
// up for one pass; a missing resource gives no entity.
//
// Thread safety: the entities are made on the overlay's foreground queue; the part lives on the
// rendering thread.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTTileCoords;
class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class BaseEntity;
class ImageData;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class ZOrdering;
}  // namespace kvtcore::vector

namespace kvt_image_tile_overlay {

class OverlayImagePart;

// The image's pixels as a texture of the vector resources on the textured quad, blended when the
// image has alpha. Null for an image that is not decoded pixels.
kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>
CreateMetalImageQuad(const KVTVectorMapSharedResources& shared,
                     const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ImageData>& image,
                     const kvtcore::vector::ZOrdering& ordering, const std::string& name,
                     kvtcore::renderer::KVTPassID pass);
// The tile's quad writing the stencil only.
kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>
CreateMetalStencilMask(const KVTVectorMapSharedResources& shared, const KVTTileCoords& coords,
                       kvtcore::renderer::KVTPassID pass);
// Null unless `image` is a Metal entity.
std::unique_ptr<OverlayImagePart> MakeMetalOverlayImagePart(kvtcore::renderer::BaseEntity* image);

}  // namespace kvt_image_tile_overlay
