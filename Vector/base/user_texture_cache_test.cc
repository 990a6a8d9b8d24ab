/*
 * Checks the life of user icons against a real GL context: sharing by image identity, the pixels
 * drawn and cleared, and what a clear of the cache leaves behind. Single-threaded cases read the
 * atlas back and drop references in a set order to trigger each death. The last two cases use the
 * shared race helpers, where a lookup meets a dying icon or a cache dies before its icons.
 */
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/user_icon_registry_test_util.h"
#include "Vector/base/user_texture_cache.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "renderer/gl/gl_test_context_test_util.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kvt_user_texture_cache_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::vector::MutableTextureAtlas;
using kvtcore::vector::TextureAtlasRegion;
using kvtcore::vector::UserTextureCache;
using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

using kvt_atlas_test::Pixel;
using kvt_atlas_test::SolidImage;

// Scale 1 falls on the low side of the screen scale limit; no rendering thread is given.
reffed_ptr<UserTextureCache> Cache(double scale = 1) {
  return reffed_ptr<UserTextureCache>(new UserTextureCache("UserTextureCache", nullptr, scale),
                                      kAdoptReference);
}

TEST_CASE("one image gives one drawn icon, gone with its last holder") {
  GLTestContext context;
  auto cache = Cache();
  const ImagePtr image = SolidImage(6, 3, 200, 10, 20);
  auto first = cache->IconForRef(image, "marker");
  REQUIRE(first != nullptr);
  // The extra references from this lookup and the next end with their statements, so `first`
  // remains the sole holder.
  CHECK(cache->IconForRef(image, "marker").get() == first.get());
  CHECK(cache->FindIconForRef(image).get() == first.get());
  CHECK(first->width() == 6);
  CHECK(first->height() == 3);
  CHECK(first->padding() == 2);
  // Region and atlas are copied out because both are read again after the icon is gone.
  const TextureAtlasRegion region = first->region();
  CHECK(region.width == 10);
  CHECK(region.height == 7);
  const reffed_ptr<MutableTextureAtlas> atlas = first->atlas();
  // The border stays transparent; the image fills the inside.
  CHECK(Pixel(*atlas, region.x + 1, region.y + 1) == std::vector<uint8_t>{0, 0, 0, 0});
  CHECK(Pixel(*atlas, region.x + 2, region.y + 2) == std::vector<uint8_t>{200, 10, 20, 255});
  // The image's last pixel: 2 + 6 - 1 = 7 across and 2 + 3 - 1 = 4 down.
  CHECK(Pixel(*atlas, region.x + 7, region.y + 4) == std::vector<uint8_t>{200, 10, 20, 255});
  CHECK(cache->IconCount() == 1);

  // Drops the last reference, so the icon dies here and its region must read transparent below.
  first.reset();
  CHECK(cache->IconCount() == 0);
  CHECK(cache->FindIconForRef(image) == nullptr);
  CHECK(Pixel(*atlas, region.x + 2, region.y + 2) == std::vector<uint8_t>{0, 0, 0, 0});
  const auto again = cache->IconForRef(image, "marker");
  REQUIRE(again != nullptr);
  CHECK(Pixel(*again->atlas(), again->region().x + 2, again->region().y + 2) ==
        std::vector<uint8_t>{200, 10, 20, 255});
  CHECK(cache->IconForRef(nullptr, "none") == nullptr);
}

TEST_CASE("after a clear, held icons forget the cache and their death leaves newer icons") {
  GLTestContext context;
  auto cache = Cache();
  const ImagePtr image = SolidImage(4, 4, 1, 2, 3);
  auto old_icon = cache->IconForRef(image, "a");
  cache->Clear();
  CHECK(cache->IconCount() == 0);
  // The pool lets its atlases go even though `old_icon` still holds one.
  CHECK(cache->pool()->AtlasCount() == 0);
  const auto new_icon = cache->IconForRef(image, "a");
  REQUIRE(new_icon != nullptr);
  // Both icons are alive here, so differing addresses prove that a second icon was made.
  CHECK(new_icon.get() != old_icon.get());
  old_icon.reset();
  CHECK(cache->FindIconForRef(image).get() == new_icon.get());
}

TEST_CASE("the routine cleanup threshold follows the screen scale") {
  GLTestContext context;
  // 2.0 is the boundary and must still give the lower threshold.
  const std::pair<double, uint64_t> cases[] = {{1.0, 15}, {2.0, 15}, {3.0, 30}};
  for (const auto& [scale, threshold] : cases) {
    CAPTURE(scale);
    CHECK(Cache(scale)->cleanup_threshold() == threshold);
  }
}

TEST_CASE("icons die and are fetched again from two threads without a stale reference") {
  GLTestContext context;
  auto cache = Cache();
  const ImagePtr image = SolidImage(2, 2, 9, 9, 9);
  // The atlas is made here, on the thread with the GL context.
  const auto keeper = cache->IconForRef(SolidImage(1, 1, 0, 0, 0), "keeper");
  // Each call drops its icon on return, so the other thread's next lookup may meet it dying. A
  // null icon or one of another image counts as a failure.
  CHECK(kvt_user_icon_test::FailuresOnTwoThreads([&] {
          auto icon = cache->IconForRef(image, "shared");
          return icon != nullptr && icon->image() == image;
        }) == 0);
  // Only the keeper is left: both threads have finished and dropped their icons.
  CHECK(cache->IconCount() == 1);
}

TEST_CASE("icons released on another thread while their cache dies touch no freed cache") {
  GLTestContext context;
  std::vector<ImagePtr> images;
  // Icons are keyed by image object, so 24 images give the releasing thread 24 separate deaths to
  // overlap with the cache's.
  for (int i = 0; i < 24; ++i) images.push_back(SolidImage(2, 2, i, i, i));
  kvt_user_icon_test::ReleaseIconsWhileCacheDies(
      images, [] { return Cache(); },
      [](const reffed_ptr<UserTextureCache>& cache, const ImagePtr& image) {
        return cache->IconForRef(image, "icon");
      });
}

}  // namespace kvt_user_texture_cache_test
