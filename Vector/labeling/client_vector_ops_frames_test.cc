// Client vector operations as they reach the screen. One operation message holds a square area
// (red), a line across it (blue) and a point on the line (green), each with a style of the map's
// style table, in world coordinates around the world's centre; the behaviour builds them into
// the tile groups and the renderer draws pass 33 sorted by z ordering, as the map view does,
// 256 x 256 at zoom 10. The group hands the renderer its line before its area, so only the
// sorting puts the line over the area. GL draws the area and the line (points have no GL
// entities); the executing Metal device draws all three. The frames are
// data/golden/vector/client_vector_ops_*.png (KVT_UPDATE_GOLDENS=1 rewrites them).

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/entity_orderings.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/labeling/client_vector_ops_behavior.h"
#include "Vector/markup/gl_overlay_scene_test_util.h"
#include "Vector/strokes/Metal/metal_stroke_texture_cache.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/metal_entity_resources_test_util.h"
#include "Vector/text_entities/metal_frame_test_util.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/style/stroke.h"
#include "platform/foundation/thread.h"
#include "platform/gles/display.h"
#include "platform_messages/object_array.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/sorted_render_bin.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace client_vector_ops_frames_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::renderer::testing::kSceneSize;
using kvtcore::renderer::testing::ScenePixels;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

const std::string kGoldenDir = KVT_VECTOR_GOLDEN_DIR;
constexpr int64_t kPass = 33;
constexpr float kZoom = 10;
// At zoom 10 one scene pixel is 4,096 world units.
constexpr int32_t kPixel = 4096;
constexpr int32_t kHalfWorld = 1 << 29;
constexpr uint32_t kAreaFill = 0xFFE53935;
constexpr uint32_t kLineColour = 0xFF1E40C0;
constexpr uint32_t kPointFill = 0xFF2EB82E;

// The world point at scene pixel (x, y), y down, the scene centred on the world's centre.
Point2D At(int x, int y) {
  return Point2D((x - kSceneSize / 2) * kPixel, (kSceneSize / 2 - y) * kPixel);
}

// Vertices in the world encoding of maximum precision: zig-zag varint deltas of x east and y
// south, from the world's north-west corner.
std::string WorldVertices(std::initializer_list<Point2D> points) {
  std::string out;
  auto varint = [&out](uint32_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<char>(v));
  };
  auto zigzag = [](int32_t v) {
    return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
  };
  int64_t x = 0, y = 0;
  for (const Point2D& p : points) {
    const int64_t nx = int64_t{p.x()} + kHalfWorld, ny = kHalfWorld - int64_t{p.y()};
    varint(zigzag(static_cast<int32_t>(nx - x)));
    varint(zigzag(static_cast<int32_t>(ny - y)));
    x = nx;
    y = ny;
  }
  return out;
}

// Styles 0 (the area's fill), 1 (the line's stroke) and 2 (the point's disc), from zoom 0 on.
std::shared_ptr<KVTStyleTable> Styles() {
  auto builder = KVTStyleTableBuilder::initWithInlineStylesFromStyleTable(nullptr);
  struct Row {
    std::vector<uint32_t> fills;
    std::vector<kvtcore::model::Stroke> strokes;
    int32_t radius_eighths;
    uint8_t components;
  };
  const Row rows[] = {
      {{kAreaFill}, {}, 0, kKVTModelStyleComponentFill},
      {{}, {kvtcore::model::MakeSimpleStroke(kLineColour, 96)}, 0, kKVTModelStyleComponentStroke},
      {{kPointFill},
       {},
       160,
       static_cast<uint8_t>(kKVTModelStyleComponentFill | kKVTModelStyleComponentRadius)},
  };
  for (const Row& row : rows) {
    auto style = KVTModelStyleBuilder::init();
    style->setTileZoom(0);
    std::vector<uint32_t> fills = row.fills;
    std::vector<kvtcore::model::Stroke> strokes = row.strokes;
    style->setFillColors(&fills);
    style->setStrokes(&strokes);
    style->setRadiusEighths(row.radius_eighths);
    style->setComponentFlags(row.components);
    builder->addInlineStyle(KVTMultiZoomStyle::initWithStyles({style->style()}));
  }
  return builder->styleTable();
}

ZRCRef<ZRCObjectArray> ListOf(ZRCRef<KVTx_ZRCMessage> op) {
  auto list = ZRCObjectArray::array();
  list->addObject(std::move(op));
  return list;
}

