#pragma once

// The GL side of the overlay golden scenes: the kit's own files, a software GL context, entity
// resources with texture atlases, and a 256 x 256 target cleared to (0.2, 0.4, 0.6) that, as the
// map view's, neither depth-tests nor culls (overlay strips alternate their triangles' turn).
// Test targets that use it define KVT_RESOURCE_BUNDLE_DIR.

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "platform/foundation/thread.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"

#include <filesystem>
#include <memory>

namespace kvt_vector_gl_scene_testing {

struct GLOverlayScene {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  kvtcore::renderer::GLTestContext gl;
  std::shared_ptr<KVTVectorMapSharedResources> shared = [] {
    auto shared = KVTVectorMapSharedResources::initWithMetalActive(false);
    shared->completeInitialization();
    return shared;
  }();
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> atlases{
      new kvtcore::vector::TextureAtlasesContext(nullptr, 1.0), kvtcore::KVTx_base::kAdoptReference};
  std::shared_ptr<KVTEntityResources> resources = KVTEntityResources::initWithSharedResources(
      shared, nullptr, nullptr,
      KVTVectorMapResources::initWithEntityRenderingViewContext(
          gl.context(), platform::foundation::Thread::current()),
      atlases, nullptr);
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::FBORenderTarget> target = [] {
    namespace scene = kvtcore::renderer::testing;
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::FBORenderTarget> target(
        new kvtcore::renderer::FBORenderTarget(scene::kSceneSize, scene::kSceneSize, 1.0f, 1.0f),
        kvtcore::KVTx_base::kAdoptReference);
    target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
    target->set_depth_test_enabled(false);
    target->set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
    return target;
  }();
};

}  // namespace kvt_vector_gl_scene_testing
