#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

// The Metal half of the shared resources: the Metal shared resources, kept only when they have a
// device (the map then draws with GL), and the vector resources made from them.

std::shared_ptr<KVTMetalSharedResources> KVTVectorMapSharedResources::OpenMetalResources() {
  auto metal = KVTMetalSharedResources::init();
  if (metal != nullptr && metal->device() != nullptr) {
    metal->setMetalActive(true);
    return metal;
  }
  return nullptr;
}

void KVTVectorMapSharedResources::CompleteMetalInitialization() {
  metal_->completeInitialization();
  metal_vector_ = KVTMetalSharedVectorResources::initWithResources(metal_);
}

bool KVTVectorMapSharedResources::isMetalActive() const {
  return metal_ != nullptr && metal_->isMetalActive();
}
