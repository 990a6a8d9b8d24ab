// The Metal shared vector resources: depth-stencil states per tile and stencil type, building
// offsets, the breadcrumb quad, the pipelines the shader library can build, the caches and the
// two behaviours, also after the object is gone.

#include "Vector/text/Metal/metal_glyph_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/render_pipeline.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture_pool.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

namespace kvt_metal_shared_vector_resources_test {
using platform::metal::CompareFunction;
using platform::metal::StencilOperation;
using platform::metal::SystemDeviceKind;

// Null means the requested device kind gave no completed shared resources, so callers check the
// result before using it. The recording-device tests treat null as a failure, while the
// executing-device test ends early.
std::shared_ptr<KVTMetalSharedVectorResources> Make(SystemDeviceKind kind) {
  auto resources = kvtcore::renderer::testing::CompletedSharedResources(kind);
  return resources == nullptr ? nullptr
                              : KVTMetalSharedVectorResources::initWithResources(resources);
}

// Table-driven: a row names a stencil type, a tile and the state expected for them. Types 0, 8 and
// 0xFFFFFFFF must give no state at all, which covers the lower edge, the first value above the
// range and the largest value.
TEST_CASE("Metal stencil states by stencil type and tile parity") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto vector = Make(SystemDeviceKind::kRecording);
  REQUIRE(vector != nullptr);
  // Index 5 has bits 0 and 2 set, which pick the first and third bit of a three-bit group. For the
  // tile group (2, 4, 8) that makes 2 + 8 = 10 under mask 14; for the indoor animation group (16,
  // 32, 64) it makes 16 + 64 = 80 under mask 112.
  const auto tile = KVTTileCoords::initWithZoom(7, 3, 4);  // index 1 | 0 | 4 = 5
  // Index 0 gives reference 0, yet the mask stays 14: such a tile still has a stencil test, one
  // that demands all three parity bits to be clear.
  const auto origin = KVTTileCoords::initWithZoom(0, 0, 0);
  const struct {
    uint32_t type;
    const KVTTileCoords* coords;
    const char* label;  // null: no state
    uint32_t reference;
    // Expected as read mask and as write mask alike, so a state can neither test nor change the
    // bits of another group.
    uint32_t mask;
    bool write;
  } cases[] = {
      {0, tile.get(), nullptr, 0, 0, false},
      {8, tile.get(), nullptr, 0, 0, false},
      {0xFFFFFFFF, tile.get(), nullptr, 0, 0, false},
      {2, tile.get(), "Write Tile Depth/Stencil State", 10, 14, true},
      {1, tile.get(), "Read Tile Depth/Stencil State", 10, 14, false},
      {1, origin.get(), "Read Tile Depth/Stencil State", 0, 14, false},
      {4, tile.get(), "Write Indoor Animation Depth/Stencil State", 80, 112, true},
      {3, tile.get(), "Read Indoor Animation Depth/Stencil State", 80, 112, false},
      {6, tile.get(), "Write Indoor Depth/Stencil State", 1, 1, true},
      {5, tile.get(), "Read Indoor Depth/Stencil State", 1, 1, false},
      // Passes outside indoor areas, whatever the tile.
      {7, tile.get(), "Read Indoor Depth/Stencil State", 0, 1, false},
      {7, origin.get(), "Read Indoor Depth/Stencil State", 0, 1, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.type);
    const auto state = vector->stencilStateForType(c.type, *c.coords);
    if (c.label == nullptr) {
      CHECK(state == nullptr);
      continue;
    }
    REQUIRE(state != nullptr);
    const auto& descriptor = state->depth_stencil_state()->descriptor();
    // The label does not tell type 5 from type 7, which share one; only the reference checked
    // next, 1 against 0, separates inside from outside.
    CHECK(descriptor.label == c.label);
    CHECK(state->stencil_front_value() == c.reference);
    CHECK(state->stencil_back_value() == c.reference);
    REQUIRE(descriptor.frontFaceStencil.has_value());
    // The front face is known to be set here, so equality also proves that the back face is set.
    CHECK(descriptor.frontFaceStencil == descriptor.backFaceStencil);
    CHECK(descriptor.frontFaceStencil->readMask == c.mask);
    CHECK(descriptor.frontFaceStencil->writeMask == c.mask);
    // A write state stamps its reference whatever the buffer holds; a read state passes where the
    // masked buffer equals the reference. With reference 10 and mask 14, a buffer value of 11
    // still passes, because the indoor bit 1 lies outside the mask.
    CHECK(descriptor.frontFaceStencil->stencilCompareFunction ==
          (c.write ? CompareFunction::kAlways : CompareFunction::kEqual));
    CHECK(descriptor.frontFaceStencil->depthStencilPassOperation ==
          (c.write ? StencilOperation::kReplace : StencilOperation::kKeep));
    CHECK(descriptor.frontFaceStencil->stencilFailureOperation == StencilOperation::kKeep);
    CHECK(descriptor.depthCompareFunction == CompareFunction::kAlways);  // untouched
    CHECK_FALSE(descriptor.depthWriteEnabled);
  }
}

