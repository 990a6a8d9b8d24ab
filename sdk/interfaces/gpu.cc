/*
 * Forwards the making of a shared resource cache, and the recovery of GL state resources, to the
 * provider installed in one process-wide slot.
 */
#include "sdk/interfaces/gpu.h"

#include "sdk/interfaces/provider_slot.h"

namespace {
KVTProviderSlot<KVTGPUProvider>& GPUProviderSlot() {
  // Created on first use and never deleted, so the slot stays usable while other static objects
  // are destroyed at exit.
  static auto* slot = new KVTProviderSlot<KVTGPUProvider>();
  return *slot;
}
}  // namespace

constinit const platform::foundation::ObjectClass KVTVectorMapSharedResourceCache::kClass{
    "KVTVectorMapSharedResourceCache", &platform::foundation::Object::kClass};

std::shared_ptr<KVTGPUProvider> KVTSetGPUProvider(std::shared_ptr<KVTGPUProvider> provider) {
  return GPUProviderSlot().exchange(std::move(provider));
}
std::shared_ptr<KVTGPUProvider> KVTInstalledGPUProvider() {
  return GPUProviderSlot().get();
}

std::shared_ptr<KVTVectorMapSharedResourceCache>
KVTVectorMapSharedResourceCache::initWithMetalActive(bool metalActive) {
  auto provider = GPUProviderSlot().getFor("GPU", "a shared resource cache");
  // A null from the provider's own maker passes through, so callers must test the result.
  return provider == nullptr ? nullptr : provider->makeSharedResourceCache(metalActive);
}

void KVTRecoverGLStateResources() {
  if (auto provider = GPUProviderSlot().getFor("GPU", "the GL state recovery")) {
    provider->recoverGLStateResources();
  }
}
