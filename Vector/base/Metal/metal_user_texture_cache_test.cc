/*
 * Exercises the user image cache on a recording device, following icons through creation, sharing,
 * release and cleanup. The cases compare the registry's count with the pool's entry for the
 * image's key, since the two must change together. The last two cases add threads: one releases
 * and fetches the same image at once, the other destroys the cache while its icons are being
 * released.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/user_icon_registry_test_util.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/metal/recording_device.h"
#include "renderer/metal/metal_texture.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>

namespace kvt_metal_user_texture_cache_test {

namespace cg = platform::coregraphics;
using kvtcore::vector::MetalUserTextureCache;
using ImagePtr = std::shared_ptr<const cg::Image>;

// Four bytes a pixel, with rows packed at width * 4. Alpha is 255, so the premultiplied colours
// equal the grey passed in and can be compared directly after the upload.
ImagePtr Solid(int width, int height, uint8_t grey) {
  std::string bytes;
  for (int i = 0; i < width * height; ++i)
    bytes += std::string{char(grey), char(grey), char(grey), '\xff'};
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

// Each cache gets a device of its own, so no atlas is shared between cases.
std::unique_ptr<MetalUserTextureCache> Cache() {
  return std::make_unique<MetalUserTextureCache>(platform::metal::RecordingDevice::create());
}

TEST_CASE("one image gives one icon, in the atlas while it is held") {
  auto cache = Cache();
  const ImagePtr image = Solid(3, 2, 90);
  const std::string key = MetalUserTextureCache::KeyForImage(image.get());
  auto icon = cache->ElementForRef(image);
  REQUIRE(icon != nullptr);
  // The second reference is a temporary that goes at the end of the statement, so the later reset
  // of icon still drops the last one.
  CHECK(cache->ElementForRef(image).get() == icon.get());
  CHECK(cache->FindElementForRef(image).get() == icon.get());
  CHECK(cache->GetCount() == 1);
  // The icon reports the image's own size, without the atlas padding.
  CHECK(icon->width() == 3);
  CHECK(icon->height() == 2);
  const auto element = icon->metal_element();
  REQUIRE(element != nullptr);
  CHECK(cache->pool()->ElementForKey(key) == element);
  // The update comes before the read-back, because the pixels are checked in the texture and not
  // in the pool.
  cache->UpdateOnGPUIfNeeded();
  // The region includes the padding of 2 on each side, so the image's first pixel is at +2, +2.
  const auto pixels = element->texture()->GetImageDataForRegion(
      element->region().x + 2, element->region().y + 2, 3, 2, element->slice(), 0);
  REQUIRE(pixels != nullptr);
  CHECK(std::vector<uint8_t>(pixels->bytes(), pixels->bytes() + 4) ==
        std::vector<uint8_t>{90, 90, 90, 255});

  // The local element pointer is still held here: it is the icon's end, not the element's, that
  // takes the image out of the pool.
  icon.reset();
  CHECK(cache->GetCount() == 0);
  CHECK(cache->pool()->ElementForKey(key) == nullptr);
  CHECK(cache->FindElementForRef(image) == nullptr);
  // The image can be added again after its removal; this temporary icon dies with the statement.
  CHECK(cache->ElementForRef(image) != nullptr);
  CHECK(cache->ElementForRef(nullptr) == nullptr);
}

TEST_CASE("after a cleanup old icons forget the cache and leave the new ones alone") {
  auto cache = Cache();
  const ImagePtr image = Solid(4, 4, 10);
  auto old_icon = cache->ElementForRef(image);
  REQUIRE(old_icon != nullptr);
  // Forced, because a single atlas is far below the threshold and an unforced cleanup would do
  // nothing.
  cache->Cleanup(true);
  CHECK(cache->GetCount() == 0);
  const auto new_icon = cache->ElementForRef(image);
  REQUIRE(new_icon != nullptr);
  CHECK(new_icon.get() != old_icon.get());
  // Both icons were made for the same image and so share one pool key; the old one's death must
  // leave the new one's entry in place.
  old_icon.reset();
  CHECK(cache->GetCount() == 1);
  CHECK(cache->pool()->ElementForKey(MetalUserTextureCache::KeyForImage(image.get())) != nullptr);
}

TEST_CASE("icons die and are fetched again from two threads without a stale reference") {
  auto cache = Cache();
  const ImagePtr image = Solid(2, 2, 9);
  // The icon is released at the end of each call, so one thread's last release can meet the
  // other's fetch of the same image.
  CHECK(kvt_user_icon_test::FailuresOnTwoThreads([&] {
          auto icon = cache->ElementForRef(image);
          return icon != nullptr && icon->image() == image && icon->metal_element() != nullptr;
        }) == 0);
  // No icon outlives the calls, so anything left in the map would be an entry whose removal was
  // missed.
  CHECK(cache->GetCount() == 0);
}

TEST_CASE("icons released on another thread while their cache dies touch no freed cache") {
  std::vector<ImagePtr> images;
  // Icons are found by image address, so 24 separate images give 24 entries, whatever their
  // colours.
  for (int i = 0; i < 24; ++i) images.push_back(Solid(2, 2, static_cast<uint8_t>(i)));
  kvt_user_icon_test::ReleaseIconsWhileCacheDies(
      images, [] { return Cache(); },
      [](const auto& cache, const ImagePtr& image) { return cache->ElementForRef(image); });
}

}  // namespace kvt_metal_user_texture_cache_test
