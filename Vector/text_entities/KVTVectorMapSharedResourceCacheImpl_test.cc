// The process's shared resource cache: the back end it settles on, completion once, and the
// sprite sheets it hands out per screen scale (GL atlases made once per name and integer scale,
// Metal icons registered once).

#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"

#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/gles/display.h"
#include "platform/metal/system_default_device.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string>

namespace kvt_vector_map_shared_resource_cache_test {
using namespace kvtcore::vector;

// The initializer of a namespace-scope constant makes the call ahead of the test cases below, so
// the software renderer is chosen before a GL context is made. The value itself is not used.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

TEST_CASE("screen scales pick the sprite tables of their integer scale") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto cache = KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(false);
  const struct {
    double scale;
    int integer_scale;
    const KVTTextureAtlas* sprites;
  } cases[] = {{0.5, 1, &KVTSprites1x}, {1.0, 1, &KVTSprites1x}, {1.99, 1, &KVTSprites1x},
               {2.0, 2, &KVTSprites2x}, {2.5, 2, &KVTSprites2x}, {3.0, 3, &KVTSprites3x},
               {4.0, 3, &KVTSprites3x}};
  // Expected in the order of the cache's own sheet table, so reordering that table fails here too.
  const char* const names[] = {"KVTSprites",           "KVTNavSprites",
                               "KVTNavNightModeSprites", "KVTMapColors2Sprites",
                               "KVTMapColors2NavSprites", "KVTMapColors2NavNightModeSprites"};
  for (const auto& c : cases) {
    CAPTURE(c.scale);
    CHECK(KVTVectorMapSharedResourceCacheImpl::IntegerScale(c.scale) == c.integer_scale);
    const auto infos = cache->generatedTextureAtlasesForScale(c.scale);
    REQUIRE(infos.size() == 6);
    // Only the first sheet's table is compared by address; the name, the scale and the image file
    // are checked for all six sheets.
    CHECK(infos[0].atlas == c.sprites);
    for (size_t i = 0; i < infos.size(); ++i) {
      CHECK(infos[i].name == names[i]);
      CHECK(infos[i].scale == c.integer_scale);
      CHECK(std::filesystem::exists(infos[i].path));
    }
  }
}

// Follows the atlas map by its (name, integer scale) key, counting the entries after each kind of
// request.
TEST_CASE("GL sprite atlases are made once per name and integer scale") {
  kvt_vector_text_entities_testing::KitImages kit;
  // Declared before the cache and the atlases, so it is destroyed after them and the context is
  // still there when they are released.
  kvtcore::renderer::GLTestContext gl;
  auto cache = KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(false);
  const auto at2 = cache->textureAtlasForName("KVTSprites", 2.0, KVTSprites1x, KVTSprites2x,
                                              KVTSprites3x);
  REQUIRE(at2 != nullptr);
  // 2.5 rounds down to 2, so the request meets the existing key and has to return the same
  // pointer.
  CHECK(cache->textureAtlasForName("KVTSprites", 2.5, KVTSprites1x, KVTSprites2x,
                                   KVTSprites3x) == at2);
  const auto at3 = cache->textureAtlasForName("KVTSprites", 3.0, KVTSprites1x, KVTSprites2x,
                                              KVTSprites3x);
  CHECK(at3 != at2);
  // The two entries are KVTSprites at 2 and KVTSprites at 3; the request at 2.5 added none.
  CHECK(cache->generatedAtlasCount() == 2);
  const auto sprites = cache->spritesForScale(2.0);
  REQUIRE(sprites.size() == 6);
  // The sheet made by name above comes back from the bulk call, which shows that both use one map.
  CHECK(sprites[0] == at2);
  // Five sheets were new at scale 2 and KVTSprites was there already: 2 + 5 = 7.
  CHECK(cache->generatedAtlasCount() == 7);
  // A sprite of the 2x sheet, by its table's name.
  CHECK(at2->IconForName(KVTSprites2x.entries[0].name) != nullptr);
}

// doctest runs the body again for each subcase, so every back end starts with fresh kit images and
// a cache of its own.
TEST_CASE("the cache settles on its back end and completes the resources once") {
  kvt_vector_text_entities_testing::KitImages kit;
  SUBCASE("GL") {
    kvtcore::renderer::GLTestContext gl;
    auto cache = KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(false);
    CHECK_FALSE(cache->isMetalActive());
    const auto resources = cache->resources();
    REQUIRE(resources != nullptr);
    // The second call finds the work done and must hand back the same object.
    CHECK(cache->resources() == resources);
    CHECK(resources->basicBlend() != nullptr);
    // GL has the basic blend and no Metal vector resources; the last subcase checks the reverse.
    CHECK(resources->metalVectorResources() == nullptr);
    // The kit's images become the road mask (nine mipmap levels), route and arrow textures.
    const struct {
      kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::TextureState> state;
      const char* name;
    } textures[] = {
        {resources->roadTextureState(), "KVTVectorMapResourceCache Road Texture State"},
        {resources->routeTextureState(), "routesTextureState"},
        {resources->routeDimTextureState(), "routesDimTextureState"},
        {resources->roadArrowState(), "dav_one_way_16_256"}};
    for (const auto& t : textures) {
      REQUIRE(t.state != nullptr);
      CHECK(t.state->name() == t.name);
      // GL reserves the name 0 for no texture, so a nonzero name shows that one was created.
      CHECK(t.state->texture() != 0);
    }
    CHECK(resources->roadArrowState() == textures[3].state);  // made once
    cache->addGeneratedTextureAtlasIconsForScale(2.0);  // nothing to register on GL
  }
  SUBCASE("Metal asked for without a device falls back to GL") {
    // The back end is settled while the cache is constructed, so the device kind is changed only
    // around that call and then put back for the other tests. It is put back before the checks, so
    // a failing one cannot leave the setting behind.
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kNone);
    auto cache = KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(true);
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
    CHECK_FALSE(cache->isMetalActive());
    CHECK(cache->resources()->metalResources() == nullptr);
  }
  SUBCASE("Metal registers each sheet's icons once") {
    // The recording device counts as real Metal for the cache, so this one stays active where the
    // subcase without a device falls back.
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
    auto cache = KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(true);
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
    REQUIRE(cache->isMetalActive());
    const auto vector = cache->resources()->metalVectorResources();
    REQUIRE(vector != nullptr);
    CHECK(cache->resources()->basicBlend() == nullptr);
    MetalIconTextureCache* icons = vector->iconTextureCache();
    const std::string key = KVTSprites2x.entries[0].name;
    // The icon must be missing first; otherwise finding it after the call would not show that the
    // call had added it.
    CHECK(icons->ElementForKey(key, 2.0f, false) == nullptr);
    cache->addGeneratedTextureAtlasIconsForScale(2.0);
    CHECK(icons->ElementForKey(key, 2.0f, false) != nullptr);
    // Registered before: not added again.
    CHECK(icons->RemoveElementForKey(key));
    // With the icon removed by hand, a second registration would show by bringing it back. 2.5
    // becomes 2, which is registered already, so the icon has to stay missing.
    cache->addGeneratedTextureAtlasIconsForScale(2.5);
    CHECK(icons->ElementForKey(key, 2.0f, false) == nullptr);
  }
}

}  // namespace kvt_vector_map_shared_resource_cache_test
