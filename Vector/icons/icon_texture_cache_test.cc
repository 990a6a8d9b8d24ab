/*
 * Exercises the icon cache with a GL test context and an in-process resource manager, checking key
 * text, atlas pixels, downloads and sprite lookups. The download tests follow one sequence: a
 * first fetch answers null and fills the pending set, the test serves the images and completes the
 * request, the main run loop is pumped until the callback has counted, and a second fetch returns
 * the icon. Pointer comparisons show whether an icon was reused or made anew, and recorded reports
 * show whether an error was raised.
 */
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/kvt_generated_texture_atlas.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "model/style/KVTModelStyleIcon.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/image.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "renderer/resource_finder.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

namespace kvt_icon_texture_cache_test {

namespace cg = platform::coregraphics;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::IconTextureCache;
using kvtcore::vector::KVTGeneratedTextureAtlas;
using Layer = KVTModelStyleIconLayer;

constexpr uint32_t kNoHighlight = 0xFF000000;

std::shared_ptr<const cg::Image> Solid(int width, int height, uint8_t r) {
  std::string bytes;
  // The braces build the string from four separate characters, so the zero bytes count as data
  // instead of ending it. Alpha is full, so the red value needs no premultiplying.
  for (int i = 0; i < width * height; ++i) bytes += std::string{char(r), 0, 0, '\xff'};
  return cg::Image::create(width, height, 8, 32, static_cast<size_t>(width) * 4,
                           cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

std::shared_ptr<platform::uikit::Image> UIImage(int width, int height, uint8_t r) {
  return platform::uikit::Image::imageWithCGImage(Solid(width, height, r));
}

// With the defaults the layer adds nothing but its identifier to a key, and that identifier is the
// URL.
std::shared_ptr<Layer> URLLayer(const std::string& url, uint32_t highlight = kNoHighlight,
                                uint32_t filter = 0, KVTModelStyleIconPadding padding = {}) {
  return Layer::initWithURLString(url, 0, highlight, 0, filter, padding);
}

// The cache's destructor is protected, so it has to live in a counted pointer; kAdoptReference
// takes over the reference the new object starts with.
reffed_ptr<IconTextureCache> Cache() {
  return reffed_ptr<IconTextureCache>(new IconTextureCache("IconTextureCache", 256, nullptr),
                                      kAdoptReference);
}

// Runs the main run loop, where callbacks arrive, until `done` holds (bounded, for a loaded
// machine).
bool PumpMainQueueUntil(const std::function<bool()>& done) {
  // The deadline turns a callback that never comes into a failed REQUIRE at the caller instead of
  // a hang.
  return platform::foundation::RunLoop::main()->runUntil(
      done, platform::foundation::DeadlineAfter(std::chrono::seconds(30)));
}

TEST_CASE("layered icon keys name each layer's look, the text scale and the text") {
  struct Case {
    KVTModelStyleIcon::Layers layers;
    float text_scale;
    std::string text;
    std::string key;
  };
  // The rows cover joined layers, the optional parts and their order. A text scale of 1 and an
  // empty text add nothing, which is why the second row is the bare layer.
  const Case cases[] = {
      {{URLLayer("a"), URLLayer("b")}, 1.5f, "12", "cachekey://(a),(b),textScale:1.500000,text:12"},
      {{URLLayer("a")}, 1.0f, "", "cachekey://(a)"},
      {{URLLayer("a")}, 1.25f, "", "cachekey://(a),textScale:1.250000"},
      {{URLLayer("pin", kNoHighlight, 0xff3366cc), URLLayer("dot", 0x112233)},
       1.0f,
       "A",
       "cachekey://(pin,filterARGB:ff3366cc),(dot,highlightRGB:112233),text:A"},
      {{URLLayer("p", kNoHighlight, 0, {1, 2, 3, 4})},
       1.0f,
       "",
       "cachekey://(p,iconPadding:{1, 2, 3, 4})"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.key);
    const auto icon = KVTModelStyleIcon::initWithLayers(c.layers, 1);
    CHECK(IconTextureCache::GetModelIconCacheKey(*icon, c.text_scale, c.text) == c.key);
  }
  // Recording starts after the table, so the single message belongs to the layerless icon.
  ReportRecorder reports;
  CHECK(IconTextureCache::GetModelIconCacheKey(*KVTModelStyleIcon::initWithLayers({}, 1), 1, "")
            .empty());
  CHECK_MESSAGE(reports.messages().size() == 1, reports.messages());
}

TEST_CASE("an icon is drawn once at its scale inside a 2-pixel border; its key keeps it") {
  GLTestContext context;
  auto cache = Cache();
  const auto icon = cache->AddIconForKey("pin", Solid(20, 10, 200), 2);
  REQUIRE(icon != nullptr);
  // A different image and scale under the same key must give back the very same object, which
  // shows that both are ignored on a hit.
  CHECK(cache->AddIconForKey("pin", Solid(3, 3, 9), 1).get() == icon.get());
  CHECK(cache->IconForKey("pin").get() == icon.get());
  CHECK(icon->width() == 40);
  CHECK(icon->height() == 20);
  // 20 x 10 at scale 2 is 40 x 20, and 2 pixels of border on each side make 44 x 24.
  CHECK(icon->region().width == 44);
  CHECK(icon->region().height == 24);
  CHECK(icon->name() == "pin");
  const auto& atlas = *icon->atlas();
  const auto pixel = [&](int x, int y) {
    // The whole atlas is one pixel array, so the row step is the atlas width, not the region's.
    const uint8_t* p = atlas.image()->pixels() + (static_cast<size_t>(y) * atlas.width() + x) * 4;
    return std::vector<uint8_t>(p, p + 4);
  };
  const auto& r = icon->region();
  // The four probes sit on both sides of the border's inner edge. Offset 1 is still border and 2
  // is the first icon pixel; 2 + 40 - 1 = 41 and 2 + 20 - 1 = 21 are the last ones, and 42, 22 is
  // border again.
  CHECK(pixel(r.x + 1, r.y + 1) == std::vector<uint8_t>{0, 0, 0, 0});
  CHECK(pixel(r.x + 2, r.y + 2) == std::vector<uint8_t>{200, 0, 0, 255});
  CHECK(pixel(r.x + 41, r.y + 21) == std::vector<uint8_t>{200, 0, 0, 255});
  CHECK(pixel(r.x + 42, r.y + 22) == std::vector<uint8_t>{0, 0, 0, 0});

  // The test still holds the icon, so its atlas can be read after the removal to see that the
  // pixels were cleared.
  cache->RemoveIconForKey("pin");
  CHECK(cache->IconForKey("pin") == nullptr);
  CHECK(pixel(r.x + 2, r.y + 2) == std::vector<uint8_t>{0, 0, 0, 0});
}

TEST_CASE("a missing bundle image is reported and caches nothing") {
  GLTestContext context;
  ReportRecorder reports;
  auto cache = Cache();
  CHECK(cache->AddBundleImageIconForKey("k", "no_such_image", nullptr, 1) == nullptr);
  CHECK(reports.messages() == std::vector<std::string>{"Cannot find image no_such_image"});
  // The failed add must leave no entry behind, or later adds under "k" would hit it.
  CHECK(cache->IconForKey("k") == nullptr);
}

TEST_CASE("a single-layer icon downloads once, then draws at its scale") {
  GLTestContext context;
  auto cache = Cache();
  KVTInProcessResourceManager manager;
  const std::string url = "https://maps.test/pin.png";
  // The highlight is there to show that it does not enter a non-layered key: the icon's name is
  // later expected to be the plain URL.
  const auto icon = KVTModelStyleIcon::initWithLayers({URLLayer(url, 0x112233)}, 2);
  IconTextureCache::PendingURLs pending;
  std::atomic<int> arrived{0};
  const auto callback = [&arrived](std::shared_ptr<KVTServerResource>) { ++arrived; };

  CHECK(cache->FetchNonLayeredIcon(*icon, -1, 2, &manager, &pending, callback) == nullptr);
  CHECK(pending == IconTextureCache::PendingURLs{url});
  CHECK(manager.RequestCount(url) == 1);
  manager.Serve(url, UIImage(6, 4, 50));
  REQUIRE(manager.Complete() == 1);
  // The callback arrives through the main queue, so the loop has to run before the count can
  // change.
  REQUIRE(PumpMainQueueUntil([&] { return arrived == 1; }));

  const auto fetched = cache->FetchNonLayeredIcon(*icon, -1, 2, &manager, &pending, callback);
  REQUIRE(fetched != nullptr);
  // Scale-down factor 2, multiplier 2: the image's own size.
  CHECK(fetched->width() == 6);
  CHECK(fetched->name() == url);
  // Still one request: the second fetch found the resource in the manager's memory cache.
  CHECK(manager.RequestCount(url) == 1);
  // A new icon at override 3 would be 18 pixels wide, but the URL is already cached, so the
  // 6-pixel icon comes back.
  CHECK(cache->FetchNonLayeredIcon(*icon, 3, 1, &manager, &pending, callback).get() ==
        fetched.get());

  const auto two = KVTModelStyleIcon::initWithLayers({URLLayer("x"), URLLayer("y")}, 1);
  CHECK(cache->FetchNonLayeredIcon(*two, -1, 1, &manager, &pending, callback) == nullptr);
  // The layer count is checked before the manager is asked, so a two-layer icon starts no download
  // here.
  CHECK(manager.RequestCount("x") == 0);
}

TEST_CASE("a layered icon composes once its layers arrived, without a second download") {
  GLTestContext context;
  auto cache = Cache();
  KVTInProcessResourceManager manager;
  const auto icon = KVTModelStyleIcon::initWithLayers(
      {URLLayer("https://maps.test/a.png"), URLLayer("https://maps.test/b.png")}, 1);
  const std::string key = IconTextureCache::GetModelIconCacheKey(*icon, 1, "");
  IconTextureCache::PendingURLs pending;
  std::atomic<int> arrived{0};
  const auto callback = [&arrived](std::shared_ptr<KVTServerResource>) { ++arrived; };

  CHECK(cache->FetchLayeredIcon(*icon, 1, &manager, &pending, callback) == nullptr);
  CHECK(pending.count(key) == 1);
  manager.Serve("https://maps.test/a.png", UIImage(5, 5, 10));
  manager.Serve("https://maps.test/b.png", UIImage(4, 8, 20));
  // Two layers, yet one completion: the composer's request covers both under the icon's key.
  REQUIRE(manager.Complete() == 1);
  REQUIRE(PumpMainQueueUntil([&] { return arrived == 1; }));

  const auto composed = cache->FetchLayeredIcon(*icon, 1, &manager, &pending, callback);
  REQUIRE(composed != nullptr);
  // The widest layer is 5 pixels and the expected width is 6, so the composed width is not simply
  // that of the widest layer; the height of 8 matches the taller layer.
  CHECK(composed->width() == 6);
  CHECK(composed->height() == 8);
  CHECK(cache->IconForKey(key).get() == composed.get());
  CHECK(manager.LayeredRequestCount(key) == 1);

  // Layers with images of their own compose at once.
  const auto local = KVTModelStyleIcon::initWithLayers(
      {Layer::initWithImage(UIImage(3, 3, 1), kNoHighlight, 0, {}),
       Layer::initWithImage(UIImage(5, 1, 2), kNoHighlight, 0, {})},
      1);
  const auto now = cache->FetchLayeredIcon(*local, 2, &manager, &pending, callback);
  REQUIRE(now != nullptr);
  // The 5-pixel layer again gives a composed width of 6, and the multiplier of 2 makes it 12.
  CHECK(now->width() == 12);
}

TEST_CASE("a layerless icon draws nothing and reports nothing") {
  GLTestContext context;
  ReportRecorder reports;
  auto cache = Cache();
  KVTInProcessResourceManager manager;
  IconTextureCache::PendingURLs pending;
  const auto empty = KVTModelStyleIcon::initWithLayers({}, 1);
  // The null callback is fine because both fetches return before they would use it. They also
  // return before the key is built, so the report that GetModelIconCacheKey makes for a layerless
  // icon must not appear.
  CHECK(cache->FetchLayeredIcon(*empty, 1, &manager, &pending, nullptr) == nullptr);
  CHECK(cache->FetchNonLayeredIcon(*empty, -1, 1, &manager, &pending, nullptr) == nullptr);
  CHECK(pending.empty());
  CHECK_MESSAGE(reports.messages().empty(), reports.messages());
}

// Resources of the packed bundle's core resources.
class SheetFinder : public kvtcore::renderer::ResourceFinder {
 public:
  // The returned pointer refers to path_, so it holds until the next call on this finder. A
  // missing file gives null.
  const char* PathForResourceName(const char* name, const char* type) override {
    path_ = std::string(KVT_SPRITE_SHEET_DIR) + "/" + name + "." + type;
    return std::filesystem::exists(path_) ? path_.c_str() : nullptr;
  }

 private:
  std::string path_;
};

TEST_CASE("sprites of registered sheets are found after the created icons, also after a clear") {
  GLTestContext context;
  auto cache = Cache();
  SheetFinder finder;
  // The name is taken from the table itself, so the test does not depend on which sprites the
  // sheet holds.
  const std::string sprite = kvtcore::vector::KVTSprites1x.entries[0].name;
  cache->AddIconsFromAtlas(reffed_ptr<KVTGeneratedTextureAtlas>(
      new KVTGeneratedTextureAtlas("Sprites", kvtcore::vector::KVTSprites1x, &finder, true),
      kAdoptReference));
  const auto from_sheet = cache->IconForKey(sprite);
  REQUIRE(from_sheet != nullptr);
  // Adding under a sprite's name creates a separate icon, since the add checks created icons
  // alone; from then on it hides the sprite.
  const auto own = cache->AddIconForKey(sprite, Solid(2, 2, 1), 1);
  CHECK(cache->IconForKey(sprite).get() == own.get());
  cache->Clear();
  CHECK(cache->IconForKey(sprite) != nullptr);
  // A sprite's atlas() is null while a created icon points to the atlas it was drawn into, so this
  // proves that the answer after the clear comes from the sheet.
  CHECK(cache->IconForKey(sprite)->atlas() == nullptr);
}

}  // namespace kvt_icon_texture_cache_test
