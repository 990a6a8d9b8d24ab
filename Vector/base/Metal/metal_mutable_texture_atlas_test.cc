/*
 * Exercises Metal atlases, the pool that multiplies them and the cache that empties the pool,
 * mostly by comparing element regions, texture pixels and the rectangles sent to the GPU. The
 * helpers Atlas and Pool build small square ones whose capacity can be worked out by hand, Fill
 * claims room without drawing, and Gradient gives pixels that reveal their own position. Marks and
 * drawings reach the texture at UpdateOnGPUIfNeeded, so the cases call it before they look at
 * uploads or pixels. Cases share the recording device and the shelf factory, and build their
 * atlases, pools and caches afresh.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/metal/executing_device.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/report_recorder_test_util.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/Metal/metal_texture_atlas_cache.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/nine_patch_info.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/base/texture_atlas_layout_guillotine.h"
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kvt_metal_mutable_texture_atlas_test {

namespace cg = platform::coregraphics;
namespace mtl = platform::metal;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::MetalMutableTextureAtlas;
using kvtcore::vector::MetalMutableTextureAtlasPool;
using kvtcore::vector::MetalTextureAtlasCache;
using kvtcore::vector::MetalTextureAtlasElement;
using kvtcore::vector::TextureAtlasLayoutShelfFactory;
using kvtcore::vector::TextureAtlasRegion;
using Format = MetalMutableTextureAtlas::Format;

// Atlases take its address and do not own it; at namespace scope it outlives the ones made inside
// the cases.
const TextureAtlasLayoutShelfFactory kShelves;

// One device for the whole run, made on the first call.
std::shared_ptr<mtl::Device> Recording() {
  static const std::shared_ptr<mtl::Device> device = mtl::RecordingDevice::create();
  return device;
}

struct Upload {
  int x, y, w, h, slice;
  friend bool operator==(const Upload&, const Upload&) = default;
};

// An atlas that records the rectangles it copies to the GPU.
class RecordingAtlas : public MetalMutableTextureAtlas {
 public:
  using MetalMutableTextureAtlas::MetalMutableTextureAtlas;
  std::vector<Upload> uploads;

 protected:
  // Passing the call on keeps the real copy to the texture; with the recording alone,
  // TexturePixels would not find the drawn pixels.
  void UpdateOnGPU(const cg::Rect& r, int slice) override {
    uploads.push_back({int(r.origin.x), int(r.origin.y), int(r.size.width), int(r.size.height),
                       slice});
    MetalMutableTextureAtlas::UpdateOnGPU(r, slice);
  }
};

// `maximum` and `initial` are array lengths, that is, numbers of slices, not of atlases.
std::unique_ptr<RecordingAtlas> Atlas(int side, int padding, int maximum, int initial,
                                      Format format = MetalMutableTextureAtlas::kRGBA,
                                      std::shared_ptr<mtl::Device> device = Recording()) {
  return std::make_unique<RecordingAtlas>(std::move(device), format, side, side, padding, maximum,
                                          initial, &kShelves, 1.0f, "atlas");
}

// A straight-alpha RGBA image whose pixel (x, y) is (x, y, 7, 255).
std::shared_ptr<const cg::Image> Gradient(int width, int height) {
  std::string bytes;
  for (int y = 0; y < height; ++y) {
    // Coordinates are cut to one byte, so x = 256 gives 0 again. The larger images below are used
    // for their size, not their pixels.
    for (int x = 0; x < width; ++x) bytes += {char(x), char(y), 7, char(255)};
  }
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

// The block draws nothing: the call takes up room under `key`, or gives null when the atlas
// refuses.
std::shared_ptr<MetalTextureAtlasElement> Fill(MetalMutableTextureAtlas& atlas,
                                               const std::string& key, int w, int h) {
  return atlas.AddElementForKey(key, w, h, [](cg::BitmapContext*) {});
}

TEST_CASE("slice counts and texture types at construction") {
  // With a maximum above 1 the initial length is raised to at least 2 and cut to the maximum: 1
  // gives 2, 3 stays 3, 9 gives 4. A maximum of 1 or 0 gives a single slice in a plain 2D texture.
  const struct {
    int maximum, initial, slices;
    mtl::TextureType type;
  } cases[] = {{4, 1, 2, mtl::TextureType::k2DArray},
               {4, 3, 3, mtl::TextureType::k2DArray},
               {4, 9, 4, mtl::TextureType::k2DArray},
               {1, 5, 1, mtl::TextureType::k2D},
               {0, 0, 1, mtl::TextureType::k2D}};
  for (const auto& c : cases) {
    CAPTURE(c.maximum);
    CAPTURE(c.initial);
    auto atlas = Atlas(16, 0, c.maximum, c.initial);
    CHECK(atlas->array_length() == c.slices);
    CHECK(atlas->texture()->texture()->textureType() == c.type);
    // Every slice goes up whole at first.
    atlas->UpdateOnGPUIfNeeded();
    CHECK(atlas->uploads.size() == static_cast<size_t>(c.slices));
    CHECK(atlas->uploads.front() == Upload{0, 0, 16, 16, 0});
  }
}

TEST_CASE("padding is dropped on an axis where it would not fit; oversize requests are empty") {
  // Padding of 2 on both sides makes 1022 into 1026, more than 1024, so the horizontal padding
  // goes and the region is 1022 wide, while the height keeps it: 10 + 4 = 14. Likewise 1021 + 4 =
  // 1025 is one too many.
  auto atlas = Atlas(1024, 2, 1, 1);
  const struct {
    int w, h;
    bool placed;
    int region_w, region_h, horizontal, vertical;
  } cases[] = {{1022, 10, true, 1022, 14, 0, 2},
               {10, 1021, true, 14, 1021, 2, 0},
               {1025, 10, false, 0, 0, 0, 0},
               {10, 1025, false, 0, 0, 0, 0},
               {0, 10, false, 0, 0, 0, 0}};
  int i = 0;
  for (const auto& c : cases) {
    CAPTURE(c.w);
    // The atlas has a single slice, so a region left from the previous case could make the next
    // one fail for lack of room.
    atlas->Clear();
    const auto element = Fill(*atlas, "k" + std::to_string(i++), c.w, c.h);
    REQUIRE((element != nullptr) == c.placed);
    if (!c.placed) continue;
    CHECK(element->region().width == c.region_w);
    CHECK(element->region().height == c.region_h);
    CHECK(element->horizontal_padding() == c.horizontal);
    CHECK(element->vertical_padding() == c.vertical);
  }
  // The limit is inclusive and concerns the content without padding: 1024 x 1024 is still
  // accepted.
  CHECK(atlas->ExceedsMaxDimensions(1025, 1));
  CHECK_FALSE(atlas->ExceedsMaxDimensions(1024, 1024));
}

TEST_CASE("a key added twice keeps its first element and draws once") {
  auto atlas = Atlas(64, 1, 2, 1);
  int draws = 0;
  const auto block = [&](cg::BitmapContext*) { ++draws; };
  const auto first = atlas->AddElementForKey("k", 8, 8, block);
  // The differing size is ignored: a known key is answered before anything is placed or drawn.
  const auto second = atlas->AddElementForKey("k", 30, 30, block);
  CHECK(first.get() == second.get());
  CHECK(draws == 1);
  // Images and drawing blocks share one set of keys, so the image is not drawn either.
  CHECK(atlas->AddElementForKey("k", *Gradient(4, 4), false, 1).get() == first.get());
  CHECK(atlas->ElementForKey("k").get() == first.get());
  CHECK(atlas->ElementForKey("other") == nullptr);
}

TEST_CASE("full slices grow the array up to its maximum, and growth sends every slice again") {
  // An initial length of 1 gives two slices here, and each 32 x 32 element fills a whole slice, so
  // the third needs the array to grow.
  auto atlas = Atlas(32, 0, 3, 1);
  REQUIRE(atlas->array_length() == 2);
  const auto texture = atlas->texture();
  CHECK(Fill(*atlas, "a", 32, 32)->slice() == 0);
  CHECK(Fill(*atlas, "b", 32, 32)->slice() == 1);
  atlas->UpdateOnGPUIfNeeded();
  // Drops the first uploads, so the list compared below holds just what growth caused.
  atlas->uploads.clear();
  const auto c = Fill(*atlas, "c", 32, 32);
  REQUIRE(c != nullptr);
  CHECK(c->slice() == 2);
  CHECK(atlas->array_length() == 3);
  // The elements share the one MetalTexture, which now holds the grown texture.
  CHECK(atlas->ElementForKey("a")->texture()->texture()->arrayLength() == 3);
  atlas->UpdateOnGPUIfNeeded();
  // Slices 0 and 1 had already gone up and did not change, but the larger texture needs their
  // pixels too.
  CHECK(atlas->uploads == std::vector<Upload>{{0, 0, 32, 32, 0}, {0, 0, 32, 32, 1},
                                              {0, 0, 32, 32, 2}});
  // With three full slices and a maximum of three, not even one pixel finds room.
  CHECK(Fill(*atlas, "d", 1, 1) == nullptr);
  CHECK(atlas->array_length() == 3);
}

TEST_CASE("changes of one slice go up as one union rectangle") {
  auto atlas = Atlas(256, 0, 2, 1);
  // Gets the whole-slice uploads of a new atlas out of the way, which would otherwise swallow the
  // small rectangles.
  atlas->UpdateOnGPUIfNeeded();
  atlas->uploads.clear();
  // The union runs from (0, 0) to (100 + 5, 50 + 5), hence 105 x 55. The empty rectangle on slice
  // 1 causes no upload.
  atlas->MarkRectAsChanged({{0, 0}, {10, 10}}, 0);
  atlas->MarkRectAsChanged({{100, 50}, {5, 5}}, 0);
  atlas->MarkRectAsChanged({{0, 0}, {0, 0}}, 1);
  atlas->UpdateOnGPUIfNeeded();
  CHECK(atlas->uploads == std::vector<Upload>{{0, 0, 105, 55, 0}});
  atlas->uploads.clear();
  // Beyond the slice: clamped, so no copy reads outside the context.
  atlas->MarkRectAsChanged({{250, 250}, {100, 100}}, 1);
  // There is no slice 7, so the mark is ignored.
  atlas->MarkRectAsChanged({{0, 0}, {5, 5}}, 7);
  atlas->UpdateOnGPUIfNeeded();
  // The second call must add nothing, since the first one used up the marks. The one upload left
  // is cut at the edge: 256 - 250 = 6.
  atlas->UpdateOnGPUIfNeeded();
  CHECK(atlas->uploads == std::vector<Upload>{{250, 250, 6, 6, 1}});
}

TEST_CASE("a nine-patch drops its border, is scaled and keeps its stretch description") {
  auto atlas = Atlas(128, 1, 1, 1);
  // Without its border the image is 32 x 16, doubled to 64 x 32; padding of 1 on each side makes
  // the region 66 wide.
  const auto element = atlas->AddElementForKey("box", *Gradient(34, 18), true, 2);
  REQUIRE(element != nullptr);
  // Adopting takes over the reference a new object starts with; taking another one would leak it.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasElement> handle(
      new kvtcore::vector::TextureAtlasElement(element), kvtcore::KVTx_base::kAdoptReference);
  CHECK(handle->width() == 64);
  CHECK(handle->height() == 32);
  CHECK(element->region().width == 66);
  REQUIRE(element->nine_patch_info() != nullptr);
  CHECK(element->nine_patch_info()->size() == kvtcore::vector::Float2{64, 32});
  // 3 * 1.5 = 4.5 rounds up to 5, and two pixels of padding give 7.
  CHECK(atlas->AddElementForKey("plain", *Gradient(3, 3), false, 1.5f)->region().width == 7);
  // A 2 x 2 nine-patch is all border, so nothing is left to place.
  CHECK(atlas->AddElementForKey("tiny", *Gradient(2, 2), true, 1) == nullptr);
}

// The texture's pixels of the element's content, as uploaded.
std::vector<uint8_t> TexturePixels(const MetalMutableTextureAtlas& atlas,
                                   const MetalTextureAtlasElement& e) {
  // The region includes the padding, so the content starts one padding further in and is two
  // paddings smaller on each axis.
  const auto data = atlas.texture()->GetImageDataForRegion(
      e.region().x + e.horizontal_padding(), e.region().y + e.vertical_padding(),
      e.region().width - 2 * e.horizontal_padding(), e.region().height - 2 * e.vertical_padding(),
      e.slice(), 0);
  REQUIRE(data != nullptr);
  return {data->bytes(), data->bytes() + data->length()};
}

TEST_CASE("uploaded pixels are the image upright, on recording and executing devices") {
  for (const auto& device :
       {Recording(), std::shared_ptr<mtl::Device>(mtl::ExecutingDevice::Shared())}) {
    CAPTURE(device->name());
    auto atlas = Atlas(16, 1, 2, 1, MetalMutableTextureAtlas::kRGBA, device);
    // Takes the corner of the slice, so "g" lands away from the origin and an offset lost during
    // the copy would show.
    Fill(*atlas, "first", 5, 5);
    const auto element = atlas->AddElementForKey("g", *Gradient(3, 2), false, 1);
    REQUIRE(element != nullptr);
    atlas->UpdateOnGPUIfNeeded();
    // Rows run from the top, 4 bytes a pixel: 3 x 2 x 4 = 24 bytes. With alpha 255, premultiplying
    // leaves the colours as they were.
    CHECK(TexturePixels(*atlas, *element) ==
          std::vector<uint8_t>{0, 0, 7, 255, 1, 0, 7, 255, 2, 0, 7, 255,  //
                               0, 1, 7, 255, 1, 1, 7, 255, 2, 1, 7, 255});
    // Removing clears the pixels; the region is free for the next element of its size.
    const TextureAtlasRegion region = element->region();
    CHECK(atlas->RemoveElementForKey("g"));
    CHECK_FALSE(atlas->RemoveElementForKey("g"));
    atlas->UpdateOnGPUIfNeeded();
    // `element` is still held here, so its region can be read after the key is gone. The update
    // before this line is what carries the cleared pixels to the texture.
    CHECK(TexturePixels(*atlas, *element) == std::vector<uint8_t>(24, 0));
    CHECK(Fill(*atlas, "again", 3, 2)->region() == region);
  }
}

TEST_CASE("an alpha atlas keeps one byte a pixel") {
  auto atlas = Atlas(8, 0, 1, 1, MetalMutableTextureAtlas::kAlpha);
  CHECK(atlas->texture()->texture()->pixelFormat() == mtl::PixelFormat::kA8Unorm);
  // Gray is 0 and alpha 0.5, so the stored 128 (0.5 * 255 = 127.5, rounded) can only be the alpha.
  // The second pixel is not drawn and stays 0.
  const auto element = atlas->AddElementForKey("a", 2, 1, [](cg::BitmapContext* context) {
    context->fillRect({{0, 0}, {1, 1}},
                      *cg::Color::create(cg::ColorSpace::deviceGray(), {0, 0.5}));
  });
  atlas->UpdateOnGPUIfNeeded();
  CHECK(TexturePixels(*atlas, *element) == std::vector<uint8_t>{128, 0});
}

// A maximum array length of 1 gives each atlas one slice that cannot grow, so a full atlas forces
// the pool to make another. Padding is 0, so elements of the full side length fit exactly.
std::unique_ptr<MetalMutableTextureAtlasPool> Pool(int side, int maximum_count) {
  return std::make_unique<MetalMutableTextureAtlasPool>(
      Recording(), MetalMutableTextureAtlas::kAlpha, side, side, 0, 1, 1, maximum_count,
      std::make_unique<TextureAtlasLayoutShelfFactory>(), 1.0f, "pool");
}

TEST_CASE("pools add atlases as needed, sized for what does not fit, and clear to one") {
  ReportRecorder reports;
  auto pool = Pool(1024, 3);
  Fill(*pool->atlases().front(), "full", 1024, 1024);
  // Too wide for the first atlas, whatever its contents; the new one takes the width from the
  // element and the height from the first atlas.
  const auto wide = pool->AddElementForKey("wide", 2000, 10, [](cg::BitmapContext*) {});
  REQUIRE(wide != nullptr);
  REQUIRE(pool->AtlasCount() == 2);
  CHECK(pool->atlases()[1]->width() == 2000);
  CHECK(pool->atlases()[1]->height() == 1024);
  // "wide" uses 10 of the second atlas's 1024 rows, which leaves too few for this image, so a
  // third atlas is made.
  CHECK(pool->AddElementForKey("img", *Gradient(1024, 1024), false, 1) != nullptr);
  CHECK(pool->AtlasCount() == 3);
  CHECK(pool->ElementForKey("wide").get() == wide.get());
  // Full and at the maximum count: one report per failed add.
  CHECK(pool->AddElementForKey("x", 1024, 1024, nullptr) == nullptr);
  // Each of the two overloads fails once, which accounts for the two equal messages.
  CHECK(pool->AddElementForKey("y", *Gradient(1024, 1024), false, 1) == nullptr);
  CHECK(reports.messages() ==
        std::vector<std::string>(
            2, "Reached the max number of texture atlases, can not allocate more."));
  CHECK(pool->RemoveElementForKey("wide"));
  CHECK_FALSE(pool->RemoveElementForKey("wide"));
  pool->Clear();
  CHECK(pool->AtlasCount() == 1);
  CHECK(pool->ElementForKey("img") == nullptr);
  CHECK(pool->ElementForKey("full") == nullptr);
}

TEST_CASE("atlases larger than the device's textures are refused and report the real size") {
  ReportRecorder reports;
  auto pool = Pool(1024, 4);
  Fill(*pool->atlases().front(), "full", 1024, 1024);
  // 20000 x 20000 used to give an element on a texture the device had refused.
  CHECK(pool->AddElementForKey("huge", 20000, 20000, [](cg::BitmapContext*) {}) == nullptr);
  // One side beyond the limit is enough for a refusal, here through the image overload.
  CHECK(pool->AddElementForKey("huge image", *Gradient(20000, 1), false, 1) == nullptr);
  CHECK(pool->AtlasCount() == 1);
  const int largest = static_cast<int>(mtl::Device::kMaxTextureSide);
  // The limit itself is allowed, and the height still comes from the first atlas.
  REQUIRE(pool->AddElementForKey("largest", largest, 4, [](cg::BitmapContext*) {}) != nullptr);
  CHECK(pool->atlases().back()->width() == largest);
  CHECK(pool->atlases().back()->height() == 1024);

  // An atlas made directly past the limit has no texture: it says so and places nothing.
  platform::oslog::ScopedCapture log;
  auto refused = Atlas(20000, 0, 1, 1);
  CHECK(log.messages() == std::vector<std::string>{
                              "Metal device: texture refused: size 20000 x 20000 x 1 out of range"});
  CHECK(refused->texture()->texture() == nullptr);
  // The size is that of the real texture, so a refused one gives 0 and not the 20000 asked for.
  CHECK(refused->width() == 0);
  CHECK(refused->height() == 0);
  CHECK(Fill(*refused, "k", 16, 16) == nullptr);
  CHECK(refused->AddElementForKey("image", *Gradient(16, 16), false, 1) == nullptr);
  auto kept = Atlas(1024, 0, 1, 1);
  CHECK(kept->width() == static_cast<int>(kept->texture()->texture()->width()));
}

class Cache : public MetalTextureAtlasCache {
 public:
  using MetalTextureAtlasCache::MetalTextureAtlasCache;
  int did_clear = 0;

 protected:
  void DidClear() override { ++did_clear; }
};

class Listener : public MetalTextureAtlasCache::Listener {
 public:
  void MetalTextureAtlasCacheDidClear(MetalTextureAtlasCache*) override { ++cleared; }
  int cleared = 0;
};

TEST_CASE("cache cleanup: beyond the threshold or forced, then DidClear and each listener once") {
  // Cleaning needs more atlases than the threshold: 23 of 23 stay, 24 go. Force clears even a
  // single atlas, and a threshold of 0 leaves five atlases alone.
  const struct {
    int threshold, atlases;
    bool force, cleared;
  } cases[] = {{23, 23, false, false}, {23, 24, false, true}, {23, 1, true, true},
               {0, 5, false, false}};
  for (const auto& c : cases) {
    CAPTURE(c.atlases);
    // The maximum of 30 lies above the 24 atlases the largest case needs.
    Cache cache(Pool(4, 30), c.threshold);
    Listener first, second;
    cache.AddListener(&first);
    // Adding a listener again must not make it hear of a clear twice.
    cache.AddListener(&first);
    cache.AddListener(&second);
    for (int i = 0; i < c.atlases; ++i) {
      // One pixel in the newest atlas denies room to a 4 x 4 element, so each add makes one more
      // atlas. The last round skips the add, so the count ends at `c.atlases`.
      Fill(*cache.pool()->atlases().back(), "warm", 1, 1);
      if (i + 1 < c.atlases) {
        cache.pool()->AddElementForKey("a" + std::to_string(i), 4, 4, nullptr);
      }
    }
    REQUIRE(cache.pool()->AtlasCount() == static_cast<size_t>(c.atlases));
    cache.Cleanup(c.force);
    // A count of 1 proves a clear only if there were more before, hence the second condition.
    CHECK((cache.pool()->AtlasCount() == 1) == (c.cleared || c.atlases == 1));
    CHECK(cache.did_clear == (c.cleared ? 1 : 0));
    CHECK(first.cleared == cache.did_clear);
    CHECK(second.cleared == cache.did_clear);
    cache.RemoveListener(&first);
    cache.Cleanup(true);
    // The forced cleanup raised `did_clear` once more, but the removed listener no longer heard of
    // it.
    CHECK(first.cleared == cache.did_clear - 1);
  }
}

TEST_CASE("four threads add, look up, remove, upload and clean up one pool") {
  ReportRecorder reports;  // full pools report
  Cache cache(Pool(64, 8), 4);
  Listener listener;
  cache.AddListener(&listener);
  std::vector<std::thread> threads;
  std::atomic<int> placed{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        // Keys carry the thread number, so no thread removes an element another one added.
        const std::string key = std::to_string(t) + "-" + std::to_string(i);
        auto* pool = cache.pool();
        const auto element = (i % 2 == 0)
                                 ? pool->AddElementForKey(key, 20, 20, nullptr)
                                 : pool->AddElementForKey(key, *Gradient(16, 16), false, 1);
        if (element != nullptr) ++placed;
        pool->ElementForKey(key);
        if (i % 7 == 0) pool->RemoveElementForKey(key);
        // One thread uploads and another cleans, so both compete with the adds and removals of the
        // rest.
        if (t == 0) cache.UpdateOnGPUIfNeeded();
        if (t == 1 && i % 10 == 0) cache.Cleanup(false);
      }
    });
  }
  // Joining comes before the checks and before `cache` is destroyed, as the threads use both. How
  // many adds succeed depends on timing, so the checks give bounds and not exact counts.
  for (std::thread& thread : threads) thread.join();
  CHECK(placed.load() > 0);
  CHECK(cache.pool()->AtlasCount() <= 8);
}

}  // namespace kvt_metal_mutable_texture_atlas_test
