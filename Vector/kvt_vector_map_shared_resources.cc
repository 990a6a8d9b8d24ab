/*
 * Sets up the shared Metal objects in two stages: the constructor decides whether Metal is used at
 * all, and completeInitialization does the rest under the lock.
 */
#include "Vector/kvt_vector_map_shared_resources.h"

#include "Vector/Metal/kvt_metal_shared_vector_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

std::shared_ptr<KVTVectorMapSharedResources>
KVTVectorMapSharedResources::initWithMetalActive(bool metal_active) {
  return std::make_shared<KVTVectorMapSharedResources>(Private{}, metal_active);
}

KVTVectorMapSharedResources::KVTVectorMapSharedResources(Private, bool metal_active) {
  if (!metal_active) return;
  metal_ = KVTMetalSharedResources::init();
  // metal_ is settled here and not reassigned later, so metalResources() can read it without the
  // lock.
  if (metal_ != nullptr && metal_->device() != nullptr) {
    metal_->setMetalActive(true);
  } else {
    metal_ = nullptr;
  }
}

KVTVectorMapSharedResources::~KVTVectorMapSharedResources() = default;

void KVTVectorMapSharedResources::completeInitialization() {
  KVTx_corex::MutexLock lock(&mutex_);
  if (completed_) return;
  // Set before the work; a concurrent caller waits on the lock, then returns at the check above.
  completed_ = true;
  if (metal_ == nullptr) return;
  metal_->completeInitialization();
  metal_vector_ = KVTMetalSharedVectorResources::initWithResources(metal_);
}

std::shared_ptr<KVTMetalSharedVectorResources>
KVTVectorMapSharedResources::metalVectorResources() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return metal_vector_;
}
