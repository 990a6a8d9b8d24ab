#pragma once

// What a tile overlay needs of GL: building a render tile's GL entities makes GL objects, so it
// runs in a context borrowed from the process's pool, and flushes before the tile is handed to
// the rendering thread, whose context shares the objects.
//
// Thread safety: any thread that holds no GL context of its own (the overlay's foreground queue).

#include <memory>

class KVTEntityResources;
class KVTRenderTile;
class KVTServerResourceManager;

namespace kvt_tile_overlay {

void BuildEntitiesInPooledGLContext(KVTRenderTile& renderTile,
                                    const std::shared_ptr<KVTEntityResources>& resources,
                                    const std::shared_ptr<KVTServerResourceManager>& manager);

}  // namespace kvt_tile_overlay
