#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"

// The Metal half of the resource cache: Metal given up when it has no real device, and each
// sprite sheet registered once with the Metal icon cache.

void KVTVectorMapSharedResourceCacheImpl::SetMetalInactive(
    const std::shared_ptr<KVTMetalSharedResources>& metal) {
  metal->setMetalActive(false);
}

void KVTVectorMapSharedResourceCacheImpl::addGeneratedTextureAtlasIconsForScale(double scale) {
  if (!metal_active_) return;
  const auto vector_resources = resources()->metalVectorResources();
  if (vector_resources == nullptr || vector_resources->iconTextureCache() == nullptr) return;
  for (const KVTGeneratedTextureAtlasInfo& info : generatedTextureAtlasesForScale(scale)) {
    KVTx_corex::MutexLock lock(&mutex_);
    if (!registered_metal_atlases_.insert({info.name, info.scale}).second) continue;
    vector_resources->iconTextureCache()->AddElementsFromAtlas(
        *info.atlas, static_cast<float>(scale), info.path);
  }
}
