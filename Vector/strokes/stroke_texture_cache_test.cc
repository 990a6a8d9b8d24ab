/*
 * Checks the cache through what a caller can observe: icon identity, region sizes and the bytes in
 * the atlas. A fixture gives each case a fresh cache, requests by name or by image fill its
 * atlases, and Pixel reads the result back. The same pointer on a second request shows that a
 * stored icon was reused, a different one that it was made again. Regions carry a border of 2
 * pixels on every side, so an icon's first pixel lies at the region's origin plus 2.
 */
#include "Vector/base/atlas_test_util.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/report_recorder_test_util.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

namespace kvt_stroke_texture_cache_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::MutableTextureAtlas;
using kvtcore::vector::StrokeTextureCache;
using kvtcore::vector::TextureAtlasCache;
using ImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

using kvt_atlas_test::Pixel;
using kvt_atlas_test::SolidImage;

// A cache whose core resources read the kit's resource bundle (or none).
struct Fixture {
  // The members are built before this body runs, so the cache already exists when the bundle is
  // set. That works because the strip images are read on first request; a cache that read them in
  // its constructor would miss the bundle.
  explicit Fixture(bool with_bundle = true) {
    if (with_bundle) {
      InjectKVTCoreResourcesConfiguration()->setBundle(
          platform::foundation::Bundle::bundleWithPath(KVT_SDK_RESOURCE_BUNDLE_DIR));
    }
  }
  // Members are destroyed in reverse order, so the cache goes first, while the registry and the GL
  // context still exist.
  GLTestContext context;
  SRLScopedTestRegistry registry;
  reffed_ptr<StrokeTextureCache> cache{new StrokeTextureCache("StrokeTextureCache", nullptr),
                                       kAdoptReference};
};

// Notes the atlas height during the callback, which shows whether the atlas had already grown when
// the notice went out.
class ExpandListener : public TextureAtlasCache::Listener {
 public:
  void TextureAtlasCacheDidClear(TextureAtlasCache*) override { ++clears; }
  void TextureAtlasCacheDidExpandHeight(TextureAtlasCache*,
                                        const reffed_ptr<MutableTextureAtlas>& atlas) override {
    ++expansions;
    heights.push_back(atlas->height());
  }
  int clears = 0;
  int expansions = 0;
  std::vector<int> heights;
};

