#include "sdk/interfaces/gpu.h"

#include "sdk/interfaces/provider_slot.h"

namespace {
KVTProviderSlot<KVTGPUProvider>& Slot() {
  static auto* slot = new KVTProviderSlot<KVTGPUProvider>();
  return *slot;
}
}  // namespace

constinit const platform::foundation::ObjectClass KVTVectorMapSharedResourceCache::kClass{
    "KVTVectorMapSharedResourceCache", &platform::foundation::Object::kClass};

std::shared_ptr<KVTGPUProvider> KVTSetGPUProvider(std::shared_ptr<KVTGPUProvider> provider) {
  return Slot().exchange(std::move(provider));
}
std::shared_ptr<KVTGPUProvider> KVTInstalledGPUProvider() {
  return Slot().get();
}

std::shared_ptr<KVTVectorMapSharedResourceCache>
KVTVectorMapSharedResourceCache::initWithMetalActive(bool metalActive) {
  auto provider = Slot().getFor("GPU", "a shared resource cache");
  return provider == nullptr ? nullptr : provider->makeSharedResourceCache(metalActive);
}

void KVTRecoverGLStateResources() {
  if (auto provider = Slot().getFor("GPU", "the GL state recovery")) {
    provider->recoverGLStateResources();
  }
}
