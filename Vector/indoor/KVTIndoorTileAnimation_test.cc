/*
 * Checks the cross-fade and its owner without any tiles. A fake clock drives the behaviour's
 * Commit frame by frame, level changes go straight to the listener method, and a GL test context
 * shows the alphas arriving in the shared shaders.
 */
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kit_images_test_util.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/indoor/KVTIndoorTileAnimation.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/render_bin.h"
#include "renderer/vector/mutable_state.h"

#include <doctest/doctest.h>

namespace indoor_tile_animation_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::testing::FakeTime;
using kvtcore::vector::IndoorTileAnimationBehavior;

TEST_CASE("a floor cross-fade lasts 0.3 s, about 18 frames at 60 per second") {
  FakeTime time;
  EntityRenderer renderer(nullptr, &time, true, {});
  int completions = 0;
  reffed_ptr<IndoorTileAnimationBehavior> behavior(
      new IndoorTileAnimationBehavior(true, {}, {}, nullptr, [&] { ++completions; }),
      kAdoptReference);
  behavior->Initialize(&renderer);
  int updates = 0;
  // The limit of 60 frames, one second of fake time, ends the loop even if the completion never
  // comes.
  for (int frame = 0; frame < 60 && completions == 0; ++frame) {
    time.now = frame / 60.0;
    CHECK(behavior->Commit(&renderer) != 0);
    if (completions == 0) ++updates;
  }
  CHECK(completions == 1);
  // 0.3 s at 1/60 s a frame is 18 frames; the bounds allow one frame either way.
  CHECK(updates >= 17);
  CHECK(updates <= 19);
  // Finished: nothing more to do.
  CHECK(behavior->Commit(&renderer) == 0);
}

TEST_CASE("only the last level change before a frame is pending, and abort changes no token") {
  auto state = KVTIndoorState::init();
  auto animation = KVTIndoorTileAnimation::initWithIndoorState(state);
  FakeTime time;
  EntityRenderer renderer(nullptr, &time, true, {});
  // Read before any change, so that an advance caused by the start or the abort would show in the
  // last check.
  const auto token = animation->animationEndedState()->get_state_token();
  animation->indoorStateDidChangeActiveLevel(state.get(), KVTFeatureIDMake(1, 2),
                                             KVTFeatureIDMake(1, 1));
  animation->indoorStateDidChangeActiveLevel(state.get(), KVTFeatureIDMake(1, 3),
                                             KVTFeatureIDMake(1, 2));
  // No overlay to take tiles from: the pending change is used up without an animation.
  animation->startAnimationIfNeededWithRenderer(&renderer, nullptr);
  CHECK_FALSE(animation->animationInProgress());
  CHECK(animation->animatingTiles().empty());
  // With no behaviour running the abort returns at once.
  animation->abortAnimationWithRenderer(&renderer);
  CHECK(animation->animationEndedState()->get_state_token() == token);
}

TEST_CASE("under GL a cross-fade value reaches the view's shared fade shaders") {
  kvt_vector_testing::KitImages kit;
  kvtcore::renderer::GLTestContext context;
  auto resources = kvt_building_testing::GLBuildingResources(context);
  // Empty tile lists leave the shaders as the only thing SetCrossFade can change. No clock is
  // involved, so Initialize is not called.
  reffed_ptr<IndoorTileAnimationBehavior> behavior(
      new IndoorTileAnimationBehavior(false, {}, {}, resources, nullptr), kAdoptReference);
  behavior->SetCrossFade(0.25f);
  const auto& gl = resources->resources();
  // Fade-in shaders get x and fade-out shaders 1 - x. Both 0.25 and 0.75 are exact in binary, so
  // plain equality holds.
  CHECK(gl->basicFadeInShader()->alpha() == 0.25f);
  CHECK(gl->basicFadeOutShader()->alpha() == 0.75f);
  CHECK(gl->premultipliedFadeInTextureShader()->alpha() == 0.25f);
  CHECK(gl->premultipliedFadeOutTextureShader()->alpha() == 0.75f);
}

}  // namespace indoor_tile_animation_test