// Both passes must use the same offset for an index. If they differed, the colour pass would
// compare against depths that the depth-only pass had shifted by another amount.
TEST_CASE("building offsets for the depth-only and the colour pass") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto vector = Make(SystemDeviceKind::kRecording);
  REQUIRE(vector != nullptr);
  for (int i = 0; i < 4; ++i) {
    CAPTURE(i);
    // The loop compares these floats exactly, so a formula in the implementation that rounds
    // differently in the last bit fails here even if it is mathematically equal.
    const float bias = 0.3f + 1.2f * static_cast<float>(i);
    const float slope = 0.3f + 0.9f * static_cast<float>(i);
    for (bool depth_pass : {true, false}) {
      const auto state = vector->offsetPolygonStateForTileCoordsParity(i, depth_pass);
      REQUIRE(state != nullptr);
      CHECK(state->depth_bias() == bias);
      CHECK(state->depth_slope_scale() == slope);
      CHECK(state->depth_bias_clamp() == 0);
      const auto& descriptor = state->depth_stencil_state()->descriptor();
      CHECK(descriptor.depthWriteEnabled == depth_pass);
      // Less keeps the nearest surface in the depth-only pass. The colour pass then meets its own
      // depth already in the buffer, and LessEqual lets that equal value through where Less would
      // reject it.
      CHECK(descriptor.depthCompareFunction ==
            (depth_pass ? CompareFunction::kLess : CompareFunction::kLessEqual));
      CHECK_FALSE(descriptor.frontFaceStencil.has_value());
    }
  }
  // An index past the four (a caller's fault) gives no offset instead of reading past them.
  CHECK(vector->offsetPolygonStateForTileCoordsParity(4, true) == nullptr);
  // The index is a signed int, so the lower end of the range needs its own case beside the upper
  // one.
  CHECK(vector->offsetPolygonStateForTileCoordsParity(-1, false) == nullptr);
  // Literal values, independent of the loop's formula: index 2 gives 0.3 + 2 * 1.2 = 2.7 for the
  // bias and 0.3 + 2 * 0.9 = 2.1 for the slope.
  const auto second = vector->offsetPolygonStateForTileCoordsParity(2, true);
  CHECK(second->depth_bias() == doctest::Approx(2.7f));
  CHECK(second->depth_slope_scale() == doctest::Approx(2.1f));
}

