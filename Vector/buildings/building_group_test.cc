// The building group: counts and the 16-bit split, skipped features, fog against the camera's
// building frusta, and growing (the GL animation on the renderer's virtual clock, Metal at once).

#include "Vector/buildings/Metal/metal_building_group_subset.h"
#include "Vector/buildings/Metal/metal_building_uniform_state.h"
#include "Vector/buildings/building_group.h"
#include "Vector/buildings/building_group_subset.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/tiles/KVTArea.h"
#include "platform/gles/display.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/restart_index_test_util.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace kvt_building_group_test {
using namespace kvtcore::vector;
using namespace kvt_building_testing;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityRenderer;
using platform::metal::SystemDeviceKind;
using Features = std::vector<BuildingGroup::Feature>;

// Runs during static initialisation, before a test case can create a GL context; the value is only
// there to make the call happen.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// The default table has one fixture, so style 0 resolves and a feature with another style number
// gets none.
reffed_ptr<BuildingGroup> Group(const Features& features,
                                const std::shared_ptr<KVTEntityResources>& resources,
                                const std::vector<StyleFixture>& styles = {{{0x80C08040}}},
                                bool fog = false) {
  return reffed_ptr<BuildingGroup>(new BuildingGroup(Tile(), features,
                                                     std::make_shared<BuildingStyleTable>(styles),
                                                     resources, false, false, fog),
                                   kAdoptReference);
}

// A footprint of three roof vertices with `roof_indices` indices (whole triangles and then what
// is left over) and `walls` walls.
std::shared_ptr<KVTBuilding> Sized(size_t roof_indices, size_t walls) {
  // The indices cycle over the same three roof points, so the vertex count stays at 3 plus 4 per
  // wall while the index count reaches the limit. Sized(65529, 1) has 7 vertices and 65,529 + 6 =
  // 65,535 fill indices.
  std::vector<int32_t> indices(roof_indices);
  for (size_t i = 0; i < roof_indices; ++i) indices[i] = static_cast<int32_t>(i % 3);
  std::vector<uint16_t> edges;
  for (size_t w = 0; w < walls; ++w) edges.insert(edges.end(), {1, 0});
  return Footprint(*Tile(), {{0.1, 0.1}, {0.2, 0.1}, {0.1, 0.2}}, indices, edges, 0, 0.01);
}

TEST_CASE("counts size footprints and meshes, and a sum is never a mesh") {
  const auto tile = Tile();
  // Four roof corners and four walls of 4 vertices make 20; the two roof triangles take 6 indices
  // and the walls 4 * 6 = 24. The outline uses the 4 corners as vertices and 8 index entries, two
  // per edge.
  const Counts box = Counts::GetCountsForBuilding(*Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01));
  CHECK_FALSE(box.is_mesh);
  CHECK(box.vertex_count == 4 + 16);
  CHECK(box.roof_index_count == 6);
  CHECK(box.wall_index_count == 24);
  CHECK(box.stroke_vertex_count == 4);
  CHECK(box.stroke_index_count == 8);
  MeshFixture fixture;
  fixture.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  // The strip of four gives two triangles and the strip of two none, so flat shading needs 2 * 3 =
  // 6 vertices. The four edge entries are two edges, hence 4 stroke vertices.
  fixture.strips = {{0, 1, 2, 3}, {0, 1}};
  fixture.edges = {0, 1, 1, 2};
  const Counts flat = Counts::GetCountsForBuilding(*Mesh(*tile, fixture));
  fixture.smooth = true;
  const Counts smooth = Counts::GetCountsForBuilding(*Mesh(*tile, fixture));
  CHECK(flat.is_mesh);
  CHECK(flat.vertex_count == 6);
  CHECK(flat.wall_index_count == 0);
  CHECK(smooth.vertex_count == 4);
  CHECK(smooth.wall_index_count == 6);
  CHECK(smooth.stroke_vertex_count == 4);
  CHECK_FALSE((flat + smooth).is_mesh);
  CHECK((flat + smooth).vertex_count == 10);
  CHECK_FALSE(Counts{}.HasGeometry());
  CHECK(flat.HasGeometry());

  // The rows step across one limit at a time. Fill indices: 65,529 + 6 = 65,535 fits, one more
  // does not. Stroke indices: 65,535 fits, 65,536 does not. Vertices: 65,535 fits because the
  // highest index is then 65,534, which leaves the all-ones index unused; 65,536 would name it.
  const struct {
    uint64_t roof, wall, stroke_indices, vertices;
    bool fits;
  } limits[] = {
      {65529, 6, 2, 7, true},  {65530, 6, 2, 7, false}, {0, 0, 65535, 3, true},
      {0, 0, 65536, 3, false}, {3, 0, 0, 65535, true},  {3, 0, 0, 65536, false},
      {3, 0, 0, 65537, false},
  };
  for (const auto& c : limits) {
    Counts counts;
    counts.roof_index_count = c.roof;
    counts.wall_index_count = c.wall;
    counts.stroke_index_count = c.stroke_indices;
    counts.vertex_count = c.vertices;
    CHECK(counts.FitsIn16Bits() == c.fits);
  }
}

