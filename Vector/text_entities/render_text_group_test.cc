/*
 * Takes a RenderTextGroup through its entity states on both back ends, checking what PrepareToDraw
 * returns against the entity lists. The GL case starts while glyphs are loading, pumps the main
 * run loop until they arrive, then fades, orders and hides the group. The Metal case uses a
 * recording device and compares entity and buffer pointers to tell a move in place from a rebuild.
 * No frame is drawn, and the steps depend on their order, each starting from the state the last
 * one left.
 */
#include "Vector/base/Metal/text_uniform_state.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/text_entities/Metal/metal_text.h"
#include "Vector/text_entities/gl_text.h"
#include "Vector/text_entities/render_text_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/metal/metal_entity.h"

#include <doctest/doctest.h>

namespace kvt_vector_render_text_group_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using namespace kvt_vector_text_entities_testing;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;

constexpr int kTextPass = 1;
constexpr int kOutlinePass = 2;

TEST_CASE("a GL group adds its entities when visible and drops them when not") {
  kvtcore::renderer::GLTestContext gl;
  auto cache = SmallGlyphCache();
  auto first = New<GLText>(cache);
  auto second = New<GLText>(cache);
  SetUp(*first, "Elm", 10, 40, 0xFF010203, 0xFF0A0B0C);
  SetUp(*second, "Row", 10, 80, 0xFF040506, 0xFF0D0E0F);
  auto group = New<RenderTextGroup>(GLResources());
  CHECK(group->texts_generation() == 0);
  // Empty over empty is no change, so the generation stays 0.
  group->set_base_texts({});
  CHECK(group->texts_generation() == 0);
  // Without Metal this makes no uniform, so the fade below goes through the entities' own shader
  // states.
  group->set_uses_styled_text(true);
  CHECK(group->style_uniform() == nullptr);
  group->set_base_texts({first, second});
  CHECK(group->texts_generation() == 1);

  // Text k's styles are 2k (outline) and 2k + 1 (fill), as the entities index them.
  CHECK(group->ColorForStyleIndex(3) == 0xFF040506);
  // 2 / 2 is text 1 and 2 is even, so this is the outline colour of "Row".
  CHECK(group->ColorForStyleIndex(2) == 0xFF0D0E0F);
  CHECK(group->ColorForStyleIndex(1) == 0xFF010203);
  // 4 / 2 is 2, the number of texts, so the index is just past the end.
  CHECK(group->ColorForStyleIndex(4) == 0xFFFFFFFF);
  CHECK(group->ColorForStyleIndex(5) == 0xFFFFFFFF);

  EntityRenderer renderer;
  // The glyphs are still loading: entities come from what is there (nothing yet).
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  // The call above returned true with nothing to add: an empty set of entities also counts as
  // added.
  CHECK(group->fill_entities().empty());
  // Nothing waits for a rebuild here; only the unloaded glyphs make the group unstable.
  CHECK_FALSE(group->IsStable());
  // Loads complete while the main run loop runs, and the deadline keeps a lost load from hanging
  // the test.
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return first->pending_glyph_loads() == 0 && second->pending_glyph_loads() == 0; },
      platform::foundation::DeadlineAfter(std::chrono::seconds(30))));
  // The texts look their glyphs up, regroup, and the group rebuilds and adds again.
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  CHECK(group->IsStable());
  REQUIRE(group->fill_entities().size() == 1);  // both texts in one atlas
  REQUIRE(group->outline_entities().size() == 1);
  // Nothing changed since the last call, so nothing is added or removed.
  CHECK_FALSE(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));

  // Fading reaches the shader states, once.
  CHECK(group->SetEntityAlpha(0.5f));
  CHECK_FALSE(group->SetEntityAlpha(0.5f));
  auto* entity = static_cast<kvtcore::renderer::GLEntity*>(group->fill_entities()[0].get());
  auto shader = entity->State(kvtcore::renderer::EntityState::kShaderState, kTextPass);
  CHECK(static_cast<GLAlphaOnlyTextureShaderState*>(shader.get())->alpha() == 0.5f);

  // The outline and fill orderings use different numbers, so finding 4.0 shows that the fill
  // entity got the fill's ordering.
  group->SetEntityScreenYOrdering(ScreenYOrdering(1, 2, 3, 0), ScreenYOrdering(4, 5, 6, 0));
  CHECK(group->fill_entities()[0]->Ordering()->StringValue().find("y=4.0") != std::string::npos);
  group->set_draws_in_screen_plane(true);
  CHECK(group->fill_entities()[0]->DrawsInScreenPlane());

  CHECK(group->PrepareToDraw(&renderer, nullptr, false, kTextPass, kOutlinePass));
  CHECK_FALSE(group->entities_added());
  CHECK(group->fill_entities().empty());
  // The entities went with the first hidden call, so a second one has nothing to remove.
  CHECK_FALSE(group->PrepareToDraw(&renderer, nullptr, false, kTextPass, kOutlinePass));
}

