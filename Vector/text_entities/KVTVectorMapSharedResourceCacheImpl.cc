/*
 * Creates the shared resources, settles whether Metal or GL is in use, and finishes their
 * initialization once, either from a start-up block or from the first caller of resources(). The
 * sprite half walks one table of sheets, each with a 1x, 2x and 3x atlas, to hand out GL atlases
 * or to describe the sheets and their image files. The completion flag and the start-up queue
 * change together under the object's lock.
 */
#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"

#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "platform/dispatch/queue.h"
#include "renderer/resource_finder.h"
#include "sdk/app/foreground_dispatch_queue.h"

// What both back ends share of the resource cache: completion and the sprite sheets' table. The
// GL sprite atlases are made in gl_vector_map_shared_resource_cache.cc, the sheets registered
// with the Metal icon cache in Metal/metal_vector_map_shared_resource_cache.cc.

namespace kvt_vector_map_shared_resource_cache {

using kvtcore::vector::KVTTextureAtlas;

// The tables are ordered by scale, so integer scale s is found at tables[s - 1].
struct SpriteSheet {
  const char* name;
  const KVTTextureAtlas* tables[3];
};

// The order of the rows is the order in which spritesForScale and generatedTextureAtlasesForScale
// return their results.
const SpriteSheet kSpriteSheets[] = {
    {"KVTSprites",
     {&kvtcore::vector::KVTSprites1x, &kvtcore::vector::KVTSprites2x,
      &kvtcore::vector::KVTSprites3x}},
    {"KVTNavSprites",
     {&kvtcore::vector::KVTNavSprites1x, &kvtcore::vector::KVTNavSprites2x,
      &kvtcore::vector::KVTNavSprites3x}},
    {"KVTNavNightModeSprites",
     {&kvtcore::vector::KVTNavNightModeSprites1x, &kvtcore::vector::KVTNavNightModeSprites2x,
      &kvtcore::vector::KVTNavNightModeSprites3x}},
    {"KVTMapColors2Sprites",
     {&kvtcore::vector::KVTMapColors2Sprites1x, &kvtcore::vector::KVTMapColors2Sprites2x,
      &kvtcore::vector::KVTMapColors2Sprites3x}},
    {"KVTMapColors2NavSprites",
     {&kvtcore::vector::KVTMapColors2NavSprites1x, &kvtcore::vector::KVTMapColors2NavSprites2x,
      &kvtcore::vector::KVTMapColors2NavSprites3x}},
    {"KVTMapColors2NavNightModeSprites",
     {&kvtcore::vector::KVTMapColors2NavNightModeSprites1x,
      &kvtcore::vector::KVTMapColors2NavNightModeSprites2x,
      &kvtcore::vector::KVTMapColors2NavNightModeSprites3x}},
};

}  // namespace kvt_vector_map_shared_resource_cache

namespace kvmsrc = kvt_vector_map_shared_resource_cache;

std::shared_ptr<KVTVectorMapSharedResourceCacheImpl>
KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(bool metal) {
  auto cache = std::make_shared<KVTVectorMapSharedResourceCacheImpl>(Private{}, metal);
  // Completes the resources before the first map view needs them, usually; whoever asks first
  // completes them. The block keeps no reference: a cache released early is not completed.
  std::weak_ptr<KVTVectorMapSharedResourceCacheImpl> weak = cache;
  std::shared_ptr<KVTForegroundDispatchQueue> queue;
  {
    // The pointer is copied under the lock and the block is queued after the lock is released, so
    // a block that starts at once can take the same lock in resources().
    KVTx_corex::MutexLock lock(&cache->mutex_);
    queue = cache->startup_queue_;
  }
  if (queue != nullptr) {
    queue->performBlock([weak] {
      if (auto strong = weak.lock()) strong->resources();
    });
  }
  return cache;
}