// Both back ends must split alike, so the same cases run on each. A small box has 6 + 24 = 30 fill
// indices: two share a subset, but not with `full`, which takes all 65,535 by itself.
void CheckSplits(const std::shared_ptr<KVTEntityResources>& resources) {
  auto full = Sized(65529, 1);      // 65,535 fill indices: fits alone
  auto one_more = Sized(65530, 1);  // 65,536: never drawn
  auto small = Box(*Tile(), 0.3, 0.3, 0.4, 0.4, 0.01);
  // An oversized building must leave no empty subset behind, neither at the start nor between two
  // others. The unstyled box asks for fixture 3, which Group's default table does not have.
  const struct {
    const char* what;
    Features features;
    std::vector<uint64_t> buildings_per_subset;
  } cases[] = {
      {"a full subset, then one that does not fit", {full, small}, {1, 1}},
      {"runs split at the building that does not fit", {small, small, full}, {2, 1}},
      {"an oversized building is skipped, the next still drawn", {full, one_more, small}, {1, 1}},
      {"an oversized first building opens nothing", {one_more, small}, {1}},
      {"unstyled features are skipped", {small, Box(*Tile(), 0.5, 0.5, 0.6, 0.6, 0.1, 3)}, {1}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    auto group = Group(c.features, resources);
    std::vector<uint64_t> found;
    for (const auto& subset : group->subsets()) {
      found.push_back(subset->NumBuildings());
      // The fill entity is empty until DoneAddingBuildings, so this also checks that the group
      // finished each subset, the last one included.
      CHECK(subset->fill_entity() != nullptr);
    }
    CHECK(found == c.buildings_per_subset);
  }
}

TEST_CASE("subsets split where 16-bit indices end, on GL and Metal") {
  SUBCASE("GL") {
    kvtcore::renderer::GLTestContext context;
    CheckSplits(GLBuildingResources(context));
  }
  SUBCASE("Metal") {
    auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
    REQUIRE(resources != nullptr);
    CheckSplits(resources);
  }
}

TEST_CASE("Metal opens a new subset where footprints and meshes meet; smooth meshes are skipped") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto tile = Tile();
  auto box = Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01);
  MeshFixture fixture;
  fixture.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}};
  fixture.strips = {{0, 1, 2}};
  auto flat = Mesh(*tile, fixture);
  fixture.smooth = true;
  auto smooth = Mesh(*tile, fixture);
  // The smooth mesh is passed over without ending the run, so the flat meshes on either side of it
  // share the second subset. The last box opens a third, because a footprint cannot join a run of
  // meshes.
  auto group = Group({box, box, flat, smooth, flat, box}, resources);
  std::vector<uint64_t> found;
  for (const auto& subset : group->subsets()) found.push_back(subset->NumBuildings());
  CHECK(found == std::vector<uint64_t>{2, 2, 1});
  // A feature that is neither leaves the group empty.
  kvtcore::model::IndexedTriangleList2D no_triangles({}, {});
  std::vector<uint16_t> no_edges;
  auto area = KVTArea::initWithRenderOpInfo(nullptr, kKVTFeatureIDInvalid, nullptr, no_triangles,
                                            no_edges, Style(0), 0, nullptr);
  // The box would be drawn if it came alone, so an empty result shows that the area ahead of it
  // rules out the whole group, unlike the smooth mesh above, which loses only itself.
  CHECK(Group({area, box}, resources)->subsets().empty());
}

