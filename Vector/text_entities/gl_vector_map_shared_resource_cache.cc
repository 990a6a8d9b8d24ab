#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/resource_finder.h"

// The GL half of the resource cache: a GL sprite atlas is made once per (name, integer scale),
// with a context borrowed from the pool.

KVTVectorMapSharedResourceCache::GeneratedAtlas
KVTVectorMapSharedResourceCacheImpl::textureAtlasForName(
    const std::string& name, double scale, const kvtcore::vector::KVTTextureAtlas& atlas1x,
    const kvtcore::vector::KVTTextureAtlas& atlas2x,
    const kvtcore::vector::KVTTextureAtlas& atlas3x) {
  const int integer_scale = IntegerScale(scale);
  const kvtcore::vector::KVTTextureAtlas& table = integer_scale == 3   ? atlas3x
                                                  : integer_scale == 2 ? atlas2x
                                                                       : atlas1x;
  KVTx_corex::MutexLock lock(&mutex_);
  GeneratedAtlas& atlas = generated_atlases_[{name, integer_scale}];
  if (atlas == nullptr) {
    kvtcore::renderer::GLScopedContextFromPool context(false);
    const auto finder = kvtcore::renderer::MakeKitResourceFinder();
    atlas = GeneratedAtlas(
        new kvtcore::vector::KVTGeneratedTextureAtlas(name, table, finder.get(), true),
        kvtcore::KVTx_base::kAdoptReference);
  }
  return atlas;
}
