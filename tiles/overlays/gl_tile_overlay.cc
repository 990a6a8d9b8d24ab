/*
 * Runs a render tile's entity building inside a borrowed GL context.
 */
#include "tiles/overlays/gl_tile_overlay.h"

#include "Vector/styling/KVTRenderTile.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_state.h"

namespace kvt_tile_overlay {

void BuildEntitiesInPooledGLContext(KVTRenderTile& renderTile,
                                    const std::shared_ptr<KVTEntityResources>& resources,
                                    const std::shared_ptr<KVTServerResourceManager>& manager) {
  // Scoped to the whole function: the context must outlast both the build and the flush, which
  // need it current.
  kvtcore::renderer::GLScopedContextFromPool context(false);
  renderTile.buildEntitiesWithEntityResources(resources, manager);
  kvtcore::renderer::GLState::Flush();
}

}  // namespace kvt_tile_overlay
