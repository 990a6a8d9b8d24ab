/*
 * Covers the GL glyph cache from its sizing table to the pixels it draws, with a GL context made
 * first in each test that needs one. Small atlases keep the tests quick and make it easy to fill a
 * pool on purpose. Most tests load synchronously and then look the glyphs up in the set; the
 * asynchronous one has to turn the main run loop to receive its completion. The last test compares
 * a whole atlas with a stored image, which an environment variable can rewrite.
 */
#include "Vector/base/label_font.h"
#include "Vector/base/mutable_image_data.h"
#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/base/texture_atlas_pool.h"
#include "Vector/text/glyph_cache.h"
#include "Vector/text/glyph_set.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/texture_state.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace kvt_vector_glyph_cache_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::GLTestContext;

std::vector<uint16_t> Glyphs(const CTFontRef& font, const std::string& text) {
  std::vector<uint16_t> glyphs;
  for (char c : text) glyphs.push_back(font->glyphForCharacter(static_cast<unsigned char>(c)));
  return glyphs;
}

reffed_ptr<GlyphCache> SmallCache(int atlas_size = 128) {
  // No rendering thread is given. Adopting the first reference makes the returned pointer the sole
  // owner.
  return reffed_ptr<GlyphCache>(new GlyphCache("GlyphCache", atlas_size, nullptr),
                                kAdoptReference);
}

TEST_CASE("the pool's size follows the screen scale; padding follows the outline") {
  struct Case {
    double scale;
    int size;
    // The scales lie below the first row, exactly on each row, between two rows and past the last
    // one.
    uint64_t count, threshold;
  } cases[] = {{0.5, 512, 10, 5}, {1.0, 512, 10, 5}, {2.0, 512, 12, 6},
               {2.5, 1024, 6, 3}, {3.0, 1024, 6, 3}, {4.0, 1024, 6, 3}};
  for (const Case& c : cases) {
    const auto config = GlyphCache::ConfigurationForScreenScale(c.scale);
    CHECK(config.atlas_size == c.size);
    CHECK(config.maximum_atlases == c.count);
    CHECK(config.cleanup_threshold == c.threshold);
  }
  // The padding equals the outline width, but a filled glyph still gets 1.
  CHECK(GlyphPadding(3) == 3);
  CHECK(GlyphPadding(2) == 2);
  CHECK(GlyphPadding(0) == 1);
}

TEST_CASE("glyph sets are shared by font name and size and kept apart by outline") {
  // Declared before the cache, so it is destroyed after it and the context outlives the textures.
  GLTestContext gl;
  auto cache = SmallCache();
  auto a = CreateCTFontForLabelFont(kLabelFontBold, 12.0f);
  auto b = platform::coretext::Font::createWithName("NotoSans-Bold", 12.0);
  auto c = platform::coretext::Font::createWithName("NotoSans-Bold", 12.1);
  auto filled = cache->GetGlyphSet(a, 0);
  // The label font and the font made by name are separate objects with the same name and size, so
  // they share a set.
  CHECK(cache->GetGlyphSet(b, 0) == filled);
  CHECK(cache->GetGlyphSet(c, 0) != filled);
  CHECK(cache->GetGlyphSet(a, 0.000001f) != filled);
  CHECK(cache->GetGlyphSet(a, 2) != filled);
  // The four are 12 filled, 12.1 filled, and 12 with outlines of 0.000001 and 2.
  CHECK(cache->GlyphSetCount() == 4);

  // Prefetching with an outline fills the outlined and the filled set of each font.
  auto d = CreateCTFontForLabelFont(kLabelFontRegular, 9.0f);
  cache->PrefetchGlyphs({{d, Glyphs(d, "ab")}}, true, 2);
  // With outlines off the width of 2 is ignored, so "c" and "d" reach the filled set only.
  cache->PrefetchGlyphs({{d, Glyphs(d, "cd")}}, false, 2);
  std::vector<reffed_ptr<TextureAtlasGlyph>> out;
  CHECK(cache->GetGlyphSet(d, 2)->GetGlyphs(Glyphs(d, "ab"), &out));
  // The outlined set has "a" but not "c", so the call fails and leaves null in the second place.
  CHECK_FALSE(cache->GetGlyphSet(d, 2)->GetGlyphs(Glyphs(d, "ac"), &out));
  CHECK(out[0] != nullptr);
  CHECK(out[1] == nullptr);
  CHECK(cache->GetGlyphSet(d, 0)->GetGlyphs(Glyphs(d, "abcd"), &out));
  CHECK(cache->GetGlyphSet(d, 0)->StringValue() ==
        "[font name: NotoSans-Regular, size: 9.000000, outline width: 0.000000, glyph count: 4]");
}

