/*
 * Forwards the provider calls to static functions that do the work; the provider holds no state of
 * its own, so one shared instance is enough.
 */
#include "Vector/text_entities/KVTGPUProviderImpl.h"

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "renderer/gl/gl_state.h"

std::shared_ptr<KVTVectorMapSharedResourceCache>
KVTGPUProviderImpl::makeSharedResourceCache(bool metal) {
  return KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal);
}

void KVTGPUProviderImpl::recoverGLStateResources() {
  kvtcore::renderer::GLState::RecoverResources();
}

void KVTInstallGPUProvider() { KVTSetGPUProvider(std::make_shared<KVTGPUProviderImpl>()); }