// The area from (48, 48) to (208, 208), the line along row 128 from column 16 to 240 and the
// point at the scene's centre, the line and the point at the given z grades.
ZRCRef<KVTx_LQVCClientVectorOps> Ops(int32_t line_grade, int32_t point_grade) {
  auto ops = KVTx_LQVCClientVectorOps::create();
  ops->setVertexEncoding(LQVCWorldBasedVertexEncoding_WorldEncodingMaxPrecisionDeltaVarint);

  auto polygon = KVTx_LQVCPolyPolygon::create();
  polygon->setTriangleStripVertices(
      WorldVertices({At(48, 208), At(208, 208), At(48, 48), At(208, 48)}));
  auto area = KVTx_LQVCAreaRenderOp::create();
  area->setPolygon(std::move(polygon));
  area->setMultiZoomStyleIndex(0);
  auto areas = KVTx_LQVCAreaRenderOpGroup::create();
  areas->setAreaOpArray(ListOf(std::move(area)));
  ops->setAreaGroup(std::move(areas));

  auto line = KVTx_LQVCLineRenderOp::create();
  line->setVertexData(WorldVertices({At(16, 128), At(240, 128)}));
  line->setMultiZoomStyleIndex(1);
  line->setZGrade(line_grade);
  auto lines = KVTx_LQVCLineRenderOpGroup::create();
  lines->setLineOpArray(ListOf(std::move(line)));
  ops->setLineGroup(std::move(lines));

  auto position = KVTx_LQVCAbsolutePointPosition::create();
  position->setPointData(WorldVertices({At(128, 128)}));
  auto point = KVTx_LQVCPointRenderOp::create();
  point->setPosition(std::move(position));
  point->setMultiZoomStyleIndex(2);
  point->setZGrade(point_grade);
  auto points = KVTx_LQVCPointRenderOpGroup::create();
  points->setPointOpArray(ListOf(std::move(point)));
  ops->setPointGroup(std::move(points));
  return ops;
}

bool ByZOrdering(const kvtcore::renderer::BaseEntity* a, const kvtcore::renderer::BaseEntity* b) {
  return kvtcore::vector::ZOrdering::Compare(
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(a)),
      reffed_ptr<kvtcore::renderer::BaseEntity>(const_cast<kvtcore::renderer::BaseEntity*>(b)));
}

std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> Bins() {
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::SortedRenderBin>(kPass, ByZOrdering));
  return bins;
}

reffed_ptr<kvtcore::vector::Camera> MakeCamera(reffed_ptr<kvtcore::renderer::RenderTarget> target) {
  const kvtcore::vector::CameraPosition position(Point2D(0, 0), kZoom, 0, 0, 0, 0,
                                                 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(std::move(target), position,
                                  std::vector<kvtcore::renderer::KVTPassID>{kPass}),
      kAdoptReference);
}

// The behaviour with the scene's operations, drawn by `renderer` into the camera's target.
reffed_ptr<kvtcore::vector::ClientVectorOpsBehavior>
AddScene(kvtcore::renderer::EntityRenderer& renderer,
         const std::shared_ptr<KVTEntityResources>& resources,
         const reffed_ptr<kvtcore::vector::Camera>& camera, int32_t line_grade,
         int32_t point_grade) {
  reffed_ptr<kvtcore::vector::ClientVectorOpsBehavior> behavior(
      new kvtcore::vector::ClientVectorOpsBehavior(nullptr, nullptr), kAdoptReference);
  behavior->SetStyleTable(Styles());
  behavior->set_renderer(&renderer, resources, camera);
  behavior->AddClientVectorOps(Ops(line_grade, point_grade), {},
                               kvtcore::vector::KVTDefaultClientVectorOpsPassConfiguration());
  renderer.AddBehavior(behavior);
  return behavior;
}

ScenePixels DrawGL(int32_t line_grade, int32_t point_grade) {
  kvt_vector_gl_scene_testing::GLOverlayScene scene;
  kvtcore::renderer::EntityRenderer renderer(nullptr, nullptr, false, Bins());
  auto camera = MakeCamera(scene.target);
  renderer.AddCamera(camera);
  scene.atlases->AddBehaviors(&renderer);
  auto behavior = AddScene(renderer, scene.resources, camera, line_grade, point_grade);
  REQUIRE(renderer.Draw(true, false));
  REQUIRE(renderer.Draw(true, false));
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  scene.target->SnapshotToMemory(bottom_up.data());
  renderer.RemoveBehavior(behavior);
  renderer.Draw(true, false);
  scene.atlases->RemoveBehaviors();
  return kvtcore::renderer::testing::FlipRows(bottom_up);
}

