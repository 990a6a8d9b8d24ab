/*
 * Builds a Metal stroke texture cache over a recording device and checks what it holds through its
 * public calls, by key lookup and by reading texels back. A shared fixture decides where the kit
 * images come from before the cache is constructed, because the strips and the antialias texture
 * are expected to be there without further calls. Tests that read texels call UpdateOnGPUIfNeeded
 * first, since additions reach the texture with that upload. The download test adds an in-process
 * resource manager and a thread-aware collector, as resources arrive on another queue.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/texture.h"
#include "platform/uikit/image.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/report_recorder_test_util.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace kvt_metal_stroke_texture_cache_test {

namespace cg = platform::coregraphics;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::MetalStrokeTextureCache;
using kvtcore::vector::MetalTextureAtlasElement;
using Cache = MetalStrokeTextureCache;

// Resources handed to callbacks; waits (bounded, for a loaded machine) for a count of them.
class Arrivals {
 public:
  // The returned function captures `this`, so the Arrivals object has to outlive each download it
  // was handed to. It notifies while still holding the lock, so a waiter cannot return before the
  // notification has been made.
  Cache::ResourceCallback Callback() {
    return [this](std::shared_ptr<KVTServerResource> resource) {
      std::lock_guard<std::mutex> lock(mutex_);
      resources_.push_back(std::move(resource));
      changed_.notify_all();
    };
  }
  // The count is cumulative over the object's life, not per call: after one arrival has been
  // waited for, the next is awaited with WaitFor(2). The predicate is checked before sleeping, so
  // an arrival that came earlier is not missed. False means 30 seconds passed without enough
  // resources.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return resources_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_. A null resource would count as an arrival too, since the size alone is
  // compared.
  std::vector<std::shared_ptr<KVTServerResource>> resources_;
};

std::shared_ptr<platform::uikit::Image> UIImage(std::shared_ptr<const cg::Image> image) {
  return platform::uikit::Image::imageWithCGImage(std::move(image));
}

// Makes an opaque image of one red level, four bytes per texel in the order red, green, blue,
// alpha. The braces build a string from four characters, so the zero bytes are kept. Solid(4, 4,
// 200) gives 64 bytes, 16 per row, each texel 200, 0, 0, 255.
std::shared_ptr<const cg::Image> Solid(int width, int height, uint8_t r) {
  std::string bytes;
  for (int i = 0; i < width * height; ++i) bytes += std::string{char(r), 0, 0, '\xff'};
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

// The uploaded bytes of a rectangle of an element's slice.
std::vector<uint8_t> Texels(const MetalTextureAtlasElement& e, int x, int y, int w, int h) {
  const auto data = e.texture()->GetImageDataForRegion(x, y, w, h, e.slice(), 0);
  REQUIRE(data != nullptr);
  return {data->bytes(), data->bytes() + data->length()};
}

// The bundle must be set before the cache is made, since the images are looked for during
// construction. `registry` is declared first and so is destroyed last, after the cache. The cache
// sits behind a pointer so that a test can destroy it early.
struct Fixture {
  explicit Fixture(bool with_bundle = true) {
    if (with_bundle) {
      InjectKVTCoreResourcesConfiguration()->setBundle(
          platform::foundation::Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR));
    }
    cache = std::make_unique<Cache>(platform::metal::RecordingDevice::create());
  }
  SRLScopedTestRegistry registry;
  std::unique_ptr<Cache> cache;
};

TEST_CASE("polyline colour keys name the row and the dim variant") {
  CHECK(Cache::ElementKeyForPolylineColor(26, true) == "kPolylineColorsTexture26,1");
  CHECK(Cache::ElementKeyForPolylineColor(0, false) == "kPolylineColorsTexture0,0");
}

TEST_CASE(
    "both atlases start with the solid elements; the white one samples a 5 x 5 block's middle") {
  Fixture f;
  f.cache->UpdateOnGPUIfNeeded();
  struct Case {
    Cache::Format format;
    size_t texel_size;
  };
  // A colour texel takes four bytes and an alpha texel one, so the white block below is 100 bytes
  // of 255 in the first atlas and 25 in the second.
  for (const Case c : {Case{Cache::kColor, 4}, Case{Cache::kAlpha, 1}}) {
    CAPTURE(c.format);
    const auto black = f.cache->ElementForKey("__kTransparentBlackKey", c.format);
    REQUIRE(black != nullptr);
    CHECK(black->region().width - 2 * black->horizontal_padding() == 1);
    const auto white = f.cache->ElementForKey("__kOpaqueWhiteKey", c.format);
    REQUIRE(white != nullptr);
    // The 9 is the 5 texel block plus the atlas padding of 2 on both sides. A padding of 4 leaves
    // 9 - 2 * 4 = 1 texel to sample, the block's middle, so filtering around it meets white alone.
    CHECK(white->region().width == 9);
    CHECK(white->horizontal_padding() == 4);
    CHECK(white->vertical_padding() == 4);
    // The whole 5 x 5 block around the sampled texel is white.
    CHECK(Texels(*white, white->region().x + 2, white->region().y + 2, 5, 5) ==
          std::vector<uint8_t>(25 * c.texel_size, 255));
    CHECK(Texels(*black, black->region().x + 2, black->region().y + 2, 1, 1) ==
          std::vector<uint8_t>(c.texel_size, 0));
  }
  CHECK(f.cache->atlas(Cache::kColor)->texture()->texture()->label() == "Stroke Color Textures");
  CHECK(f.cache->atlas(Cache::kAlpha)->texture()->texture()->label() == "Stroke Alpha Textures");
}

TEST_CASE("the colour strips and the antialias levels come from the kit's images") {
  Fixture f;
  for (int dim = 0; dim < 2; ++dim) {
    for (int i = 0; i < 27; ++i) {
      const auto strip =
          f.cache->ElementForKey(Cache::ElementKeyForPolylineColor(i, dim != 0), Cache::kColor);
      REQUIRE(strip != nullptr);
      // Without its padding a strip is one texel high, which shows that a single colour row was
      // cut out and not the whole image.
      CHECK(strip->region().height - 2 * strip->vertical_padding() == 1);
    }
  }
  const auto& antialias = f.cache->antialias_texture();
  REQUIRE(antialias != nullptr);
  CHECK(antialias->texture()->width() == 256);
  CHECK(antialias->texture()->height() == 64);
  // Nine levels are the full chain for a width of 256: 256, 128 and so on down to 1.
  CHECK(antialias->texture()->mipmapLevelCount() == 9);
  // The mask is opaque across the line and fades at both edges.
  const auto level0 = antialias->GetImageData(0, 0);
  REQUIRE(level0 != nullptr);
  CHECK(level0->length() == 256 * 64);
  // One byte per texel, so index 128 is the middle column of the first row and index 0 its left
  // edge.
  CHECK(level0->bytes()[128] == 255);
  CHECK(level0->bytes()[0] < 16);
}

TEST_CASE("missing kit images are reported and leave no strips and no antialias texture") {
  // Declared before the fixture so that it is already recording while the cache's constructor
  // looks for its images.
  ReportRecorder reports;
  Fixture f(false);
  CHECK(f.cache->ElementForKey(Cache::ElementKeyForPolylineColor(3, false), Cache::kColor) ==
        nullptr);
  CHECK(f.cache->antialias_texture() == nullptr);
  const auto messages = reports.messages();
  CHECK_MESSAGE(std::count(messages.begin(), messages.end(), "Cannot find image road_256-64") == 1,
                messages);
  // The solid elements need no kit image, so they exist even here.
  CHECK(f.cache->ElementForKey("__kOpaqueWhiteKey", Cache::kColor) != nullptr);
}

TEST_CASE("the kit's images come through the installed kit finder, as the renderer's do") {
  // A renderer whose kit files come from the installed finder alone (no core resources bundle)
  // must still get its antialias masks: without them every stroke draw is refused.
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_SDK_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  ReportRecorder reports;
  Fixture f(false);
  REQUIRE(f.cache->antialias_texture() != nullptr);
  CHECK(f.cache->antialias_texture()->texture()->mipmapLevelCount() == 9);
  // Row 26 of the dim image is the last one cut, so finding it shows that the loading ran through
  // to its end.
  CHECK(f.cache->ElementForKey(Cache::ElementKeyForPolylineColor(26, true), Cache::kColor) !=
        nullptr);
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
}

TEST_CASE("an existing key keeps its element; removal frees it") {
  Fixture f;
  const auto first = f.cache->AddElementForKey("stamp", Solid(4, 4, 200), Cache::kColor);
  REQUIRE(first != nullptr);
  // The same pointer comes back although the second image has another size and colour. The texel
  // read below is still red 200, not 10, so the first image was not overwritten either.
  CHECK(f.cache->AddElementForKey("stamp", Solid(8, 8, 10), Cache::kColor) == first);
  f.cache->UpdateOnGPUIfNeeded();
  CHECK(Texels(*first, first->region().x + 2, first->region().y + 2, 1, 1) ==
        std::vector<uint8_t>{200, 0, 0, 255});
  // Each atlas has its own keys: a stamp added to the colour atlas is unknown to the alpha one.
  CHECK(f.cache->ElementForKey("stamp", Cache::kAlpha) == nullptr);
  CHECK(f.cache->RemoveElementForKey("stamp", Cache::kColor));
  CHECK(f.cache->ElementForKey("stamp", Cache::kColor) == nullptr);
  CHECK(f.cache->AddElementForKey("nothing", nullptr, Cache::kColor) == nullptr);
}

TEST_CASE("URL elements: at once when cached, else after the download, even for a gone cache") {
  Fixture f;
  KVTInProcessResourceManager manager;
  const std::string cached = "https://maps.test/cached.png";
  const std::string later = "https://maps.test/later.png";
  manager.Cache(KVTInProcessResourceManager::ImageResource(cached, UIImage(Solid(3, 3, 50))));

  // Starts as true so that the check below proves the call itself cleared it.
  bool pending = true;
  CHECK(f.cache->AddElementForURL(later, Cache::kColor, nullptr, &pending, nullptr) == nullptr);
  CHECK_FALSE(pending);
  CHECK(manager.RequestCount(later) == 0);

  const auto now = f.cache->AddElementForURL(cached, Cache::kColor, &manager, &pending, nullptr);
  REQUIRE(now != nullptr);
  CHECK_FALSE(pending);
  // Without a manager the atlas still answers what it holds.
  CHECK(f.cache->AddElementForURL(cached, Cache::kColor, nullptr, &pending, nullptr) == now);

  Arrivals arrivals;
  CHECK(f.cache->AddElementForURL(later, Cache::kAlpha, &manager, &pending, arrivals.Callback()) ==
        nullptr);
  CHECK(pending);
  manager.Serve(later, UIImage(Solid(2, 2, 1)));
  // The manager holds the request until Complete, so the test decides when the resource arrives;
  // the result 1 confirms that one request was outstanding.
  REQUIRE(manager.Complete() == 1);
  REQUIRE(arrivals.WaitFor(1));
  // Relies on the cache adding the image before it calls back: once the arrival is counted, the
  // element must be found without more waiting.
  CHECK(f.cache->ElementForKey(later, Cache::kAlpha) != nullptr);

  const std::string late = "https://maps.test/late.png";
  CHECK(f.cache->AddElementForURL(late, Cache::kColor, &manager, &pending, arrivals.Callback()) ==
        nullptr);
  // The cache goes away while its download is still outstanding. The completion must then leave
  // the atlas alone and still hand over the resource, which makes the second arrival in total.
  f.cache.reset();
  manager.Serve(late, UIImage(Solid(2, 2, 1)));
  REQUIRE(manager.Complete() == 1);
  CHECK(arrivals.WaitFor(2));
}

}  // namespace kvt_metal_stroke_texture_cache_test