TEST_CASE("Metal names no building vertex with the all-ones 16-bit index") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto tile = Tile();
  // A box (20 fill vertices) and a footprint of 65,512 roof points whose one triangle and one
  // wall end at its last points: together 65,536 vertices, the wall's last at index 65,535,
  // which ends a primitive on Metal: the wall and the roof's triangle would not be drawn.
  constexpr int kRoof = 65512;
  std::vector<std::pair<double, double>> roof;
  for (int i = 0; i < kRoof; ++i) {
    const double a = 2 * M_PI * i / kRoof;
    roof.emplace_back(0.5 + 0.1 * std::cos(a), 0.5 + 0.1 * std::sin(a));
  }
  // Only the fill vertex limit can separate these two: together they have 30 + 9 = 39 fill
  // indices, 10 stroke indices and 65,516 stroke vertices. The large one alone has 65,512 + 4 =
  // 65,516 fill vertices and fits.
  auto large =
      Footprint(*tile, roof, {0, kRoof - 2, kRoof - 1},
                {static_cast<uint16_t>(kRoof - 2), static_cast<uint16_t>(kRoof - 1)}, 0, 0.01);
  auto group = Group({Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01), large}, resources);
  std::vector<uint64_t> found;
  for (const auto& subset : group->subsets()) {
    found.push_back(subset->NumBuildings());
    for (const auto& [entity, pass] : {std::pair{subset->fill_entity(), kBuildingDepthPass},
                                       std::pair{subset->fill_entity(), kBuildingColorPass},
                                       std::pair{subset->stroke_entity(), kBuildingColorPass}}) {
      const auto* metal = dynamic_cast<const kvtcore::renderer::MetalEntity*>(entity.get());
      REQUIRE(metal != nullptr);
      CHECK(kvtcore::renderer::testing::RestartIndicesDrawn(*metal, pass) == 0);
    }
  }
  CHECK(found == std::vector<uint64_t>{1, 1});
}

// A camera over an 800 x 600 target looking at (u, v) of the tile at `zoom` and `tilt` degrees.
reffed_ptr<Camera> CameraAt(double u, double v, float zoom, double tilt_degrees) {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, 1, 1), kAdoptReference);
  // u and v may lie outside 0 to 1: At extends the tile's width linearly, so (-40, -40) looks at a
  // point forty tile widths below the tile's minimum corner on both axes.
  const CameraPosition position(At(*Tile(), u, v), zoom, tilt_degrees * 0.017453292519943295, 0, 0,
                                0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(new Camera(target, position), kAdoptReference);
}

