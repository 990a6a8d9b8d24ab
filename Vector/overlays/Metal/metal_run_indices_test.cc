// Runs of host overlays on Metal (fills, breadcrumb lines) as the device receives them: every
// vertex their triangles name is reached by the draws' indices, none by the all-ones index of
// the draw's type, at which the device ends a primitive.

#include "Vector/base/atlas_test_util.h"
#include "Vector/overlays/Metal/metal_breadcrumb_line_entity.h"
#include "Vector/overlays/Metal/metal_markup_fill_entity.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/metal/command.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/metal/restart_index_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace metal_run_indices_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::MetalEntity;
using kvtcore::vector::KVTFillPiece;
using kvtcore::vector::MetalMarkupFillEntity;
using kvtcore::vector::MetalStrokeTextureCache;

constexpr int64_t kPass = 3;

// The resources of the recording device, with a stroke image for breadcrumbs.
struct Scene {
  Scene() {
    REQUIRE(resources != nullptr);
    REQUIRE(vector != nullptr);
    REQUIRE(vector->strokeTextureCache()->AddElementForKey(
                "line", kvt_atlas_test::SolidImage(8, 8, 255, 255, 255),
                MetalStrokeTextureCache::kColor) != nullptr);
  }
  const std::shared_ptr<KVTMetalSharedResources>& metal() const {
    return resources->sharedResources()->metalResources();
  }

  const std::shared_ptr<KVTEntityResources> resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kRecording);
  const std::shared_ptr<KVTMetalSharedVectorResources> vector =
      resources != nullptr ? resources->sharedResources()->metalVectorResources() : nullptr;
};

// A fill of `n` vertices around a circle, fanned from its first.
reffed_ptr<MetalEntity> Fill(const Scene& scene, int n) {
  auto piece = std::make_shared<KVTFillPiece>();
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    piece->vertices.push_back(
        {static_cast<float>(100 * std::cos(a)), static_cast<float>(100 * std::sin(a))});
  }
  for (int i = 1; i + 1 < n; ++i) {
    piece->indices.insert(piece->indices.end(),
                          {0, static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1)});
  }
  const auto& metal = scene.metal();
  reffed_ptr<MetalEntity> entity(
      new MetalMarkupFillEntity(
          piece, 0xFF0000FF, kPass, scene.vector->simpleColorRunPipelineRenderState(),
          std::make_shared<MetalMarkupFillEntity::AloneMesh>(metal->device())),
      kAdoptReference);
  entity->SetRenderState(metal->simpleUniformColorBlendPipelineRenderState(), kPass);
  entity->SetDrawRange({0, piece->indices.size()}, kPass);
  entity->SetUniformState(
      std::make_shared<kvtcore::renderer::MetalColorUniformState>(1, 0, 0xFF0000FF), kPass);
  return entity;
}

// A breadcrumb line `length` units long of half width 1: a stamp every 2.2 units or so.
reffed_ptr<MetalEntity> Breadcrumb(const Scene& scene, int32_t y, int32_t length) {
  auto polyline = KVTPolyline2D::initWithVector({Point2D(0, y), Point2D(length, y)});
  return kvtcore::vector::CreateBreadcrumbLineEntity(scene.vector.get(), polyline.get(),
                                                     Point2D(0, 0), 1, 0, "line", "line", kPass);
}

TEST_CASE("runs of overlays name all their vertices, none with the all-ones index") {
  using Entities = std::vector<reffed_ptr<kvtcore::renderer::BaseEntity>>;
  struct Case {
    const char* what;
    std::function<Entities(const Scene&)> make;
    // The vertex ids one stream vertex stands for: four corners a breadcrumb stamp.
    uint64_t ids_per_vertex;
  };
  const Case cases[] = {
      // Together 65,536 vertices: in one page, the second's last would take index 65,535.
      {"two fills of 32,768 vertices",
       [](const Scene& scene) { return Entities{Fill(scene, 32768), Fill(scene, 32768)}; }, 1},
      // Some 20,000 stamps, 80,000 corners: 16-bit indices would wrap, and name a corner with
      // the all-ones index.
      {"two breadcrumb lines of some 10,000 stamps",
       [](const Scene& scene) {
         return Entities{Breadcrumb(scene, 0, 22000), Breadcrumb(scene, 100, 22000)};
       },
       4},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    Scene scene;
    const Entities entities = c.make(scene);
    uint64_t vertices = 0, indices = 0;
    for (const auto& entity : entities) {
      const auto* member = dynamic_cast<const kvtcore::vector::MetalRunEntity*>(entity.get());
      REQUIRE(member != nullptr);
      vertices += member->RunVertexCount();
      indices += member->RunIndexCount();
    }
    CAPTURE(vertices);
    const std::vector<platform::metal::Command> calls =
        kvtcore::renderer::testing::RecordFrame(scene.metal(), entities, kPass);
    for (const platform::metal::Command& call : calls) {
      CHECK(call.kind != platform::metal::CommandKind::kDrawPrimitives);
    }
    const auto drawn = kvtcore::renderer::testing::ReadIndexedDraws(calls);
    CHECK(drawn.restarts == 0);
    // In runs, every index of every member (and padding between members that draws nothing),
    // each draw reaching every vertex id of its members.
    CHECK(drawn.indices - drawn.degenerate == indices);
    CHECK(drawn.named == vertices * c.ids_per_vertex);
  }
}

TEST_CASE("breadcrumb lines moved down a page laid out again keep every stamp's corners") {
  // Fifteen lines of 65,535 stamps (as many as a line draws), a short one among them; then the
  // short one gives way to a sixteenth long line at the end. The page (1,048,576 stamps at most)
  // has room for it only once the lines after the short one move down, each taking the indices
  // it had, moved by four ids a stamp.
  Scene scene;
  kvtcore::renderer::testing::RecordedFrames frames(scene.metal(), kPass);
  std::vector<reffed_ptr<MetalEntity>> lines;
  for (int32_t i = 0; i < 15; ++i) lines.push_back(Breadcrumb(scene, 10 * i, 400000));
  const reffed_ptr<MetalEntity> shorter = Breadcrumb(scene, 200, 200);
  const reffed_ptr<MetalEntity> last = Breadcrumb(scene, 300, 400000);
  const auto stamps = [](const reffed_ptr<MetalEntity>& line) {
    return static_cast<const kvtcore::vector::MetalRunEntity&>(*line).RunVertexCount();
  };
  REQUIRE(stamps(lines[0]) == 65535);
  REQUIRE(stamps(last) == 65535);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 7) frames.renderer().AddEntityDeferred(shorter);
    frames.renderer().AddEntityDeferred(lines[i]);
  }
  frames.Frame();
  frames.renderer().RemoveEntityDeferred(shorter);
  frames.renderer().AddEntityDeferred(last);
  const auto drawn = kvtcore::renderer::testing::ReadIndexedDraws(frames.Frame());
  CHECK(drawn.restarts == 0);
  CHECK(drawn.indices - drawn.degenerate == 16 * 65535 * 6);
  CHECK(drawn.named == 16 * 65535 * 4);
}

}  // namespace metal_run_indices_test
