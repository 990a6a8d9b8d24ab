/*
 * Leaves the back-end answer to the shared resources, with null meaning no Metal.
 */
#include "Vector/text_entities/kvt_entity_resources.h"

#include "Vector/text_entities/kvt_vector_map_shared_resources.h"

bool KVTEntityResources::isMetalActive() const {
  return shared_resources_ != nullptr && shared_resources_->isMetalActive();
}
