#pragma once

// What the kit's services call of the GPU resources ahead of them: the map views' shared
// resource cache (Metal or GL), and the recovery of the GL state cache's resources when the
// services go away. Both go through the one installed `KVTGPUProvider`, which the GPU folder
// installs and tests replace (sdk/testing/startup_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Without a provider, the
// cache's maker gives null and the recovery does nothing, each after a report.

#include "platform/foundation/object.h"

#include <memory>

// The shared GPU resources of the map views, for Metal or GL. When Metal was asked for but no
// usable Metal device exists, the cache falls back to GL; `isMetalActive` says which it chose.
class KVTVectorMapSharedResourceCache : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTVectorMapSharedResourceCache> initWithMetalActive(bool metalActive);

  virtual bool isMetalActive() const = 0;
};

// Recovers the resources of the GL state caches (names handed back when GL contexts go away).
void KVTRecoverGLStateResources();

class KVTGPUProvider {
 public:
  virtual ~KVTGPUProvider() = default;
  virtual std::shared_ptr<KVTVectorMapSharedResourceCache>
  makeSharedResourceCache(bool metalActive) = 0;
  virtual void recoverGLStateResources() = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTGPUProvider> KVTSetGPUProvider(std::shared_ptr<KVTGPUProvider> provider);
std::shared_ptr<KVTGPUProvider> KVTInstalledGPUProvider();
