#pragma once

// The Metal half of the vector map view: the Metal vector resources keep their caches and upload
// their texture atlases through behaviours of their own, which join a Metal renderer when the
// map view makes it and leave it before it is destroyed. Without vector resources (not yet
// completed) there is nothing to add or remove.
//
// Thread safety: the rendering thread.

class KVTVectorMapSharedResources;

namespace kvtcore::renderer {
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvt_vector_map_view {

void AddMetalVectorBehaviors(const KVTVectorMapSharedResources& shared,
                             kvtcore::renderer::EntityRenderer* renderer);
void RemoveMetalVectorBehaviors(const KVTVectorMapSharedResources& shared,
                                kvtcore::renderer::EntityRenderer* renderer);

}  // namespace kvt_vector_map_view
