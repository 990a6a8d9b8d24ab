#include "Vector/base/model_renderer_value.h"

#include "renderer/entity_renderer.h"
#include "renderer/ios/block_based_behavior.h"
#include "renderer/reffed_ptr.h"

namespace kvtcore::vector {

template <typename T>
void ModelRendererValue<T>::UpdateRendererValue(renderer::EntityRenderer* entityRenderer,
                                                Block block) {
  if (entityRenderer == nullptr) return;
  KVTx_base::reffed_ptr<ModelRendererValue> self(this);
  KVTx_base::reffed_ptr<renderer::ios::BlockBasedBehavior> behavior(
      new renderer::ios::BlockBasedBehavior(
          name_.c_str(), priority_, renderer::kBehaviorFlagUnique | renderer::kBehaviorFlagOneShot,
          [self, block = std::move(block)](renderer::EntityRenderer* r) {
            self->renderer_.store(self->model_.load(std::memory_order_acquire),
                                  std::memory_order_release);
            return block ? block(r) : renderer::RenderUpdateFlags{0};
          }),
      KVTx_base::kAdoptReference);
  behavior->set_supports_metal(true);
  entityRenderer->AddBehavior(behavior);
}

template class ModelRendererValue<float>;
template class ModelRendererValue<bool>;
template class ModelRendererValue<uint32_t>;

}  // namespace kvtcore::vector
