/*
 * Drives text objects through their update cycle and checks what each step leaves behind. Setters
 * change a text, UpdateRenderableDataIfNecessary then loads glyphs, groups them or rewrites quads,
 * and its result is true when the text was brought up to date, false while loads are out or
 * nothing has changed. Version, revision and generation counters let the tests tell a new grouping
 * from quads rewritten in place. GL texts cover loading, overtaken loads and edge cases; Metal
 * texts cover merging into shared entities with a common style table.
 */
#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/metal_styled_text_entity.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/gl_text.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "renderer/base_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/metal/metal_entity.h"

#include <doctest/doctest.h>

namespace kvt_vector_text_objects_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using namespace kvt_vector_text_entities_testing;
using kvtcore::KVTx_base::reffed_ptr;

TEST_CASE("a text made where a removed one lay never passes for it in a run's pool") {
  // Vertices set anew take a version no text had, also where the allocator gives a new text the
  // place of one just removed.
  const std::vector<StyledTextVertex> glyph(4);
  // Kept outside the block because it is compared after the text that gave it has gone.
  uint64_t removed = 0;
  {
    // Adopting takes over the reference the constructor made, so leaving the block drops the last
    // one and frees the memory for reuse.
    reffed_ptr<StyledTextEntity> text(new StyledTextEntity(nullptr, nullptr),
                                      kvtcore::KVTx_base::kAdoptReference);
    text->set_vertices(glyph);
    removed = text->vertices_version();
  }
  // Same type and size as the removed text, so it may get the same address. The test does not
  // require that it does; the versions must differ either way.
  reffed_ptr<StyledTextEntity> next(new StyledTextEntity(nullptr, nullptr),
                                    kvtcore::KVTx_base::kAdoptReference);
  next->set_vertices(glyph);
  CHECK(next->vertices_version() != removed);
  const uint64_t first = next->vertices_version();
  // The version follows calls, not contents: identical vertices set again on the same text still
  // take a new number.
  next->set_vertices(glyph);
  CHECK(next->vertices_version() != first);
}

// With false the update only starts the loads and returns; the text needs a second update, after
// the completions have arrived, to build its groups.
TEST_CASE("a text whose glyphs are not cached is ready after the second update") {
  kvtcore::renderer::GLTestContext gl;
  auto cache = SmallGlyphCache();
  auto text = New<GLText>(cache);
  SetUp(*text, "Harbour Road", 10, 40, 0xFF202020, 0xFFFFFFFF);
  CHECK_FALSE(text->UpdateRenderableDataIfNecessary(false));
  CHECK(text->pending_glyph_loads() == 2);  // one run: its fill and its outline glyphs
  CHECK_FALSE(text->HasLoadedAllGlyphs());
  CHECK(text->fill_groups().empty());
  // While the loads are out, updates wait.
  CHECK_FALSE(text->UpdateRenderableDataIfNecessary(false));
  // Completions are delivered on the main run loop, so the loop has to run here for the count to
  // fall. The deadline turns a lost completion into a failed check after 30 seconds instead of a
  // hang.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return text->pending_glyph_loads() == 0; },
      platform::foundation::DeadlineAfter(std::chrono::seconds(30))));
  CHECK(text->UpdateRenderableDataIfNecessary(false));
  CHECK(text->HasLoadedAllGlyphs());
  // The first grouping of this text; the waiting updates before it did not count.
  CHECK(text->groups_generation() == 1);
  CHECK_FALSE(text->fill_groups().empty());
  CHECK_FALSE(text->outline_groups().empty());
  // Nothing has changed since the last update, so there is no new data to report.
  CHECK_FALSE(text->UpdateRenderableDataIfNecessary(false));

  // Loading synchronously, a fresh text is ready after one update.
  auto other = New<GLText>(SmallGlyphCache());
  SetUp(*other, "Quay", 10, 40, 0xFF202020, 0xFFFFFFFF);
  CHECK(other->UpdateRenderableDataIfNecessary(true));
  CHECK(other->HasLoadedAllGlyphs());
}