ScenePixels DrawMetal(int32_t line_grade, int32_t point_grade) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{
      std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle"};
  auto resources =
      kvt_vector_testing::MetalEntityResources(platform::metal::SystemDeviceKind::kExecuting);
  REQUIRE(resources != nullptr);
  const auto& shared = resources->sharedResources()->metalResources();
  auto command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(shared->commandQueue());
  auto target = kvt_vector_metal_frame_testing::MakeSceneTarget(shared, command_buffer);
  target->set_depth_test_enabled(false);
  target->set_culling_mode(kvtcore::renderer::RenderTarget::kCullingNone);
  kvtcore::renderer::EntityRenderer renderer(command_buffer, nullptr, true, Bins());
  auto camera = MakeCamera(target);
  renderer.AddCamera(camera);
  auto behavior = AddScene(renderer, resources, camera, line_grade, point_grade);
  // The first frame builds the entities and the line's stroke texture; the second draws them
  // with the texture on the GPU, as the view's upload behaviour would.
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  resources->sharedResources()->metalVectorResources()->strokeTextureCache()->UpdateOnGPUIfNeeded();
  REQUIRE(renderer.Draw(true, false));
  command_buffer->waitUntilCompleted();
  ScenePixels pixels = kvt_vector_metal_frame_testing::ReadSceneTarget(*target);
  renderer.RemoveBehavior(behavior);
  renderer.Draw(true, false);
  command_buffer->waitUntilCompleted();
  return pixels;
}

std::vector<int> Rgb(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
          static_cast<int>(argb & 0xFF)};
}

// The area has grade 0. At an equal grade a point draws over a line and a line over an area.
// Points have no GL entities, so every scene draws the same GL frame.
TEST_CASE("client areas, lines and points draw in pass 33 in z grade order on GL and Metal") {
  const std::vector<int> background{51, 102, 153};
  struct Pixel {
    const char* what;
    int x;
    int y;
    std::vector<int> gl;
    std::vector<int> metal;
  };
  struct Scene {
    const char* what;
    int32_t line_grade;
    int32_t point_grade;
    const char* metal_golden;
    // What the point's centre shows on Metal.
    uint32_t metal_centre;
  };
  const Scene scenes[] = {
      {"the point a grade above the line", 1, 2, "client_vector_ops_metal.png", kPointFill},
      {"the line a grade above the point", 2, 1, "client_vector_ops_line_over_point_metal.png",
       kLineColour},
      {"equal grades: a point draws over a line", 1, 1, "client_vector_ops_metal.png", kPointFill},
      {"the area's grade for all: a point over a line over the area", 0, 0,
       "client_vector_ops_metal.png", kPointFill},
  };
  for (const Scene& scene : scenes) {
    CAPTURE(scene.what);
    const ScenePixels gl = DrawGL(scene.line_grade, scene.point_grade);
    const ScenePixels metal = DrawMetal(scene.line_grade, scene.point_grade);
    kvtcore::renderer::testing::MatchGoldenFile(gl, kGoldenDir + "/client_vector_ops_gl.png");
    kvtcore::renderer::testing::MatchGoldenFile(metal, kGoldenDir + "/" + scene.metal_golden);

    const Pixel pixels[] = {
        {"outside everything", 128, 20, background, background},
        {"the area alone", 80, 80, Rgb(kAreaFill), Rgb(kAreaFill)},
        {"the line beyond the area", 30, 128, Rgb(kLineColour), Rgb(kLineColour)},
        {"the line over the area", 70, 128, Rgb(kLineColour), Rgb(kLineColour)},
        {"the point's centre on the line", 128, 128, Rgb(kLineColour), Rgb(scene.metal_centre)},
        {"the point beside the line", 128, 142, Rgb(kAreaFill), Rgb(kPointFill)},
    };
    for (const Pixel& c : pixels) {
      CAPTURE(c.what);
      const std::vector<int> g = kvt_vector_metal_frame_testing::Rgb(gl, c.x, c.y);
      const std::vector<int> m = kvt_vector_metal_frame_testing::Rgb(metal, c.x, c.y);
      INFO("GL " << g[0] << ", " << g[1] << ", " << g[2] << "; Metal " << m[0] << ", " << m[1]
                 << ", " << m[2]);
      for (int i = 0; i < 3; ++i) {
        CHECK(std::abs(g[i] - c.gl[i]) <= 3);
        CHECK(std::abs(m[i] - c.metal[i]) <= 3);
      }
    }
  }
}

}  // namespace client_vector_ops_frames_test
