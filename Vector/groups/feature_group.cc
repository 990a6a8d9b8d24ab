/*
 * Keeps the entity resources for a feature group and gives a default update that ignores the
 * renderer and reports no change.
 */
#include "Vector/groups/feature_group.h"

#include <utility>

namespace kvtcore::vector {

FeatureGroup::FeatureGroup(std::shared_ptr<KVTEntityResources> entity_resources)
    : entity_resources_(std::move(entity_resources)) {}

FeatureGroup::~FeatureGroup() = default;

bool FeatureGroup::UpdateEntitiesWithRenderer(renderer::EntityRenderer*, renderer::Behavior*,
                                              bool, bool, bool, bool* needs_transform) {
  // The flag is optional.
  if (needs_transform != nullptr) *needs_transform = false;
  return false;
}

}  // namespace kvtcore::vector