TEST_CASE("a colour change rewrites quads in place; a baseline change relays them") {
  kvtcore::renderer::GLTestContext gl;
  auto text = New<GLText>(SmallGlyphCache());
  SetUp(*text, "Mill Lane", 10, 40, 0xFF102030, 0xFFFFFFFF);
  REQUIRE(text->UpdateRenderableDataIfNecessary(true));
  // A copy of the list, not a reference, so that the comparison after the colour change can show
  // the same group objects are still in use.
  const auto groups = text->fill_groups();
  REQUIRE_FALSE(groups.empty());
  const uint32_t revision = groups[0]->quads_revision();
  const float x = groups[0]->quads()[0].vertices[0].x;

  // Colours are packed as alpha, red, green, blue, while vertices store red, green, blue, alpha:
  // 0x80FF0000 becomes {255, 0, 0, 128}.
  text->set_fill_color(0x80FF0000);
  CHECK(text->UpdateRenderableDataIfNecessary(false));
  CHECK(text->groups_generation() == 1);
  CHECK(text->fill_groups() == groups);
  // One update rewrites the quads once, however many vertices it touches.
  CHECK(groups[0]->quads_revision() == revision + 1);
  const auto& rgba = groups[0]->quads()[0].vertices[0].rgba;
  CHECK(std::vector<int>(rgba, rgba + 4) == std::vector<int>{255, 0, 0, 128});
  // Outline quads keep their colour but are rewritten too.
  CHECK(text->outline_groups()[0]->quads()[0].vertices[0].rgba[0] == 255);

  // The baseline now starts at 30 instead of the 10 given to SetUp, so the first vertex moves
  // right by 20. The glyphs are already loaded, so the update succeeds without waiting.
  text->set_baseline_points({{30, 40}, {230, 40}});
  CHECK(text->UpdateRenderableDataIfNecessary(false));
  CHECK(text->groups_generation() == 1);
  CHECK(groups[0]->quads()[0].vertices[0].x == doctest::Approx(x + 20));
}

// The order of steps makes the race repeatable: start loads, let them finish without running the
// main queue, change the outline, update synchronously, and only then deliver the old completions.
TEST_CASE("a completion overtaken by an outline change does nothing") {
  kvtcore::renderer::GLTestContext gl;
  auto cache = SmallGlyphCache();
  auto text = New<GLText>(cache);
  SetUp(*text, "Station", 10, 40, 0xFF000000, 0xFFFFFFFF);
  CHECK_FALSE(text->UpdateRenderableDataIfNecessary(false));
  // The loads finish and their completions wait on the main queue.
  cache->WaitUntilGlyphsLoaded();
  // A new width abandons the outstanding loads at once: the count is zero before any completion
  // has run.
  text->set_outline_width(1.0f);
  CHECK(text->pending_glyph_loads() == 0);
  REQUIRE(text->UpdateRenderableDataIfNecessary(true));
  // Read before the queue is drained, so that a regrouping caused by the old completions would
  // show as a different number.
  const uint32_t generation = text->groups_generation();
  DrainMainQueue();
  // Had a stale completion counted, the text would reload and regroup now.
  CHECK(text->HasLoadedAllGlyphs());
  CHECK_FALSE(text->UpdateRenderableDataIfNecessary(false));
  CHECK(text->groups_generation() == generation);
}

TEST_CASE("edge texts: no outline, no text, no font, an atlas clear") {
  kvtcore::renderer::GLTestContext gl;
  // GL texts of a view rasterise into its context's glyph cache, which the entity resources
  // hand out.
  auto context = New<TextureAtlasesContext>(nullptr, 1.0);
  auto resources = KVTEntityResources::initWithSharedResources(
      KVTVectorMapSharedResources::initWithMetalActive(false), nullptr, nullptr, nullptr, context,
      nullptr);
  CHECK(resources->textureAtlasesContext() == context);
  CHECK(resources->sharedResources()->metalVectorResources() == nullptr);
  auto cache = resources->textureAtlasesContext()->glyph_cache();
  REQUIRE(cache != nullptr);
  auto text = New<GLText>(cache);
  // The last argument is the outline width; zero leaves the text with fill groups only.
  SetUp(*text, "Bridge", 10, 40, 0xFF000000, 0xFFFFFFFF, 0.0f);
  REQUIRE(text->UpdateRenderableDataIfNecessary(true));
  CHECK(text->outline_groups().empty());
  CHECK_FALSE(text->fill_groups().empty());

  // A clear of the cache sends the text back to loading its glyphs, then regrouping.
  cache->Clear();
  // The clear is noticed without an update in between. The next update loads again and makes the
  // second grouping, hence generation 2.
  CHECK_FALSE(text->HasLoadedAllGlyphs());
  CHECK(text->UpdateRenderableDataIfNecessary(true));
  CHECK(text->groups_generation() == 2);

  auto empty = New<GLText>(cache);
  SetUp(*empty, "", 10, 40, 0xFF000000, 0xFFFFFFFF);
  CHECK(empty->UpdateRenderableDataIfNecessary(true));
  CHECK(empty->fill_groups().empty());
  // Skips SetUp and sets only the string. Like the empty text, it completes its update with
  // nothing to draw rather than staying pending.
  auto no_font = New<GLText>(cache);
  no_font->set_text("Ferry");
  CHECK(no_font->UpdateRenderableDataIfNecessary(true));
  CHECK(no_font->fill_groups().empty());
}

