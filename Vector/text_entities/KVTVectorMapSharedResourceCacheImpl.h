#pragma once

// KVTVectorMapSharedResourceCacheImpl: the kit's process-wide shared resource cache (the
// interface is in sdk/interfaces/gpu.h). It owns the shared resources, completes them on its
// start-up queue ("com.orbano.Maps.ResourceCache", inside a user-initiated concurrent queue)
// soon after it is made, and keeps the GL sprite atlases made per (name, integer scale) and the
// sheets already registered with the Metal icon cache.
//
// Thread safety: every member may be called from any thread; the object's lock guards the
// completion, the atlas map and the registered set. GL atlases are made with a context borrowed
// from the pool.

#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "sdk/interfaces/gpu.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class KVTForegroundDispatchQueue;

class KVTVectorMapSharedResourceCacheImpl final : public KVTVectorMapSharedResourceCache {
  struct Private {};

 public:
  // Starts completing the resources on the start-up queue.
  static std::shared_ptr<KVTVectorMapSharedResourceCacheImpl> initWithMetalActive(bool metal);
  KVTVectorMapSharedResourceCacheImpl(Private, bool metal);
  ~KVTVectorMapSharedResourceCacheImpl() override;

  bool isMetalActive() const override { return metal_active_; }
  std::shared_ptr<KVTVectorMapSharedResources> resources() override;
  std::vector<GeneratedAtlas> spritesForScale(double scale) override;
  GeneratedAtlas textureAtlasForName(const std::string& name, double scale,
                                     const kvtcore::vector::KVTTextureAtlas& atlas1x,
                                     const kvtcore::vector::KVTTextureAtlas& atlas2x,
                                     const kvtcore::vector::KVTTextureAtlas& atlas3x) override;
  std::vector<KVTGeneratedTextureAtlasInfo> generatedTextureAtlasesForScale(double scale) override;
  void addGeneratedTextureAtlasIconsForScale(double scale) override;

  // 3 from a screen scale of 3, 2 from 2, else 1.
  static int IntegerScale(double scale);
  // How many GL sprite atlases exist so far.
  size_t generatedAtlasCount() const;

 private:
  // The Metal half: the shared Metal resources told Metal is not in use.
  static void SetMetalInactive(const std::shared_ptr<KVTMetalSharedResources>& metal);

  const std::shared_ptr<KVTVectorMapSharedResources> resources_;
  bool metal_active_;
  mutable KVTx_corex::Mutex mutex_;
  bool completed_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTForegroundDispatchQueue> startup_queue_ GUARDED_BY(mutex_);
  std::map<std::pair<std::string, int>, GeneratedAtlas> generated_atlases_ GUARDED_BY(mutex_);
  std::set<std::pair<std::string, int>> registered_metal_atlases_ GUARDED_BY(mutex_);
};
