#pragma once

// A small offscreen GL drawing scene for the render label tests: the overlay scene's context and
// entity resources, a renderer with one ordered bin on `kGLLabelScenePass`, a flat 400 x 300
// camera at zoom 12, and a behaviour that commits nothing. Test targets that use it define
// KVT_RESOURCE_BUNDLE_DIR.

#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/pass_id.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector::testing {

inline constexpr renderer::KVTPassID kGLLabelScenePass = 25;

class NoOpBehavior final : public renderer::Behavior {
 public:
  renderer::RenderUpdateFlags Commit(renderer::EntityRenderer*) override { return {}; }
  std::string StringValue() const override { return "<NoOpBehavior>"; }
};

// The scene's camera; usable on its own where no GL context is wanted.
inline KVTx_base::reffed_ptr<Camera> MakeFlatLabelSceneCamera() {
  return KVTx_base::reffed_ptr<Camera>(
      new Camera(KVTx_base::reffed_ptr<renderer::RenderTarget>(
                     new renderer::RenderTarget(400, 300, 1, 1), KVTx_base::kAdoptReference),
                 CameraPosition(model::Point2D(0, 0), 12, 0, 0, 0, 0, 0.5235987901687622, 0, 0)),
      KVTx_base::kAdoptReference);
}

struct GLLabelScene {
  kvt_vector_gl_scene_testing::GLOverlayScene gl;
  renderer::EntityRenderer renderer{
      nullptr, nullptr, false, [] {
        std::vector<std::unique_ptr<renderer::RenderBin>> bins;
        bins.push_back(std::make_unique<renderer::OrderedRenderBin>(kGLLabelScenePass));
        return bins;
      }()};
  KVTx_base::reffed_ptr<Camera> camera = MakeFlatLabelSceneCamera();
  NoOpBehavior behavior;
};

}  // namespace kvtcore::vector::testing