TEST_CASE("loading draws each glyph once, spaces as the empty glyph, failures as errors") {
  GLTestContext gl;
  auto cache = SmallCache();
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 14.0f);
  auto set = cache->GetGlyphSet(font, 0);
  const auto glyphs = Glyphs(font, "H H");
  CHECK(set->LoadGlyphsSync(glyphs));
  auto h = set->GetGlyph(glyphs[0]);
  REQUIRE(h != nullptr);
  CHECK(set->GetGlyph(glyphs[1]) == TextureAtlasGlyph::EmptyGlyph());
  // The three characters hold two distinct glyphs, the letter and the space, and the empty glyph
  // counts too.
  CHECK(set->StringValue().find("glyph count: 2]") != std::string::npos);
  // The glyph's box is its whole-point bounds grown by the padding of 1.
  platform::coregraphics::Rect bounds;
  font->boundingRectsForGlyphs(&glyphs[0], &bounds, 1);
  CHECK(h->rect().origin.x == std::floor(bounds.origin.x) - 1);
  CHECK(h->rect().size.height ==
        std::ceil(bounds.origin.y + bounds.size.height) - std::floor(bounds.origin.y) + 2);
  // The sets are made at scale 1, so a point of the box is one pixel of the atlas.
  CHECK(h->region().width == static_cast<int>(h->rect().size.width));
  CHECK(h->texture() == cache->pool()->atlases()[0]->texture_state().get());

  // Glyphs the font does not have: all become the error glyph.
  const std::vector<uint16_t> foreign = {65000, 65001};
  CHECK_FALSE(set->LoadGlyphsSync(foreign));
  CHECK(set->GetGlyph(65000) == TextureAtlasGlyph::ErrorGlyph());

  // A full pool (10 atlases, each glyph larger than the 16-pixel atlases so in one of its own):
  // the glyph that finds no room is an error, the rest stay unloaded.
  auto tiny = SmallCache(16);
  auto big = CreateCTFontForLabelFont(kLabelFontBold, 40.0f);
  auto big_set = tiny->GetGlyphSet(big, 0);
  // Twelve letters for ten atlases, so that two of them are left over.
  const auto letters = Glyphs(big, "ABCDEFGHIJKL");
  {
    // Lives only in this block, so it captures the reports of this one load.
    kvtcore::renderer::ReportRecorder reports;
    CHECK_FALSE(big_set->LoadGlyphsSync(letters));
    // A single message, because the load stops at the first glyph without room and never tries the
    // next.
    CHECK(reports.messages() == std::vector<std::string>{"Reached the max number of texture "
                                                         "atlases, can not allocate more."});
    const auto logs = reports.logs();
    REQUIRE(logs.size() == 1);
    CHECK(logs[0].starts_with("Failed to allocate a region of size ("));
  }
  CHECK(tiny->pool()->AtlasCount() == 10);
  // J, at index 9, takes the last atlas; K, at 10, fails and is marked as an error; L, at 11, was
  // not attempted and stays null.
  CHECK(big_set->GetGlyph(letters[9]) != TextureAtlasGlyph::ErrorGlyph());
  CHECK(big_set->GetGlyph(letters[10]) == TextureAtlasGlyph::ErrorGlyph());
  CHECK(big_set->GetGlyph(letters[11]) == nullptr);
}

