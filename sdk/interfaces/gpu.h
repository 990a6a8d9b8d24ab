#pragma once

// What the kit's services call of the GPU resources ahead of them: the map views' shared
// resource cache (Metal or GL), and the recovery of the GL state cache's resources when the
// services go away. Both go through the one installed `KVTGPUProvider`, which the GPU folder
// installs and tests replace (sdk/testing/startup_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Without a provider, the
// cache's maker gives null and the recovery does nothing, each after a report.

#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>
#include <vector>

class KVTMetalSharedResources;
class KVTVectorMapSharedResources;
namespace kvtcore::vector {
class KVTGeneratedTextureAtlas;
struct KVTTextureAtlas;
}  // namespace kvtcore::vector

// One prebuilt sprite sheet at one scale: its name, its integer scale (1, 2 or 3), its compiled
// table and the path of its PNG image (empty when the kit's resources lack it).
struct KVTGeneratedTextureAtlasInfo {
  std::string name;
  int scale = 1;
  const kvtcore::vector::KVTTextureAtlas* atlas = nullptr;
  std::string path;
};

// The shared GPU resources of the map views, for Metal or GL, one per process. When Metal was
// asked for but no usable Metal device exists, the cache falls back to GL; `isMetalActive` says
// which it chose. It completes the shared resources in the background soon after it is made
// (or on the first caller of `resources`), and hands out the prebuilt sprite sheets per screen
// scale: as GL atlases, or registered with the Metal icon cache.
//
// The sheets, in this order: "KVTSprites", "KVTNavSprites", "KVTNavNightModeSprites",
// "KVTMapColors2Sprites", "KVTMapColors2NavSprites", "KVTMapColors2NavNightModeSprites". A screen
// scale of at least 3 picks the 3x tables, at least 2 the 2x ones, anything else 1x.
//
// Thread safety: any thread; lazy creation happens under the object's lock.
class KVTVectorMapSharedResourceCache : public platform::foundation::Object {
 public:
  using GeneratedAtlas = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::KVTGeneratedTextureAtlas>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTVectorMapSharedResourceCache> initWithMetalActive(bool metalActive);
  // Never a fake: every device the kit is given draws.
  static bool isMetalSimulatorFake(const std::shared_ptr<KVTMetalSharedResources>&) {
    return false;
  }

  virtual bool isMetalActive() const = 0;
  // The shared resources, completed on the first call.
  virtual std::shared_ptr<KVTVectorMapSharedResources> resources() { return nullptr; }
  // The six GL sprite atlases for the screen scale.
  virtual std::vector<GeneratedAtlas> spritesForScale(double) { return {}; }
  // The GL atlas of that name for the screen scale, made once per (name, integer scale).
  virtual GeneratedAtlas textureAtlasForName(const std::string&, double,
                                             const kvtcore::vector::KVTTextureAtlas&,
                                             const kvtcore::vector::KVTTextureAtlas&,
                                             const kvtcore::vector::KVTTextureAtlas&) {
    return nullptr;
  }
  virtual std::vector<KVTGeneratedTextureAtlasInfo> generatedTextureAtlasesForScale(double) {
    return {};
  }
  // Metal only: registers the six sheets of the scale with the Metal icon cache, once each.
  virtual void addGeneratedTextureAtlasIconsForScale(double) {}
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
