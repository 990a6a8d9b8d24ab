/*
 * Exercises the Metal glyph cache and its sets on a recording device, from the placement of one
 * glyph to loads that outlive the cache. An asynchronous load has two stages that the tests tell
 * apart: the loading queue stores the glyphs, and the set shows them only once the completion's
 * turn comes on the main queue. WaitUntilGlyphsLoaded covers the first stage, and running the main
 * run loop covers the second. Completions capture test locals by reference, so each test runs the
 * loop until they have finished.
 */
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas_pool.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/label_font.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text/Metal/metal_glyph_set.h"
#include "platform/coretext/font.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/metal/recording_device.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/work_underway.h"

#include <doctest/doctest.h>

#include <atomic>
#include <thread>

namespace kvt_metal_glyph_cache_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using kvtcore::KVTx_base::reffed_ptr;

std::shared_ptr<platform::metal::Device> Device() {
  // One device serves all the tests in this file, made on first use.
  static const std::shared_ptr<platform::metal::Device> device =
      platform::metal::RecordingDevice::create();
  return device;
}

std::vector<uint16_t> Glyphs(const CTFontRef& font, const std::string& text) {
  std::vector<uint16_t> glyphs;
  // The cast keeps a byte above 127 from turning into a negative character code. Each byte gives
  // one glyph, so the text has to be ASCII.
  for (char c : text) glyphs.push_back(font->glyphForCharacter(static_cast<unsigned char>(c)));
  return glyphs;
}

TEST_CASE("glyph placement pads the integral bounds and keys glyphs by font, size and outline") {
  // The bounds run from -1 to 9 across and from -3 to 11 up. A padding of 1 on each side makes 12
  // by 16 with its origin at (-2, -4), and drawing at (2, 4) brings that corner to the element's
  // origin.
  const auto placement = MetalGlyphSet::PlaceGlyph({{-1, -3}, {10, 14}}, 0, 1);
  CHECK(placement.position.x == 2);
  CHECK(placement.position.y == 4);
  CHECK(placement.width == 12);
  CHECK(placement.height == 16);
  CHECK(placement.rect.origin.x == -2);
  CHECK(placement.rect.origin.y == -4);
  CHECK(placement.rect.size.width == 12);
  CHECK(placement.rect.size.height == 16);
  // An outline of 3 pads by 3 on each side, so the rounded width of 5 becomes 11 and the left edge
  // moves from 0 to -3.
  const auto outlined = MetalGlyphSet::PlaceGlyph({{0.5, 0}, {4.2, 5}}, 3, 1);
  CHECK(outlined.width == 3 * 2 + 5);  // bounds 0..4.7 round out to 0..5
  CHECK(outlined.rect.origin.x == -3);

  MetalGlyphCache cache(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 16);
  CHECK(cache.GetGlyphSet(font, 0)->GlyphKey(36) ==
        font->postScriptName() + ":16.000000:0.000000:36]");
}

TEST_CASE("sets are shared within 1e-5 of size, never between filled and outlined") {
  MetalGlyphCache cache(Device(), "GlyphCache");
  auto twelve = platform::coretext::Font::createWithName("NotoSans-Regular", 12.0);
  auto set = cache.GetGlyphSet(twelve, 0);
  CHECK(cache.GetGlyphSet(twelve->copyWithSize(12.000001), 0) == set);
  CHECK(cache.GetGlyphSet(twelve->copyWithSize(12.1), 0) != set);
  // The width differs from zero by less than the size tolerance, yet it still counts as outlined
  // and gets its own set.
  CHECK(cache.GetGlyphSet(twelve, 0.000001f) != set);
  // The three are 12 filled, 12.1 filled and 12 outlined; the request at 12.000001 added none.
  CHECK(cache.GlyphSetCount() == 3);
}

TEST_CASE("glyphs rasterise white into elements; spaces are empty; a clear drops the sets") {
  MetalGlyphCache cache(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontBold, 20);
  auto set = cache.GetGlyphSet(font, 0);
  const auto glyphs = Glyphs(font, "A A");
  CHECK(set->LoadGlyphsSync(glyphs));
  auto a = set->GetGlyph(glyphs[0]);
  REQUIRE(a != nullptr);
  REQUIRE(a->element() != nullptr);
  CHECK(a->texture() == a->element()->texture().get());
  CHECK_FALSE(a->color_bitmap());
  // Compared by identity: a space is represented by one shared empty glyph.
  CHECK(set->GetGlyph(glyphs[1]) == TextureAtlasGlyph::EmptyGlyph());
  // The element's pixels, once uploaded, hold white coverage.
  cache.UpdateOnGPUIfNeeded();
  MetalMutableTextureAtlas* atlas = cache.pool()->atlases()[0];
  const MetalTextureAtlasElement& e = *a->element();
  const auto data = atlas->texture()->GetImageDataForRegion(
      e.region().x, e.region().y, e.region().width, e.region().height, e.slice(), 0);
  REQUIRE(data != nullptr);
  int opaque_white = 0;
  // Four bytes make a pixel, and the bound on i + 3 keeps the last read inside the data.
  for (size_t i = 0; i + 3 < data->length(); i += 4) {
    const uint8_t* p = data->bytes() + i;
    // Counts only fully covered pixels; antialiased edges fall short of 255 and are left out.
    opaque_white += p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
  }
  CHECK(opaque_white > 20);

  std::vector<reffed_ptr<TextureAtlasGlyph>> out;
  // One missing glyph makes the whole call false, but the output still has an entry per request:
  // the glyph where it is loaded, null where it is not.
  CHECK_FALSE(set->GetGlyphs({glyphs[0], Glyphs(font, "Z")[0]}, &out));
  CHECK(out[0] == a);
  CHECK(out[1] == nullptr);
  // The failure is remembered, so a later lookup returns the error glyph rather than the null that
  // means not loaded.
  CHECK_FALSE(set->LoadGlyphsSync({65000}));
  CHECK(set->GetGlyph(65000) == TextureAtlasGlyph::ErrorGlyph());

  // The forced clean-up drops the cache's reference only. The set held here still answers with its
  // old glyph, and because it is alive a new set cannot reuse its address, so the inequality below
  // is reliable.
  cache.Cleanup(true);
  CHECK(set->GetGlyph(glyphs[0]) == a);
  CHECK(cache.GetGlyphSet(font, 0) != set);
}

