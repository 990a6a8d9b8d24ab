#include "Vector/base/model_renderer_value.h"

#include "renderer/block_based_behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/reffed_ptr.h"

namespace kvtcore::vector {

namespace model_renderer_value_internal {

void QueueHandOver(renderer::EntityRenderer* entityRenderer, const std::string& name,
                   int32_t priority, Block hand_over) {
  // The name's text belongs to the value, which the block keeps alive; behaviours compare
  // names by pointer, so every hand-over of one value shares the name.
  KVTx_base::reffed_ptr<renderer::ios::BlockBasedBehavior> behavior(
      new renderer::ios::BlockBasedBehavior(
          name.c_str(), priority, renderer::kBehaviorFlagUnique | renderer::kBehaviorFlagOneShot,
          std::move(hand_over)),
      KVTx_base::kAdoptReference);
  behavior->set_supports_metal(true);
  entityRenderer->AddBehavior(behavior);
}

}  // namespace model_renderer_value_internal

template class ModelRendererValue<float>;
template class ModelRendererValue<bool>;
template class ModelRendererValue<uint32_t>;

}  // namespace kvtcore::vector
