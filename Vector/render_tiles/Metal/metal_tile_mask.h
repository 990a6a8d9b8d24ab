#pragma once

// The Metal tile mask: the full-tile quad a render tile draws into the stencil buffer, before
// its geometry, so that the tile's features clip to its own square (or, during an indoor
// animation, to the animating level), through the stencil-only pipeline. Built and restyled on
// the thread that builds and updates the tile; the entity is the renderer's once added.

#include "Vector/base/stencil_type.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

class KVTTileCoords;
class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class ZOrdering;

// The mask entity drawn in `pass`, writing the tile's stencil bits; null when the shared
// resources hold no vector resources or no quad.
KVTx_base::reffed_ptr<renderer::BaseEntity>
MakeMetalTileMaskEntity(const KVTVectorMapSharedResources& shared, const ZOrdering& ordering,
                        const KVTTileCoords& coords, renderer::KVTPassID pass);

// Points `entity` (made by MakeMetalTileMaskEntity) at the stencil state of `type`; a type with
// no state drops the entity's depth-stencil state, so the mask stops writing.
void SetMetalTileMaskStencilType(renderer::BaseEntity* entity, StencilType type,
                                 const KVTVectorMapSharedResources& shared,
                                 const KVTTileCoords& coords, renderer::KVTPassID pass);

}  // namespace kvtcore::vector