TEST_CASE("asynchronous Metal loads call back on the main queue") {
  MetalGlyphCache cache(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontItalic, 13);
  auto set = cache.GetGlyphSet(font, 2);
  std::atomic<int> done{0};
  // Plain variables will do, as the completion is expected on the main thread, which is also the
  // one that reads them.
  bool on_main = false, result = false;
  const auto main_id = std::this_thread::get_id();
  set->LoadGlyphs(Glyphs(font, "Queue"), platform::dispatch::Queue::main(), [&](bool ok) {
    on_main = std::this_thread::get_id() == main_id;
    result = ok;
    ++done;
  });
  // Ends the rasterising only; the completion still needs the main run loop to turn.
  cache.WaitUntilGlyphsLoaded();
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return done > 0; },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  CHECK(on_main);
  CHECK(result);
}

TEST_CASE("glyphs an asynchronous load stored are found once its completion ran, and counted as "
          "work underway until then") {
  MetalGlyphCache cache(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontBold, 15);
  auto set = cache.GetGlyphSet(font, 1);
  const std::vector<uint16_t> glyphs = Glyphs(font, "Quay");
  // Taken as a baseline, so that the checks below measure only what this load adds.
  const size_t underway = kvtcore::renderer::WorkUnderway::Count();
  std::atomic<int> done{0};
  std::vector<reffed_ptr<TextureAtlasGlyph>> found;
  set->LoadGlyphs(glyphs, platform::dispatch::Queue::main(), [&](bool) {
    // Found by the completion: published before it runs.
    if (set->GetGlyphs(glyphs, &found)) ++done;
  });
  // The load counts as one piece of work whatever its number of glyphs, and it counts from the
  // call on.
  CHECK(kvtcore::renderer::WorkUnderway::Count() == underway + 1);
  // Stored on the loading queue, but a text drawn meanwhile sees the set as it stood.
  cache.WaitUntilGlyphsLoaded();
  // The main run loop has not turned since the load was queued, so the completion cannot have run
  // yet.
  CHECK_FALSE(set->GetGlyphs(glyphs, &found));
  CHECK(kvtcore::renderer::WorkUnderway::Count() == underway + 1);
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return done > 0; }, platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  CHECK(kvtcore::renderer::WorkUnderway::Count() == underway);
}

TEST_CASE(
    "a synchronous load takes at once the glyphs an asynchronous one stored, and keeps them") {
  MetalGlyphCache cache(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 17);
  auto set = cache.GetGlyphSet(font, 0);
  const std::vector<uint16_t> glyphs = Glyphs(font, "Dock");
  std::atomic<int> done{0};
  set->LoadGlyphs(glyphs, platform::dispatch::Queue::main(), [&](bool) { ++done; });
  cache.WaitUntilGlyphsLoaded();
  // Null although the loading queue is finished: the glyph is stored but not yet shown by the set.
  CHECK(set->GetGlyph(glyphs[0]) == nullptr);
  CHECK(set->LoadGlyphsSync(glyphs));
  std::vector<reffed_ptr<TextureAtlasGlyph>> found;
  CHECK(set->GetGlyphs(glyphs, &found));
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return done > 0; }, platform::foundation::DeadlineAfter(std::chrono::seconds(20))));
  // The completion hands over nothing more: the glyph stays the one the synchronous load took.
  CHECK(set->GetGlyph(glyphs[0]) == found[0]);
  CHECK(found[0]->element() != nullptr);
}

TEST_CASE("loads queued when the cache dies still finish into a living pool") {
  auto cache = std::make_unique<MetalGlyphCache>(Device(), "GlyphCache");
  auto font = CreateCTFontForLabelFont(kLabelFontRegular, 18);
  std::vector<reffed_ptr<MetalGlyphSet>> sets;
  // Each outline width gives a separate set, the first of them filled.
  for (float outline : {0.0f, 1.0f, 2.0f, 3.0f}) sets.push_back(cache->GetGlyphSet(font, outline));
  std::atomic<int> done{0}, succeeded{0};
  for (int round = 0; round < 4; ++round) {
    for (const auto& set : sets) {
      // The round number ends the text, as in "Teardown0" and "Teardown1", so each round asks for
      // a digit the earlier rounds did not.
      set->LoadGlyphs(Glyphs(font, "Teardown" + std::to_string(round)),
                      platform::dispatch::Queue::main(), [&](bool ok) {
                        succeeded += ok;
                        ++done;
                      });
    }
  }
  // Loads may still be queued here. The sets held above share ownership of the pool and the queue,
  // which is what lets the loads finish.
  cache.reset();
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return done == 16; }, platform::foundation::DeadlineAfter(std::chrono::seconds(60))));
  CHECK(succeeded == 16);
  const auto glyph = sets[0]->GetGlyph(Glyphs(font, "T")[0]);
  REQUIRE(glyph != nullptr);
  CHECK(glyph->element() != nullptr);
}

}  // namespace kvt_metal_glyph_cache_test
