/*
 * Exercises the Metal icon cache against a recording device, with downloads played by an
 * in-process resource manager. A download test asks the cache for an icon, finds the result empty,
 * hands the image over with Serve, finishes the request with Complete and spins the main loop
 * until the callback is seen; a second request then finds the element. Widths are checked in
 * texels: the drawn size times its scale, plus 2 texels of padding on either side. Each test
 * builds its own cache, so keys never leak between tests, while the device is shared by the whole
 * process.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/kvt_texture_atlas_tables.h"
#include "Vector/base/texture_atlas_region.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_images_test_util.h"
#include "Vector/icons/in_process_resource_manager_test_util.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/text_style.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/recording_device.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/report_recorder_test_util.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"
#include "tiles/KVTServerResource.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_metal_icon_texture_cache_test {

namespace cg = platform::coregraphics;
namespace ui = platform::uikit;
using kvtcore::vector::KVTTextureAtlas;
using kvtcore::vector::KVTTextureAtlasEntry;
using kvtcore::vector::MetalIconTextureCache;
using ImagePtr = std::shared_ptr<ui::Image>;
using kvt_icon_test_images::LabelBackground;
using kvt_icon_test_images::Solid;
using LayerPtr = std::shared_ptr<KVTModelStyleIconLayer>;

// The function-local static is built on first use, under the language's own lock, and then shared
// by the caches of the tests.
std::shared_ptr<platform::metal::Device> Device() {
  static const std::shared_ptr<platform::metal::Device> device =
      platform::metal::RecordingDevice::create();
  return device;
}

// With the default highlight, filter and padding the layer's key is the bare URL; each value given
// here adds its own part to a key.
LayerPtr URLLayer(const std::string& url, uint32_t highlight = kKVTModelStyleIconLayer_NoHighlight,
                  uint32_t filter = kKVTModelStyleIconLayer_NoFilter,
                  KVTModelStyleIconPadding padding = {}) {
  return KVTModelStyleIconLayer::initWithURLString(url, 0, highlight, 0, filter, padding);
}

// The layer carries its bitmap, so an icon made of such layers can be composited in the first
// fetch, without the manager.
LayerPtr ImageLayer(ImagePtr image) {
  return KVTModelStyleIconLayer::initWithImage(
      std::move(image), kKVTModelStyleIconLayer_NoHighlight, kKVTModelStyleIconLayer_NoFilter, {});
}

// The icon's own scale factor is 1, so without an override its elements are drawn at the render
// scale alone.
std::shared_ptr<KVTModelStyleIcon> Icon(std::vector<LayerPtr> layers) {
  return KVTModelStyleIcon::initWithLayers(std::move(layers), 1);
}

// Blocks posted to the main queue run only while the main loop does, so a test has to wait here
// rather than sleep. The deadline turns a lost callback into a failed check instead of a hang.
bool RunMainUntil(const std::function<bool()>& done) {
  return platform::foundation::RunLoop::main()->runUntil(
      done, platform::foundation::DeadlineAfter(std::chrono::seconds(20)));
}

TEST_CASE("layered icons and their layers are keyed by what changes their pixels") {
  const auto icon = Icon({URLLayer("pin", kKVTModelStyleIconLayer_NoHighlight, 0xff3366cc),
                          URLLayer("dot", 0x112233)});
  // Layers appear in drawing order, one pair of parentheses each. The filter is written with
  // alpha, as eight hex digits, the highlight without it, as six.
  const std::string base = "cachekey://(pin,filterARGB:ff3366cc),(dot,highlightRGB:112233)";
  vuvizar::labeler::PlacedIcon placed;
  auto* first = placed.add_layers()->mutable_stretched_nine_patch();
  first->add_horizontal_stretched_sizes(10);
  first->add_horizontal_stretched_sizes(20);
  first->add_vertical_stretched_sizes(5);
  // A second placed layer without a nine-patch: it still gets its own empty pair of parentheses in
  // the key, which keeps the positions of the layers apart.
  placed.add_layers();
  struct Case {
    float text_scale;
    const char* text;
    const vuvizar::labeler::PlacedIcon* placed;
    std::string key;
  };
  // A text scale of exactly 1 and an empty text add nothing. The next float above 1 does add its
  // part, although six decimals print it as 1.000000, so the scale is compared before it is
  // formatted. In the stretch lists each size is followed by a comma, hence "10,20," before the
  // comma that opens the vertical part.
  const Case cases[] = {
      {1.5f, "A", nullptr, base + ",textScale:1.500000,text:A"},
      {1.0f, "", nullptr, base},
      {std::nextafter(1.0f, 2.0f), "", nullptr, base + ",textScale:1.000000"},
      {1.0f, "", &placed, base + ",ninepatch(,horizontal_stretch:10,20,,vertical_stretch:5,)()"},
  };
  for (const Case& c : cases) {
    CHECK(MetalIconTextureCache::ModelIconCacheKey(*icon, c.text_scale, c.text, c.placed) == c.key);
  }
  CHECK(MetalIconTextureCache::ModelIconCacheKey(*Icon({URLLayer("a"), URLLayer("b")}), 1.5f, "12",
                                                 nullptr) ==
        "cachekey://(a),(b),textScale:1.500000,text:12");
  // A layer's own key leaves its filter out: filters apply only when layers are composited.
  CHECK(
      MetalIconTextureCache::LayerCacheKey(*URLLayer("pin", 0x112233, 0xff3366cc, {1, 2, 3, 4})) ==
      "pin,highlightRGB:112233,iconPadding:{1, 2, 3, 4}");
  CHECK(MetalIconTextureCache::LayerCacheKey(*URLLayer("pin")) == "pin");
}

TEST_CASE("keying an icon without layers is a broken invariant that stops the process") {
  // The broken invariant ends the process that meets it, so the call is made in a child and the
  // parent looks at how the child ended and what it wrote to stderr.
  const kvt_testing::ChildResult child = kvt_testing::RunInNewProcess(
      "keying an icon without layers is a broken invariant that stops the process",
      [] { MetalIconTextureCache::ModelIconCacheKey(*Icon({}), 1, "", nullptr); });
  CHECK_FALSE(child.exited);
  CHECK(child.err.find("ModelIconCacheKey is only available to layered icons.") !=
        std::string::npos);
}

TEST_CASE("each render scale has its own atlas, which starts with transparent black") {
  MetalIconTextureCache cache(Device());
  // Asking for the atlas does not create it; asking for the transparent black element on the next
  // line does.
  CHECK(cache.AtlasForScale(3) == nullptr);
  const auto black = cache.TransparentBlackIcon(3);
  REQUIRE(black != nullptr);
  REQUIRE(cache.AtlasForScale(3) != nullptr);
  CHECK(cache.ElementForKey(MetalIconTextureCache::kTransparentBlackKey, 3, false) == black);
  // The 1 x 1 block is inside the atlas's padding.
  CHECK(black->region().width == 5);
  // Two texels on either side of the single one give the width of 5 checked above: 1 + 2 * 2.
  CHECK(black->horizontal_padding() == 2);

  // A 20 x 10 image drawn at scale 2 takes 40 x 20 texels plus the padding.
  const auto element =
      cache.AddElementForKey("wide", 2, Solid(20, 10, {255, 0, 0, 255})->CGImage(), false, 2);
  REQUIRE(element != nullptr);
  // 20 points at scale 2 are 40 texels, plus 2 * 2 of padding: 44. The height goes the same way:
  // 10 * 2 + 4 = 24.
  CHECK(element->region().width == 44);
  CHECK(element->region().height == 24);
  // The first image under a key wins: a different size, colour and scale factor change nothing,
  // and the caller gets the element already there.
  CHECK(cache.AddElementForKey("wide", 2, Solid(4, 4, {0, 255, 0, 255})->CGImage(), false, 1) ==
        element);
  CHECK(cache.AddElementForKey("none", 2, std::shared_ptr<const cg::Image>(), false, 1) == nullptr);
  // The capture starts after the null bitmap was refused, so the one line expected below can only
  // come from the missing bundle image.
  platform::oslog::ScopedCapture log;
  CHECK(cache.AddElementForKey("missing", 2, "no_such_image",
                               platform::foundation::Bundle::mainBundle(), false, 1) == nullptr);
  const auto lines = log.messages();
  REQUIRE_MESSAGE(lines.size() == 1, lines);
  CHECK_MESSAGE(lines[0].find("Cannot find or invalid image: no_such_image") != std::string::npos,
                lines);
}

TEST_CASE("lookups may fall back to the largest other scale that holds the key") {
  MetalIconTextureCache cache(Device());
  const auto at2 =
      cache.AddElementForKey("k", 2, Solid(2, 2, {255, 255, 255, 255})->CGImage(), false, 1);
  const auto at3 =
      cache.AddElementForKey("k", 3, Solid(2, 2, {255, 255, 255, 255})->CGImage(), false, 1);
  // Creates the atlas of scale 1 without "k" in it, so the lookups below must pass over an atlas
  // that exists but lacks the key.
  cache.TransparentBlackIcon(1);
  CHECK(cache.ElementForKey("k", 1, false) == nullptr);
  // Scales 2 and 3 both hold the key; the larger one is chosen, not the nearest.
  CHECK(cache.ElementForKey("k", 1, true) == at3);
  // The requested scale comes first: scale 2 answers with its own element although scale 3 holds
  // the key too.
  CHECK(cache.ElementForKey("k", 2, true) == at2);
  // One call clears the key from scales 2 and 3 together, so the fallback finds nothing afterwards
  // and a second removal reports false.
  CHECK(cache.RemoveElementForKey("k"));
  CHECK(cache.ElementForKey("k", 1, true) == nullptr);
  CHECK_FALSE(cache.RemoveElementForKey("k"));
}

TEST_CASE("a layer still downloading leaves its icon short until it arrives, downloaded once") {
  KVTInProcessResourceManager manager;
  MetalIconTextureCache cache(Device());
  const std::string url = "https://icons.test/pin.png";
  // The highlight makes the layer's key differ from its URL, which lets the checks below tell
  // which of the two is used.
  const auto icon = Icon({URLLayer(url, 0x336699)});
  MetalIconTextureCache::PendingURLs pending;
  std::atomic<int> calls{0};
  std::shared_ptr<KVTServerResource> heard;
  // Used twice with the same arguments: first to start the download, then to collect the layer it
  // brought.
  auto fetch = [&] {
    return cache.FetchIconLayers(*icon, false, MetalIconTextureCache::kNoScaleFactorOverride, 2,
                                 &manager, &pending, [&](std::shared_ptr<KVTServerResource> r) {
                                   // The resource is stored before the counter goes up, because
                                   // the wait below watches the counter and the checks read the
                                   // resource once it has moved.
                                   heard = std::move(r);
                                   ++calls;
                                 });
  };
  CHECK(fetch().empty());
  const std::string layer_key = url + ",highlightRGB:336699";
  // The pending set names the layer by its key, highlight included, while the download itself goes
  // by the plain URL.
  CHECK(pending == MetalIconTextureCache::PendingURLs{layer_key});
  manager.Serve(url, Solid(3, 3, {128, 128, 128, 255}));
  CHECK(manager.Complete() == 1);
  REQUIRE(RunMainUntil([&] { return calls > 0; }));
  REQUIRE(heard != nullptr);
  // The callback's resource carries the layer key and not the URL, so a caller can match it
  // against the entries of its pending set.
  CHECK(heard->URLString() == layer_key);
  REQUIRE(heard->image() != nullptr);
  const std::vector<MetalIconTextureCache::Element> layers = fetch();
  REQUIRE(layers.size() == 1);
  CHECK(layers[0] == cache.ElementForKey(layer_key, 2, false));
  // The second fetch took the layer from the atlas; a request count of 2 would mean that the
  // processed image was not found under its key.
  CHECK(manager.RequestCount(url) == 1);
  // Drawn at the icon's factor times the render scale: 3 x 2 texels a side.
  CHECK(layers[0]->region().width == 6 + 4);
}

TEST_CASE("layers without an identifier show transparent black; other layer counts fetch nothing") {
  KVTInProcessResourceManager manager;
  MetalIconTextureCache cache(Device());
  const auto nameless = Icon({URLLayer("")});
  const auto layers = cache.FetchIconLayers(*nameless, false, -1, 1, &manager, nullptr, nullptr);
  REQUIRE(layers.size() == 1);
  CHECK(layers[0] == cache.TransparentBlackIcon(1));
  const auto two =
      Icon({URLLayer("https://icons.test/a.png"), URLLayer("https://icons.test/b.png")});
  // Two layers are refused before anything is requested, which the request count of 0 on the next
  // line confirms.
  CHECK(cache.FetchNonLayeredIcon(*two, -1, 1, &manager, nullptr, nullptr) == nullptr);
  CHECK(manager.RequestCount("https://icons.test/a.png") == 0);
  // An icon without layers draws nothing and is never keyed.
  const auto empty = Icon({});
  CHECK(cache.FetchIconLayers(*empty, false, -1, 1, &manager, nullptr, nullptr).empty());
  // Building a key for this icon would stop the process, so the empty answer also shows that the
  // layer count is tested first.
  CHECK(cache.FetchLayeredIcon(*empty, 1, &manager, nullptr, nullptr, nullptr) == nullptr);
}

TEST_CASE("layered icons composite once and are found under their key after") {
  KVTInProcessResourceManager manager;
  MetalIconTextureCache cache(Device());
  const auto icon =
      Icon({ImageLayer(Solid(4, 4, {255, 0, 0, 255})), ImageLayer(Solid(2, 2, {0, 0, 255, 255}))});
  // The composite takes the extent of the larger layer: 4 texels plus 4 of padding. The 2 x 2
  // layer on top does not widen it.
  const auto element = cache.FetchLayeredIcon(*icon, 1, &manager, nullptr, nullptr, nullptr);
  REQUIRE(element != nullptr);
  CHECK(element->region().width == 4 + 4);
  // The same pointer comes back, so the icon was found under its key and not added a second time.
  CHECK(cache.FetchLayeredIcon(*icon, 1, &manager, nullptr, nullptr, nullptr) == element);

  // A layer to download: empty now, the key pending, the callback on the main queue later.
  const auto remote =
      Icon({ImageLayer(Solid(4, 4, {255, 0, 0, 255})), URLLayer("https://icons.test/c.png")});
  MetalIconTextureCache::PendingURLs pending;
  std::atomic<int> calls{0};
  // The first layer is ready, yet nothing is returned: an icon is composited only when its layers
  // are complete. Only the remote layer becomes pending.
  CHECK(cache.FetchLayeredIcon(
            *remote, 1, &manager, &pending, [&](std::shared_ptr<KVTServerResource>) { ++calls; },
            nullptr) == nullptr);
  CHECK(pending.size() == 1);
  manager.Serve("https://icons.test/c.png", Solid(6, 6, {0, 255, 0, 255}));
  manager.Complete();
  REQUIRE(RunMainUntil([&] { return calls > 0; }));
  // The callback announces a layer, not the icon, so the caller has to fetch again to get the
  // composite. Here the downloaded layer is the larger one, giving 6 + 4.
  const auto composed = cache.FetchLayeredIcon(*remote, 1, &manager, nullptr, nullptr, nullptr);
  REQUIRE(composed != nullptr);
  CHECK(composed->region().width == 6 + 4);
}

TEST_CASE("URL images are added at once or after their download, never into a destroyed cache") {
  KVTInProcessResourceManager manager;
  // Starts as true so that the first check proves the call clears the flag, rather than merely
  // leaving it alone.
  bool pending = true;
  {
    MetalIconTextureCache cache(Device());
    // Without a manager there is nowhere to download from: the result is empty and nothing is
    // pending, so a caller does not wait for a callback that cannot come.
    CHECK(cache.AddElementForURL("https://icons.test/u.png", 1, 1, nullptr, &pending, nullptr) ==
          nullptr);
    CHECK_FALSE(pending);
    // A resource the manager already has fresh is added within the call, so no callback is needed.
    manager.Cache(KVTInProcessResourceManager::ImageResource("https://icons.test/now.png",
                                                             Solid(2, 2, {255, 255, 255, 255})));
    CHECK(cache.AddElementForURL("https://icons.test/now.png", 1, 1, &manager, &pending, nullptr) !=
          nullptr);
    CHECK_FALSE(pending);
    // The block ends with this download still open, so the cache is destroyed while a request
    // refers to it.
    CHECK(cache.AddElementForURL("https://icons.test/late.png", 1, 1, &manager, &pending,
                                 nullptr) == nullptr);
    CHECK(pending);
  }
  // The cache is gone: the download's callback must neither touch it nor be lost.
  std::atomic<int> calls{0};
  {
    // The manager and the counter live outside this block because the download finishes, and its
    // callback runs, after the cache is gone.
    MetalIconTextureCache cache(Device());
    // The callback runs on the download's queue; it wakes the main loop to be seen.
    cache.AddElementForURL("https://icons.test/later.png", 1, 1, &manager, &pending,
                           [&](std::shared_ptr<KVTServerResource>) {
                             platform::dispatch::Queue::main()->async([&] { ++calls; });
                           });
  }
  manager.Serve("https://icons.test/later.png", Solid(2, 2, {255, 255, 255, 255}));
  manager.Complete();
  // The caller still hears of the download; only the step that would have added the image is
  // dropped.
  CHECK(RunMainUntil([&] { return calls > 0; }));
}

TEST_CASE("sprite sheets add each sprite not yet there") {
  kvt_testing::TempDirectory directory;
  // A 4 x 2 sheet: left half red, right half green.
  std::string bytes;
  // Pixels go row by row, four to a row, so the remainder of i by 4 is the column: 0 and 1 are
  // red, 2 and 3 green. Four bytes each make rows of 16 bytes, as passed to the image below.
  for (int i = 0; i < 8; ++i) {
    const bool left = i % 4 < 2;
    bytes += {char(left ? 255 : 0), char(left ? 0 : 255), 0, char(255)};
  }
  const auto sheet = cg::Image::create(4, 2, 8, 32, 16, cg::ColorSpace::deviceRGB(),
                                       cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kLast),
                                       platform::foundation::Data::create(bytes));
  const auto png = cg::CreatePNGDataWithImage(*sheet);
  REQUIRE(png != nullptr);
  const std::string path = (directory.path() / "sheet.png").string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the cache reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes()),
             static_cast<std::streamsize>(png->length()));
  const KVTTextureAtlasEntry entries[] = {{"red", "sheet", 0, 0, 2, 2},
                                          {"green", "sheet", 2, 0, 2, 2}};
  const KVTTextureAtlas table{4, 2, 2, entries};
  MetalIconTextureCache cache(Device());
  // Put there before the sheet, so that adding the sheet must leave this "red" alone and bring in
  // only "green".
  const auto kept =
      cache.AddElementForKey("red", 1, Solid(1, 1, {255, 255, 255, 255})->CGImage(), false, 1);
  cache.AddElementsFromAtlas(table, 1, path);
  CHECK(cache.ElementForKey("red", 1, false) == kept);
  const auto green = cache.ElementForKey("green", 1, false);
  REQUIRE(green != nullptr);
  CHECK(green->region().width == 2 + 4);
  // Recording starts after the sheet was loaded, so the single report expected can only be about
  // the missing file.
  kvtcore::renderer::ReportRecorder reports;
  // Scale 2 has neither sprite yet, so the image is really needed; at scale 1 both are already
  // present.
  cache.AddElementsFromAtlas(table, 2, (directory.path() / "missing.png").string());
  REQUIRE_MESSAGE(reports.messages().size() == 1, reports.messages());
  CHECK_MESSAGE(reports.messages()[0].starts_with("Failed to open atlas image "),
                reports.messages());
  CHECK(cache.ElementForKey("green", 2, false) == nullptr);
}

TEST_CASE("threads adding and fetching one icon share one element") {
  KVTInProcessResourceManager manager;
  MetalIconTextureCache cache(Device());
  const auto icon =
      Icon({ImageLayer(Solid(4, 4, {255, 0, 0, 255})), ImageLayer(Solid(2, 2, {0, 0, 255, 255}))});
  const auto image = Solid(3, 3, {0, 255, 0, 255});
  // Each thread writes only the slot of its own index, so the vectors need no lock; they are read
  // after the joins.
  std::vector<MetalIconTextureCache::Element> added(4), fetched(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < added.size(); ++i) {
    // The index is captured by value because the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] {
      added[i] = cache.AddElementForKey("shared", 2, image->CGImage(), false, 1);
      fetched[i] = cache.FetchLayeredIcon(*icon, 2, &manager, nullptr, nullptr, nullptr);
      // Copying to the GPU alongside the other threads' additions makes both compete for the
      // atlases.
      cache.UpdateOnGPUIfNeeded();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < added.size(); ++i) {
    // Checked before the comparison, since four empty pointers would also be equal to one another.
    REQUIRE(added[i] != nullptr);
    CHECK(added[i] == added[0]);
    REQUIRE(fetched[i] != nullptr);
    CHECK(fetched[i] == fetched[0]);
  }
}

TEST_CASE("a text icon lands in its atlas as the compositor drew it") {
  KVTInProcessResourceManager manager;
  MetalIconTextureCache cache(Device());
  const auto builder = KVTModelStyleBuilder::init();
  builder->setTextStyle(kvtcore::model::TextStyle(0xFF202020, 0, 0, 14, 1, 0, 0x01));
  const auto style = builder->style();
  const auto icon = Icon({ImageLayer(LabelBackground())});
  const auto element = cache.FetchLayeredIcon(*icon, "Map 12", style.get(), 1,
                                              MetalIconTextureCache::kNoScaleFactorOverride, 1,
                                              &manager, nullptr, nullptr, nullptr);
  REQUIRE(element != nullptr);
  // The texels are read back from the texture, and additions reach it only through this copy.
  cache.UpdateOnGPUIfNeeded();
  const auto& region = element->region();
  // The region includes the padding, so the drawing starts one padding further in and is two
  // paddings smaller in each direction.
  const int x = region.x + element->horizontal_padding();
  const int y = region.y + element->vertical_padding();
  const int width = region.width - 2 * element->horizontal_padding();
  const int height = region.height - 2 * element->vertical_padding();
  const auto texels =
      element->texture()->GetImageDataForRegion(x, y, width, height, element->slice(), 0);
  REQUIRE(texels != nullptr);
  // The rows are tightly packed at 4 bytes a texel, and the atlas holds premultiplied colour, so
  // the image has to be described that way to match the golden one.
  const auto drawn = cg::Image::create(
      width, height, 8, 32, static_cast<size_t>(width) * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast), texels);
  REQUIRE(drawn != nullptr);
  cg::MatchGoldenImage(*drawn, KVT_ICONS_GOLDEN_DIR "/text_in_nine_patch.png", 2);
}

}  // namespace kvt_metal_icon_texture_cache_test
