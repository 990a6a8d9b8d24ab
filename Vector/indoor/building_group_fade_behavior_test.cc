/*
 * Checks how zoom and the enabled flag turn into an alpha that Commit writes to a shared shader
 * state. Each test sets the inputs first and then commits, because the shader is read only after
 * Commit. A non-zero result stands for work done and 0 for nothing to do.
 */
#include "Vector/indoor/building_group_fade_behavior.h"
#include "renderer/gl/builtin_shaders.h"

#include <doctest/doctest.h>

namespace building_fade_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::AlphaShaderState;
using kvtcore::renderer::DefaultAlphaShaderState;
using kvtcore::vector::BuildingGroupFadeBehavior;

struct Fixture {
  reffed_ptr<AlphaShaderState> shader{new DefaultAlphaShaderState, kAdoptReference};
  // The list has a null second entry, so every commit here also covers skipping a missing shader.
  reffed_ptr<BuildingGroupFadeBehavior> fade{new BuildingGroupFadeBehavior(true, {shader, nullptr}),
                                             kAdoptReference};
};

TEST_CASE("under an indoor state buildings fade from zoom 17 to a tenth at zoom 20") {
  struct Case {
    float zoom, alpha;
  };
  const Case cases[] = {
      {16.9f, 1}, {17, 1},    {18.5f, 1 - 0.9f * 0.75f},  // the ease-out of a half is 0.75
      {20, 0.1f}, {25, 0.1f},
  };
  for (const auto& c : cases) {
    CAPTURE(c.zoom);
    Fixture f;
    f.fade->set_zoom(c.zoom);
    // The first commit must report work even at zoom 16.9, where the expected alpha is 1.
    CHECK(f.fade->Commit(nullptr) != 0);
    CHECK(f.shader->alpha() == doctest::Approx(c.alpha));
    CHECK(f.fade->CalculateAlpha() == doctest::Approx(c.alpha));
    // Nothing changed: nothing to do.
    CHECK(f.fade->Commit(nullptr) == 0);
  }
}

TEST_CASE("without an indoor state buildings get full opacity once") {
  Fixture f;
  f.fade->set_zoom(19);
  f.fade->Commit(nullptr);
  REQUIRE(f.shader->alpha() < 1);
  f.fade->set_enabled(false);
  CHECK(f.fade->Commit(nullptr) != 0);
  CHECK(f.shader->alpha() == 1);
  // A zoom change while disabled must neither cause work nor move the alpha.
  f.fade->set_zoom(20);
  CHECK(f.fade->Commit(nullptr) == 0);
  CHECK(f.shader->alpha() == 1);

  reffed_ptr<BuildingGroupFadeBehavior> empty(new BuildingGroupFadeBehavior(true, {}),
                                              kAdoptReference);
  CHECK(empty->Commit(nullptr) == 0);
}

}  // namespace building_fade_test