TEST_CASE("caches, breadcrumb quad and pipelines on a device with the kit's shader library") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto vector = Make(SystemDeviceKind::kExecuting);
  // Without an executing device the case ends with a message and still counts as passed, so a
  // green run alone does not prove that the pipelines were built.
  if (vector == nullptr) {
    MESSAGE("no executing Metal device (GL ES 3.2 missing)");
    return;
  }
  REQUIRE(vector->texturePool() != nullptr);
  // 10 * 1024 * 1024 bytes, that is 10 MiB.
  CHECK(vector->texturePool()->maximum_bytes() == 10485760);
  CHECK(vector->iconTextureCache() != nullptr);
  CHECK(vector->userTextureCache() != nullptr);
  CHECK(vector->glyphCache() != nullptr);
  CHECK(vector->strokeTextureCache() != nullptr);
  CHECK(vector->dashTexturePool() != nullptr);

  const auto quad = vector->breadcrumbVertexBuffer();
  REQUIRE(quad != nullptr);
  // Required, not just checked: the memcmp below reads four whole vertices from the buffer.
  REQUIRE(quad->count() == 4);
  // One over the square root of two, which puts the corners at distance 1 from the centre: 0.5 +
  // 0.5 = 1.
  const float s = 0.70710677f;
  // The v coordinate runs against y: the corners at y = -s have v = 1, those at y = s have v = 0.
  const BreadcrumbVertex expected[4] = {{-s, -s, 0, 1}, {s, -s, 1, 1}, {-s, s, 0, 0}, {s, s, 1, 0}};
  // Compares 4 * 16 = 64 bytes bit for bit, so vertex order, field order and even the sign of a
  // zero matter.
  CHECK(std::memcmp(quad->buffer()->contents(), expected, sizeof expected) == 0);

  // The text, area, point, breadcrumb and building pipelines have their functions; the others stay
  // empty until the code that writes their buffers brings its shaders.
  REQUIRE(vector->basicTextPipelineRenderState() != nullptr);
  // The label shows that the accessor returns its own slot of the pipeline array; a mix-up with a
  // neighbouring slot would still give a non-null pointer.
  CHECK(vector->basicTextPipelineRenderState()->pipeline_state()->label() == "__basicTextPipeline");
  REQUIRE(vector->styledTextPipelineRenderState() != nullptr);
  CHECK(vector->styledTextPipelineRenderState()->pipeline_state()->label() ==
        "__styledTextPipeline");
  REQUIRE(vector->coloredAreaPipelineRenderState() != nullptr);
  CHECK(vector->coloredAreaPipelineRenderState()->pipeline_state()->label() ==
        "__coloredAreaPipeline");
  REQUIRE(vector->texturedAreaPipelineRenderState() != nullptr);
  CHECK(vector->texturedAreaPipelineRenderState()->pipeline_state()->label() ==
        "__texturedAreaPipeline");
  REQUIRE(vector->breadcrumbPipelineRenderState() != nullptr);
  CHECK(vector->breadcrumbPipelineRenderState()->pipeline_state()->label() ==
        "__breadcrumbPipelineRenderState");
  REQUIRE(vector->pointPipelineRenderState() != nullptr);
  CHECK(vector->pointPipelineRenderState()->pipeline_state()->label() == "__pointPipeline");
  // The building pipelines have theirs; the depth pass draws without a fragment function.
  REQUIRE(vector->buildingPipelineRenderState() != nullptr);
  CHECK(vector->buildingPipelineRenderState()->pipeline_state()->label() == "__buildingPipeline");
  REQUIRE(vector->buildingDepthPassPipelineRenderState() != nullptr);
  CHECK(vector->buildingDepthPassPipelineRenderState()->pipeline_state()->label() ==
        "__buildingDepthPipeline");
}

TEST_CASE("without Metal shared resources nothing is built") {
  auto vector = KVTMetalSharedVectorResources::initWithResources(nullptr);
  const auto tile = KVTTileCoords::initWithZoom(7, 3, 4);
  CHECK(vector->glyphCache() == nullptr);
  CHECK(vector->texturePool() == nullptr);
  CHECK(vector->basicTextPipelineRenderState() == nullptr);
  CHECK(vector->breadcrumbVertexBuffer() == nullptr);
  CHECK(vector->offsetPolygonStateForTileCoordsParity(2, true) == nullptr);
  // Types 1 to 7 would have a state if there were resources; 0 and 8 have none in either case.
  for (uint32_t type = 0; type <= 8; ++type) {
    CHECK(vector->stencilStateForType(type, *tile) == nullptr);
  }
  // Its behaviours exist and run as no-ops.
  kvtcore::renderer::EntityRenderer renderer;
  vector->addBehaviorsToRenderer(&renderer);
  renderer.Draw(true, false);
  vector->removeBehaviorsFromRenderer(&renderer);
}

TEST_CASE("the two behaviours run first and last, and as no-ops once the object is gone") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto vector = Make(SystemDeviceKind::kRecording);
  REQUIRE(vector != nullptr);
  // auto makes a copy of the returned reference, so these pointers own the behaviours themselves
  // and stay valid after the object is reset below.
  const auto cleanup = vector->cleanupBehavior();
  const auto upload = vector->uploadBehavior();
  CHECK(std::string(cleanup->name()) == "CleanupCaches");
  CHECK(cleanup->priority() == 2147483647);
  CHECK(std::string(upload->name()) == "UploadTextureAtlases");
  // The smallest 32-bit int, written as a subtraction because 2147483648 without its sign does not
  // fit an int literal.
  CHECK(upload->priority() == -2147483647 - 1);
  for (const auto& behavior : {cleanup, upload}) {
    CHECK(behavior->flags() == 0);
    CHECK(behavior->SupportsMetal());
  }
  kvtcore::renderer::EntityRenderer renderer;
  vector->addBehaviorsToRenderer(&renderer);
  CHECK(cleanup->Commit(&renderer) == 0);
  CHECK(upload->Commit(&renderer) == 0);
  renderer.Draw(true, false);
  // The behaviours are deliberately still registered with the renderer. They hold the object only
  // weakly, so this releases it, and the commits and the draw below must cope with an expired
  // pointer.
  vector.reset();
  CHECK(cleanup->Commit(&renderer) == 0);
  CHECK(upload->Commit(&renderer) == 0);
  renderer.Draw(true, false);
}

}  // namespace kvt_metal_shared_vector_resources_test