TEST_CASE("single-pixel textures are made once, in a 5 x 5 region of their pool") {
  Fixture f;
  struct Case {
    const char* name;
    bool alpha;
    std::vector<uint8_t> pixel;
  };
  // The expected pixel has as many bytes as a texel of the pool: 4 for RGBA, 1 for alpha.
  const Case cases[] = {
      {"", false, {0, 0, 0, 0}},
      {"kWhitePixelTextureName", false, {255, 255, 255, 255}},
      {"kFullyOpaquePixelMaskTextureName", true, {255}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto icon = f.cache->IconForName(c.name);
    REQUIRE(icon != nullptr);
    CHECK(f.cache->IconForName(c.name).get() == icon.get());
    CHECK(icon->width() == 1);
    // One pixel plus the border: 1 + 2 * 2 = 5.
    CHECK(icon->region().width == 5);
    CHECK(icon->region().height == 5);
    CHECK(icon->atlas()->image()->texel_size() == (c.alpha ? 1 : 4));
    CHECK(Pixel(*icon->atlas(), icon->region().x + 2, icon->region().y + 2) == c.pixel);
  }
  CHECK(f.cache->IconForName("kSomethingElse") == nullptr);
  CHECK(f.cache->pool()->atlases()[0]->name() == "StrokeTextureCache0");
}

TEST_CASE("the polyline colour strips are cut into 54 named rows on first request") {
  Fixture f;
  CHECK(StrokeTextureCache::IconNameForPolylineColor(7, true) == "kPolylineColorsTexture7,1");
  // The strip is decoded straight from its file, so the expected width and bytes do not come from
  // the cache under test.
  const auto strip = platform::uikit::Image::imageWithContentsOfFile(
      std::string(KVT_SDK_RESOURCE_BUNDLE_DIR) +
      "/KVTCoreResources.bundle/polyline_colors_texture.png");
  REQUIRE(strip != nullptr);
  // This request by name triggers the cutting; the lookup by colour further down must find this
  // very icon, not a second cut.
  const auto three = f.cache->IconForName("kPolylineColorsTexture3,0");
  REQUIRE(three != nullptr);
  std::set<const void*> icons;
  for (int dim = 0; dim < 2; ++dim) {
    for (int i = 0; i < 27; ++i) {
      const auto icon = f.cache->IconForPolylineColor(i, dim != 0);
      REQUIRE(icon != nullptr);
      CHECK(icon->width() == strip->CGImage()->width());
      CHECK(icon->height() == 1);
      // Two names sharing one icon would leave fewer than 2 * 27 = 54 addresses in the set.
      icons.insert(icon.get());
    }
  }
  CHECK(icons.size() == 54);
  CHECK(f.cache->IconForPolylineColor(3, false).get() == three.get());
  // Row 3 of the strip, in the icon's first pixel.
  const uint8_t* row = reinterpret_cast<const uint8_t*>(strip->CGImage()->data()->bytes()) +
                       3 * strip->CGImage()->bytesPerRow();
  const auto pixel = Pixel(*three->atlas(), three->region().x + 2, three->region().y + 2);
  CHECK(pixel == std::vector<uint8_t>(row, row + 4));
  CHECK(f.cache->IconForName("kPolylineColorsTexture99,0") == nullptr);
}

TEST_CASE("after a clear the colour strips are cut again") {
  Fixture f;
  const auto before = f.cache->IconForName("kPolylineColorsTexture5,1");
  REQUIRE(before != nullptr);
  f.cache->Clear();
  const auto after = f.cache->IconForName("kPolylineColorsTexture5,1");
  REQUIRE(after != nullptr);
  // The old icon is still held here, so the new one cannot reuse its address and the comparison
  // means something.
  CHECK(after.get() != before.get());
}

TEST_CASE("missing strip images are reported and leave empty rows") {
  Fixture f(false);
  // The recorder has to exist before the first request, since that is when the missing image is
  // reported.
  ReportRecorder reports;
  const auto icon = f.cache->IconForName("kPolylineColorsTexture3,0");
  REQUIRE(icon != nullptr);
  CHECK(icon->width() == 0);
  // An empty icon still gets its border: 0 + 2 * 2 = 4.
  CHECK(icon->region().width == 4);
  CHECK(icon->region().height == 4);
  const auto messages = reports.messages();
  // One report for the image, not one for each row cut from it.
  CHECK_MESSAGE(std::count(messages.begin(), messages.end(),
                           "Cannot find image polyline_colors_texture") == 1,
                messages);
  // An ordinary missing image gives null, unlike the colour rows, which get empty icons.
  CHECK(f.cache->LoadAndCreateIconForName("no_such_stroke", false) == nullptr);
}

TEST_CASE("added images keep their first icon; scale sizes the icon and its region") {
  Fixture f;
  const auto first = f.cache->AddIconForName("stamp", SolidImage(20, 10, 0, 0, 255), false, 2);
  REQUIRE(first != nullptr);
  // The second image is red and smaller, yet the blue icon comes back: a stored name wins over a
  // new image.
  CHECK(f.cache->AddIconForName("stamp", SolidImage(3, 3, 255, 0, 0), false).get() == first.get());
  CHECK(first->width() == 40);
  CHECK(first->height() == 20);
  CHECK(first->region().width == 44);
  CHECK(first->region().height == 24);
  const auto& r = first->region();
  CHECK(Pixel(*first->atlas(), r.x + 2, r.y + 2) == std::vector<uint8_t>{0, 0, 255, 255});
  // The last pixel of the 40 x 20 icon: 2 + 40 - 1 = 41 and 2 + 20 - 1 = 21. The next check reads
  // the border, which stays transparent.
  CHECK(Pixel(*first->atlas(), r.x + 41, r.y + 21) == std::vector<uint8_t>{0, 0, 255, 255});
  CHECK(Pixel(*first->atlas(), r.x + 1, r.y + 1) == std::vector<uint8_t>{0, 0, 0, 0});

  f.cache->RemoveIconForName("stamp");
  CHECK(f.cache->IconForName("stamp") == nullptr);
  // The test's own reference keeps the removed icon readable, so the cleared pixels can be checked
  // at its old place.
  CHECK(Pixel(*first->atlas(), r.x + 2, r.y + 2) == std::vector<uint8_t>{0, 0, 0, 0});
}

TEST_CASE("growing the atlas reissues its icons with new coordinates and one notice") {
  Fixture f;
  ExpandListener listener;
  f.cache->AddListener(&listener);
  // A shelf of 5 rows, then one of 379: the first atlas of 384 rows is full.
  const auto white = f.cache->IconForName("kWhitePixelTextureName");
  // With its border the image takes 2048 columns, the whole atlas width, and 379 rows. Together
  // with the 5 rows of the white pixel that makes 384, an exact fit without growth.
  const auto tall = f.cache->AddIconForName("tall", SolidImage(2044, 375, 1, 1, 1), false);
  REQUIRE(tall != nullptr);
  REQUIRE(white != nullptr);
  CHECK(tall->atlas()->height() == 384);
  CHECK(listener.expansions == 0);

  // This one needs 104 rows and none are left, so the atlas grows by one step, 384 + 384 = 768.
  const auto next = f.cache->AddIconForName("next", SolidImage(100, 100, 2, 2, 2), false);
  REQUIRE(next != nullptr);
  CHECK(next->atlas().get() == tall->atlas().get());
  CHECK(tall->atlas()->height() == 768);
  CHECK(listener.expansions == 1);
  CHECK(listener.heights == std::vector<int>{768});
  for (const auto& [name, old_icon] :
       {std::pair{"tall", tall}, std::pair{"kWhitePixelTextureName", white}}) {
    CAPTURE(name);
    const auto reissued = f.cache->IconForName(name);
    REQUIRE(reissued != nullptr);
    CHECK(reissued.get() != old_icon.get());
    // The pixels stay where they were and only the coordinates are rescaled. The tall icon ends at
    // row 384, so its far edge goes from 384 / 384 = 1 to 384 / 768 = 0.5.
    CHECK(reissued->region() == old_icon->region());
    // v of the region's far edge: (y + height) / atlas height.
    CHECK(reissued->region().top_left_texture_coordinate.y ==
          doctest::Approx(old_icon->region().top_left_texture_coordinate.y / 2));
  }
  // The listener is declared after the fixture and dies before it, so it must leave the cache
  // while both are alive.
  f.cache->RemoveListener(&listener);
}

}  // namespace kvt_stroke_texture_cache_test
