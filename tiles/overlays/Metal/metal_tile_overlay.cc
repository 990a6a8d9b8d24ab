/*
 * Walks from the entity resources to the Metal resources and treats a null at any step as GL.
 */
#include "tiles/overlays/Metal/metal_tile_overlay.h"

#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

namespace kvt_tile_overlay {

bool IsMetalActive(const std::shared_ptr<KVTEntityResources>& resources) {
  // Must come first, since the next line dereferences both pointers.
  if (resources == nullptr || resources->sharedResources() == nullptr) return false;
  const auto& metal = resources->sharedResources()->metalResources();
  return metal != nullptr && metal->isMetalActive();
}

}  // namespace kvt_tile_overlay
