/*
 * Passes a renderer to the shared Metal vector resources, which add their behaviours to it or take
 * them off again. Each call fetches the resources anew, so add and remove must be given the same
 * shared object and renderer.
 */
#include "mapview/Metal/metal_vector_map_view.h"

#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"

namespace kvt_vector_map_view {

void AddMetalVectorBehaviors(const KVTVectorMapSharedResources& shared,
                             kvtcore::renderer::EntityRenderer* renderer) {
  if (auto vectorResources = shared.metalVectorResources()) {
    vectorResources->addBehaviorsToRenderer(renderer);
  }
}

void RemoveMetalVectorBehaviors(const KVTVectorMapSharedResources& shared,
                                kvtcore::renderer::EntityRenderer* renderer) {
  if (auto vectorResources = shared.metalVectorResources()) {
    vectorResources->removeBehaviorsFromRenderer(renderer);
  }
}

}  // namespace kvt_vector_map_view