TEST_CASE("texts sharing an atlas merge into one entity per pass, each with its own styles") {
  // Made before the Metal resources, whose stroke cache loads the kit's images.
  KitImages kit;
  auto resources = MetalResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  auto metal = resources->sharedResources()->metalVectorResources();
  auto first = New<MetalText>(metal);
  auto second = New<MetalText>(metal);
  SetUp(*first, "North", 10, 40, 0xFF112233, 0xFFFFFFFF);
  SetUp(*second, "Gate", 10, 80, 0xFF445566, 0xFF000000);
  std::vector<reffed_ptr<BaseText>> texts{first, second};

  auto uniform = std::make_shared<TextUniformState>();
  std::vector<BaseText::EntityRef> outline_entities, fill_entities;
  std::vector<BaseText::GroupRef> outline_groups, fill_groups;
  // Passes are given as fill 1, outline 2, which the entities' pass lists below confirm.
  BaseText::CreateEntitiesFromTexts(resources, texts, 1, 2, true, true, false, uniform,
                                    &outline_entities, &fill_entities, &outline_groups,
                                    &fill_groups);
  REQUIRE(outline_entities.size() == 1);
  REQUIRE(fill_entities.size() == 1);
  REQUIRE(fill_groups.size() == 1);
  CHECK(outline_entities[0]->GetPasses() == std::vector<kvtcore::renderer::KVTPassID>{2});
  CHECK(fill_entities[0]->GetPasses() == std::vector<kvtcore::renderer::KVTPassID>{1});
  const size_t first_quads = first->fill_groups()[0]->quads().size();
  const auto& styles = fill_groups[0]->style_indices();
  // The merged group holds one style index per quad, with the first text's quads before the
  // second's; front and back therefore belong to different texts.
  REQUIRE(styles.size() == first_quads + second->fill_groups()[0]->quads().size());
  CHECK(styles.front() == 1);
  CHECK(styles.back() == 3);
  CHECK(outline_groups[0]->style_indices().front() == 0);
  CHECK(outline_groups[0]->style_indices().back() == 2);
  // Each text adds its outline style and then its fill style: 0 and 1 for the first, 2 and 3 for
  // the second. Style 1 is thus the first fill, 0xFF112233, and style 2 the second outline,
  // 0xFF000000.
  CHECK(uniform->StyleCount() == 4);
  CHECK(uniform->Style(1) == ColoredTextStyle{0x11, 0x22, 0x33, 0xFF});
  CHECK(uniform->Style(2) == ColoredTextStyle{0, 0, 0, 0xFF});
  auto* entity = static_cast<kvtcore::renderer::MetalEntity*>(fill_entities[0].get());
  // The state is looked up by pass, here the fill pass.
  CHECK(entity->UniformState(1) == uniform);

  // Without a uniform state the entities are plain (one per texture and pass all the same).
  std::vector<BaseText::EntityRef> plain_outline, plain_fill;
  // The group lists are optional: null is passed for both when only the entities are wanted.
  BaseText::CreateEntitiesFromTexts(resources, texts, 1, 2, true, false, false, nullptr,
                                    &plain_outline, &plain_fill, nullptr, nullptr);
  CHECK(plain_outline.size() == 1);
  CHECK(plain_fill.size() == 1);
}

}  // namespace kvt_vector_text_objects_test