TEST_CASE("building fog hides tiles outside the buildings frustum and fades between the frusta") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto identity = kvtcore::math::Matrix4f::Identity();
  // The second and third cameras differ only in where they look, so it is the tile's distance, not
  // tilt or zoom, that turns fading into hiding.
  const struct {
    const char* what;
    reffed_ptr<Camera> camera;
    bool visible, fading;
  } cases[] = {
      {"looking straight down", CameraAt(0.5, 0.5, 16, 0), true, false},
      {"tilted inside a tile larger than the view", CameraAt(0.5, 0.5, 19, 45), true, true},
      {"tilted far from the tile", CameraAt(-40, -40, 19, 45), false, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    // Each camera gets a new group, so that flags set by one case cannot carry over into the next.
    auto group = Group({Box(*Tile(), 0.1, 0.1, 0.2, 0.2, 0.01)}, resources, {{{0x80C08040}}}, true);
    REQUIRE(group->subsets().size() == 1);
    const auto& subset = group->subsets()[0];
    // The fog decision is made here, from the camera; the checks then follow it from the subset's
    // flags to both passes of the fill entity and to the fill uniform.
    group->SetTransform(identity, c.camera);
    CHECK(subset->visible() == c.visible);
    CHECK(subset->fill_entity()->IsVisible(14) == c.visible);
    CHECK(subset->fill_entity()->IsVisible(15) == c.visible);
    CHECK(subset->use_fading_shaders() == c.fading);
    auto* metal = static_cast<MetalBuildingGroupSubset*>(subset.get());
    CHECK(metal->fill_uniform()->use_fading_shaders() == c.fading);
  }
  SUBCASE("without fog the camera changes nothing") {
    auto group = Group({Box(*Tile(), 0.1, 0.1, 0.2, 0.2, 0.01)}, resources);
    // Hidden by hand first, so that a SetTransform which made the subset visible again would fail
    // the check below.
    group->subsets()[0]->SetVisible(false);
    group->SetTransform(identity, CameraAt(-40, -40, 19, 45));
    CHECK_FALSE(group->subsets()[0]->visible());
    CHECK_FALSE(group->subsets()[0]->use_fading_shaders());
  }
}

struct GLRenderer {
  // Declared before the renderer, which is given its address, so that the clock is destroyed after
  // it.
  kvtcore::renderer::testing::FakeTime time;
  std::unique_ptr<EntityRenderer> renderer;
  GLRenderer() {
    std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
    bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(
        std::vector<kvtcore::renderer::KVTPassID>{14, 15}));
    renderer = std::make_unique<EntityRenderer>(nullptr, &time, false, std::move(bins));
  }
  // The clock moves only here, so an animation sees exactly the times a test names and advances
  // when the frame is drawn.
  void FrameAt(double seconds) {
    time.now = seconds;
    renderer->Draw(true, false);
  }
};

