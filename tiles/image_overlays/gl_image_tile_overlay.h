#pragma once

// The GL half of the image tile overlay: a tile's textured quad and its stencil mask as GL
// entities, and the shader state of an overlay tile on screen. Every entity is set up for one
// pass; a missing resource gives no entity.
//
// Thread safety: the entities are made on the overlay's foreground queue in a borrowed GL
// context; the part lives on the rendering thread.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTEntityResources;
class KVTTileCoords;

namespace kvtcore::renderer {
class BaseEntity;
class ImageData;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class ZOrdering;
}  // namespace kvtcore::vector

namespace kvt_image_tile_overlay {

class OverlayImagePart;

// The image as a texture of the shared texture pool on the resources' quad; premultiplied and
// blended when it has alpha, drawn straight otherwise.
kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>
CreateGLImageQuad(const KVTEntityResources& resources,
                  const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::ImageData>& image,
                  const kvtcore::vector::ZOrdering& ordering, kvtcore::renderer::KVTPassID pass);
// The tile's quad writing the stencil only (colours masked off).
kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>
CreateGLStencilMask(const KVTEntityResources& resources, const KVTTileCoords& coords,
                    kvtcore::renderer::KVTPassID pass);
// Null unless `image` is a GL entity.
std::unique_ptr<OverlayImagePart> MakeGLOverlayImagePart(kvtcore::renderer::BaseEntity* image);

}  // namespace kvt_image_tile_overlay