// Metal stays active only if the shared resources hold Metal resources that are not the
// simulator's fake. Otherwise the cache turns to GL, and a Metal object that does exist is told so
// first. The choice is settled before another thread can see the object, and isMetalActive reads
// it without the lock.
KVTVectorMapSharedResourceCacheImpl::KVTVectorMapSharedResourceCacheImpl(Private, bool metal)
    : resources_(KVTVectorMapSharedResources::initWithMetalActive(metal)), metal_active_(metal) {
  if (metal_active_ &&
      (resources_->metalResources() == nullptr ||
       isMetalSimulatorFake(resources_->metalResources()))) {
    if (resources_->metalResources() != nullptr) SetMetalInactive(resources_->metalResources());
    metal_active_ = false;
  }
  auto target = platform::dispatch::Queue::createConcurrent(
      "com.orbano.Maps.FGDispatchQueue", platform::foundation::QualityOfService::kUserInitiated);
  KVTx_corex::MutexLock lock(&mutex_);
  startup_queue_ = KVTForegroundDispatchQueue::initWithNameTargetQueue(
      "com.orbano.Maps.ResourceCache", std::move(target), 1);
}

KVTVectorMapSharedResourceCacheImpl::~KVTVectorMapSharedResourceCacheImpl() = default;

// The lock is held throughout completeInitialization, so a caller arriving meanwhile waits and
// then gets finished resources. Later calls find completed_ set and just return the pointer.
std::shared_ptr<KVTVectorMapSharedResources> KVTVectorMapSharedResourceCacheImpl::resources() {
  std::shared_ptr<KVTForegroundDispatchQueue> done;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (!completed_) {
      resources_->completeInitialization();
      completed_ = true;
      // Dropped outside the lock; the queue lives on until a block still running on it ends.
      done = std::move(startup_queue_);
    }
  }
  return resources_;
}

// Fractions round down and the result stays within 1 to 3: 2.5 gives 2, 0.5 gives 1 and 4 gives 3.
// NaN fails both comparisons and gives 1.
int KVTVectorMapSharedResourceCacheImpl::IntegerScale(double scale) {
  if (scale >= 3) return 3;
  if (scale >= 2) return 2;
  return 1;
}

std::vector<KVTVectorMapSharedResourceCache::GeneratedAtlas>
KVTVectorMapSharedResourceCacheImpl::spritesForScale(double scale) {
  std::vector<GeneratedAtlas> atlases;
  for (const auto& sheet : kvmsrc::kSpriteSheets) {
    atlases.push_back(textureAtlasForName(sheet.name, scale, *sheet.tables[0], *sheet.tables[1],
                                          *sheet.tables[2]));
  }
  return atlases;
}

size_t KVTVectorMapSharedResourceCacheImpl::generatedAtlasCount() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return generated_atlases_.size();
}

// Describes the sheets without making any GL atlas. An entry's path keeps its default when there
// is no finder, the table is empty or the image is not found; the entry itself is returned all the
// same.
std::vector<KVTGeneratedTextureAtlasInfo>
KVTVectorMapSharedResourceCacheImpl::generatedTextureAtlasesForScale(double scale) {
  const int integer_scale = IntegerScale(scale);
  const auto finder = kvtcore::renderer::MakeKitResourceFinder();
  std::vector<KVTGeneratedTextureAtlasInfo> infos;
  for (const auto& sheet : kvmsrc::kSpriteSheets) {
    KVTGeneratedTextureAtlasInfo info;
    info.name = sheet.name;
    info.scale = integer_scale;
    // A screen scale of 2.5 has become 2 here and picks tables[1], the 2x table.
    info.atlas = sheet.tables[integer_scale - 1];
    // The first entry's image name is taken for the whole sheet. The count is tested before that,
    // since an empty table has no first entry to read.
    const char* path = finder != nullptr && info.atlas->count > 0
                           ? finder->PathForResourceName(info.atlas->entries[0].image_name, "png")
                           : nullptr;
    if (path != nullptr) info.path = path;
    infos.push_back(std::move(info));
  }
  return infos;
}