TEST_CASE("GL buildings grow over 0.4 s, strokes shown only at full height") {
  kvtcore::renderer::GLTestContext context;
  auto resources = GLBuildingResources(context);
  GLRenderer gl;
  auto group = Group({Box(*Tile(), 0.1, 0.1, 0.2, 0.2, 0.01)}, resources);
  const auto& subset = group->subsets().at(0);
  REQUIRE(subset->stroke_entity() != nullptr);
  CHECK(group->grow_scale() == 0.0f);
  // With an identity transform the fill entity's matrix shows the grow scale alone, in its z
  // column, while x stays 1.
  group->SetTransform(kvtcore::math::Matrix4f::Identity(), nullptr);
  group->AddEntitiesToRenderer(gl.renderer.get(), nullptr, true);
  REQUIRE(group->animation_behavior() != nullptr);
  // The expected heights follow a curve that speeds up and then slows down. With t = seconds / 0.4
  // it is 2 * t * t up to the middle and 1 - 2 * (1 - t) * (1 - t) after it: 0.1 s gives t = 0.25
  // and 0.125; 0.39 s gives t = 0.975 and 0.99875.
  const struct {
    double seconds;
    float grow;
  } steps[] = {{0.0, 0.0f},   {0.1, 0.125f},    {0.2, 0.5f},
               {0.3, 0.875f}, {0.39, 0.99875f}, {0.4, 1.0f}};
  for (const auto& step : steps) {
    CAPTURE(step.seconds);
    gl.FrameAt(step.seconds);
    CHECK(group->grow_scale() == doctest::Approx(step.grow));
    CHECK(subset->fill_entity()->Transform().columns[2][2] == doctest::Approx(step.grow));
    CHECK(subset->fill_entity()->Transform().columns[0][0] == 1.0f);
    CHECK(subset->strokes_visible() == (step.grow == 1.0f));
    CHECK(subset->stroke_entity()->IsVisible(15) == (step.grow == 1.0f));
  }
  CHECK(group->animation_behavior() == nullptr);

  SUBCASE("a second add replaces the running animation") {
    group->RemoveEntitiesFromRenderer(gl.renderer.get(), nullptr);
    CHECK(group->grow_scale() == 0.0f);
    group->AddEntitiesToRenderer(gl.renderer.get(), nullptr, true);
    // The first frame after the add is time zero for the animation, whatever the clock reads, so
    // at 1.1 it is 0.1 s in and still running.
    gl.FrameAt(1.0);
    gl.FrameAt(1.1);
    const auto first = group->animation_behavior();
    REQUIRE(first != nullptr);
    group->AddEntitiesToRenderer(gl.renderer.get(), nullptr, true);
    CHECK(first->group() == nullptr);
    CHECK(group->animation_behavior() != first);
    gl.FrameAt(1.2);  // the new one starts here, the old one leaves
    // The old animation would be 0.2 s in by now and give 0.5; zero shows that it no longer sets
    // the height.
    CHECK(group->grow_scale() == 0.0f);
    gl.FrameAt(1.4);
    CHECK(group->grow_scale() == doctest::Approx(0.5f));
    gl.FrameAt(1.6);
    CHECK(group->grow_scale() == 1.0f);
    CHECK(group->animation_behavior() == nullptr);
  }
  SUBCASE("without animation the buildings stand at once") {
    // Removal sets the scale back to 0, so the 1 that follows comes from the new add and not from
    // the finished animation.
    group->RemoveEntitiesFromRenderer(gl.renderer.get(), nullptr);
    group->AddEntitiesToRenderer(gl.renderer.get(), nullptr, false);
    CHECK(group->grow_scale() == 1.0f);
    CHECK(group->animation_behavior() == nullptr);
  }
}

TEST_CASE("a detached animation removes itself at its next commit and completes with null") {
  GLRenderer gl;
  std::vector<BuildingGroup*> completed;
  // This behaviour is never given a group, which is the state `first` was left in by the second
  // add in the test above.
  reffed_ptr<BuildingGroupAnimationBehavior> behavior(
      new BuildingGroupAnimationBehavior([&](BuildingGroup* group) { completed.push_back(group); }),
      kAdoptReference);
  CHECK(behavior->StringValue() == "<BuildingGroupAnimationBehavior>");
  gl.renderer->AddBehavior(behavior);
  gl.FrameAt(0);
  CHECK(completed == std::vector<BuildingGroup*>{nullptr});
  // A second frame finds the behaviour gone: the completion callback does not run again.
  gl.FrameAt(0.1);
  CHECK(completed.size() == 1);
}

TEST_CASE("under Metal a group never animates: full height when added, flat when removed") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  kvtcore::renderer::testing::FakeTime time;
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> bins;
  bins.push_back(std::make_unique<kvtcore::renderer::OrderedRenderBin>(
      std::vector<kvtcore::renderer::KVTPassID>{14, 15}));
  EntityRenderer renderer(std::make_shared<kvtcore::renderer::testing::FakeCommandBuffer>(nullptr),
                          &time, false, std::move(bins));
  auto group = Group({Box(*Tile(), 0.1, 0.1, 0.2, 0.2, 0.01)}, resources);
  // Animation is asked for, yet the checks hold before a frame is drawn: height and strokes are
  // set within the add itself.
  group->AddEntitiesToRenderer(&renderer, nullptr, true);
  CHECK(group->animation_behavior() == nullptr);
  CHECK(group->grow_scale() == 1.0f);
  CHECK(group->subsets()[0]->strokes_visible());
  group->RemoveEntitiesFromRenderer(&renderer, nullptr);
  CHECK(group->grow_scale() == 0.0f);
}

}  // namespace kvt_building_group_test