TEST_CASE("asynchronous loads complete on the main queue") {
  GLTestContext gl;
  auto cache = SmallCache();
  auto font = CreateCTFontForLabelFont(kLabelFontMedium, 11.0f);
  auto set = cache->GetGlyphSet(font, 1.5f);
  std::atomic<int> done{0};
  bool on_main = false, result = false;
  const std::thread::id main_id = std::this_thread::get_id();
  // The captured locals must outlive the completion, which the run loop below makes sure of by
  // waiting for it.
  set->LoadGlyphs(Glyphs(font, "Async"), platform::dispatch::Queue::main(), [&](bool ok) {
    on_main = std::this_thread::get_id() == main_id;
    result = ok;
    ++done;
  });
  // The completion is queued on the main queue and runs only while this loop turns.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return done > 0; },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  CHECK(on_main);
  CHECK(result);
  cache->WaitUntilGlyphsLoaded();
  std::vector<reffed_ptr<TextureAtlasGlyph>> out;
  CHECK(set->GetGlyphs(Glyphs(font, "Async"), &out));
}

TEST_CASE("the glyph atlas matches its golden image") {
  GLTestContext gl;
  auto cache = SmallCache();
  auto font = CreateCTFontForLabelFont(kLabelFontBold, 16.0f);
  // Draws the outlined and the filled glyphs into the same atlas, so one image covers both ways of
  // drawing.
  cache->PrefetchGlyphs({{font, Glyphs(font, "Glyphs 09")}}, true, 3);
  REQUIRE(cache->pool()->AtlasCount() == 1);
  auto image = cache->pool()->atlases()[0]->image();
  const int w = image->GetWidth(), h = image->GetHeight();
  const std::string path = std::string(KVT_TEXT_GOLDEN_DIR) + "/glyph_atlas.png";
  const uint8_t* pixels = image->pixels();
  // Only the exact value 1 rewrites the golden. The test then goes on to read the new file and
  // compare against it.
  if (const char* update = std::getenv("KVT_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    // The alpha bytes are saved as 8-bit grey, one byte per pixel and w bytes per row.
    auto grey = platform::coregraphics::Image::create(
        w, h, 8, 8, w, platform::coregraphics::ColorSpace::deviceGray(),
        platform::coregraphics::BitmapInfoWithAlpha(platform::coregraphics::ImageAlphaInfo::kNone),
        platform::foundation::Data::create(pixels, static_cast<size_t>(w) * h));
    auto png = platform::coregraphics::CreatePNGDataWithImage(*grey);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is opened for reading below.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes()), static_cast<std::streamsize>(png->length()));
  }
  std::ifstream file(path, std::ios::binary);
  REQUIRE_MESSAGE(file.good(), "no golden " << path << " (KVT_UPDATE_GOLDENS=1 writes it)");
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto golden = platform::coregraphics::CreateImageWithPNGData(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr);
  REQUIRE(golden != nullptr);
  REQUIRE(golden->width() == w);
  REQUIRE(golden->height() == h);
  int worst = 0, inked = 0;
  for (int y = 0; y < h; ++y) {
    // Rows of the decoded image may be padded, so they are stepped by its bytesPerRow; the atlas
    // rows are exactly w bytes.
    const uint8_t* row = golden->data()->bytes() + static_cast<size_t>(y) * golden->bytesPerRow();
    for (int x = 0; x < w; ++x) {
      // Both bytes widen to int before the subtraction, so the difference can be negative and abs
      // gives the true distance.
      worst = std::max(worst, std::abs(row[x] - pixels[y * w + x]));
      inked += pixels[y * w + x] > 0;
    }
  }
  // Allows each pixel to differ by up to 2 of 255 levels.
  CHECK(worst <= 2);
  // Guards against a blank atlas matching a blank golden.
  CHECK(inked > 200);
}

}  // namespace kvt_vector_glyph_cache_test