TEST_CASE("styled text moves in place and rebuilds on a colour change") {
  KitImages kit;
  auto resources = MetalResources(platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  auto metal = resources->sharedResources()->metalVectorResources();
  auto text = New<MetalText>(metal);
  SetUp(*text, "Market Square", 10, 40, 0xFF336699, 0xFFFFFFFF);
  // The text is brought up to date before the group sees it, so the first PrepareToDraw already
  // yields a fill entity without pumping the run loop.
  REQUIRE(text->UpdateRenderableDataIfNecessary(true));
  auto group = New<RenderTextGroup>(resources);
  group->set_base_texts({text});
  group->set_uses_styled_text(true);
  REQUIRE(group->style_uniform() != nullptr);

  EntityRenderer renderer;
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  REQUIRE(group->fill_entities().size() == 1);
  // Holding this reference keeps the old entity alive, so a rebuilt one cannot reuse its address
  // and the inequality further down is meaningful.
  const auto entity = group->fill_entities()[0];
  auto* metal_entity = static_cast<kvtcore::renderer::MetalEntity*>(entity.get());
  // Held for the same reason: the replaced buffers cannot share an address with the new ones.
  const auto buffers =
      metal_entity->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, kTextPass);
  // Style 1 is the fill of text 0, so 0xFF336699 splits into red 0x33, green 0x66, blue 0x99 and
  // alpha 0xFF.
  CHECK(group->style_uniform()->Style(1) == ColoredTextStyle{0x33, 0x66, 0x99, 0xFF});

  // A move only relays: the same entities get new vertex buffers.
  text->set_baseline_points({{50, 40}, {250, 40}});
  CHECK_FALSE(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  CHECK(group->fill_entities()[0] == entity);
  CHECK(metal_entity->RenderState(kvtcore::renderer::MetalRenderState::kBuffers, kTextPass) !=
        buffers);

  // Fading a styled group changes the uniform's alpha only.
  CHECK(group->SetEntityAlpha(0.25f));
  CHECK(group->style_uniform()->alpha() == 0.25f);

  // A colour change dirties the text's groups: the entities are rebuilt and re-added.
  text->set_fill_color(0xFF000000);
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  REQUIRE(group->fill_entities().size() == 1);
  CHECK(group->fill_entities()[0] != entity);
  CHECK(group->style_uniform()->Style(1) == ColoredTextStyle{0, 0, 0, 0xFF});

  group->set_uses_styled_text(false);
  CHECK(group->style_uniform() == nullptr);
  // Leaving styled text forces a rebuild: true means that entities were added again, now with a
  // fade uniform of their own.
  CHECK(group->PrepareToDraw(&renderer, nullptr, true, kTextPass, kOutlinePass));
  auto* plain = static_cast<kvtcore::renderer::MetalEntity*>(group->fill_entities()[0].get());
  CHECK(dynamic_cast<kvtcore::renderer::MetalFadeUniformState*>(
            plain->UniformState(kTextPass).get()) != nullptr);
  CHECK(group->SetEntityAlpha(0.5f));
  group->RemoveEntitiesFromRenderer(&renderer, nullptr);
  // The entities still exist but are no longer in the renderer, and that mismatch makes the group
  // unstable.
  CHECK_FALSE(group->IsStable());
}

}  // namespace kvt_vector_render_text_group_test
