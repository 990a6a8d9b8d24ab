#pragma once

// The GPU provider of the running kit: start-up's shared resource cache is the real one
// (KVTVectorMapSharedResourceCacheImpl), and the services' GL recovery reaches the GL state
// caches. KVTInstallKitProviders (kit/) installs it.
//
// Thread safety: any thread.

#include "sdk/interfaces/gpu.h"

class KVTGPUProviderImpl final : public KVTGPUProvider {
 public:
  std::shared_ptr<KVTVectorMapSharedResourceCache> makeSharedResourceCache(bool metal) override;
  void recoverGLStateResources() override;
};

// Installs a KVTGPUProviderImpl.
void KVTInstallGPUProvider();
