// The fade of a new overlay image tile on the renderer's clock: 2t - t^2 over 0.25 s, scaled
// by the tile's opacity under Metal, then gone from the renderer.

#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/render_bin.h"
#include "tiles/overlays/KVTTileFadeAnimation.h"
#include "tiles/overlays/Metal/metal_tile_fade_animation.h"
#include "tiles/overlays/gl_tile_fade_animation.h"

#include <doctest/doctest.h>

#include <memory>

namespace kvt_tile_fade_animation_test {

using kvt_image_tile_overlay::TileFadeAnimation;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::AdjustableTextureShaderState;
using kvtcore::renderer::EntityRenderer;
using kvtcore::renderer::MetalFadeUniformState;
using kvtcore::renderer::testing::FakeTime;

TEST_CASE("a tile fades in along 2t - t^2 over 0.25 s and then leaves the renderer") {
  FakeTime time;
  time.now = 10;
  EntityRenderer renderer(nullptr, &time, true, {});
  // The new object already carries one reference; kAdoptReference takes that one over instead of
  // adding another, which would leak the shader.
  reffed_ptr<AdjustableTextureShaderState> shader(new AdjustableTextureShaderState(true),
                                                  kAdoptReference);
  auto uniform = std::make_shared<MetalFadeUniformState>(1, 0, 0.0f);
  reffed_ptr<TileFadeAnimation> gl = kvt_image_tile_overlay::MakeGLTileFadeAnimation(shader);
  reffed_ptr<TileFadeAnimation> metal =
      kvt_image_tile_overlay::MakeMetalTileFadeAnimation(uniform, 0.8f);
  // A second counted pointer is made from get(), so the test's own pointer stays valid after the
  // renderer lets the finished behaviour go.
  renderer.AddBehavior(reffed_ptr<kvtcore::renderer::Behavior>(gl.get()));
  renderer.AddBehavior(reffed_ptr<kvtcore::renderer::Behavior>(metal.get()));

  struct Step {
    double at;
    float value;
  };
  // Halfway, at 10.125, t is 0.125 / 0.25 = 0.5 and the value is 2 * 0.5 - 0.25 = 0.75. Under
  // Metal the target alpha scales it to 0.75 * 0.8 = 0.6.
  const Step steps[] = {{10, 0.0f}, {10.125, 0.75f}, {10.25, 1.0f}};
  for (const auto& step : steps) {
    CAPTURE(step.at);
    time.now = step.at;
    // The first draw, at 10, also initialises both behaviours and so fixes their start time. The
    // steps must therefore run in rising order from 10.
    renderer.Draw(true, false);
    CHECK(shader->tint_color().x == doctest::Approx(step.value));
    CHECK(shader->tint_color().w == doctest::Approx(step.value));
    CHECK(uniform->fade == doctest::Approx(step.value * 0.8f));
  }
  // Finished: a later frame no longer moves the values.
  shader->set_tint_color({0.5f, 0.5f, 0.5f, 0.5f});
  // A fade still running at this time would write 1 over the 0.5 set by hand, so an unchanged 0.5
  // shows that the behaviour has gone.
  time.now = 11;
  renderer.Draw(true, false);
  renderer.Draw(true, false);
  CHECK(shader->tint_color().x == doctest::Approx(0.5f));
}

}  // namespace kvt_tile_fade_animation_test
