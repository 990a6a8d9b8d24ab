// The GL building subsets: CPU lighting and colours against values computed apart from the kit
// (Vector/tiles/testdata/building_oracle.py), the layout of footprint and mesh geometry, server
// indices that name nothing, and the entities' passes, states and shaders.

#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/buildings/gl_building_group_subset.h"
#include "platform/gles/display.h"
#include "renderer/entity_state.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_array_object.h"

#include <doctest/doctest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace kvt_gl_building_group_subset_test {
using namespace kvtcore::vector;
using namespace kvt_building_testing;
using building_geometry::Vec3;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::EntityState;
using kvtcore::renderer::GLEntity;

const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

constexpr float kH = 0.70710677f;

template <typename T>
reffed_ptr<T> Adopt(T* p) {
  return reffed_ptr<T>(p, kAdoptReference);
}

// The subset's geometry written into plain memory of its counts' sizes.
struct Written {
  std::vector<BuildingVertex> fill, stroke;
  std::vector<uint16_t> fill_indices, stroke_indices;
};
Written Write(const GLBuildingGroupSubset& subset, bool indexed) {
  Written w;
  const Counts& c = subset.counts();
  // Garbage first, as in a freshly mapped buffer, so that unwritten elements show.
  w.fill.assign(c.vertex_count, BuildingVertex{{9, 9, 9}, {9, 9, 9, 9}});
  w.stroke.assign(c.stroke_vertex_count, BuildingVertex{{9, 9, 9}, {9, 9, 9, 9}});
  GLBuildingBufferViews views;
  views.fill_vertices = w.fill.data();
  views.stroke_vertices = w.stroke.empty() ? nullptr : w.stroke.data();
  if (indexed) {
    w.fill_indices.assign(c.roof_index_count + c.wall_index_count, 9);
    w.stroke_indices.assign(c.stroke_index_count, 9);
    views.fill_indices = w.fill_indices.data();
    views.stroke_indices = w.stroke_indices.empty() ? nullptr : w.stroke_indices.data();
  }
  subset.WriteVertexData(views);
  return w;
}

uint32_t ColorOf(const BuildingVertex& v) {
  return uint32_t{v.color[3]} << 24 | uint32_t{v.color[0]} << 16 | uint32_t{v.color[1]} << 8 |
         v.color[2];
}

bool Near(const BuildingVertex& v, float x, float y, float z) {
  return std::abs(v.position[0] - x) < 1e-4f && std::abs(v.position[1] - y) < 1e-4f &&
         std::abs(v.position[2] - z) < 1e-4f;
}

bool Zero(const BuildingVertex& v) {
  return Near(v, 0, 0, 0) && ColorOf(v) == 0;
}

template <typename Subset, typename... Extra>
reffed_ptr<Subset>
SubsetOf(const std::vector<StyleFixture>& styles,
         const std::vector<std::shared_ptr<platform::foundation::Object>>& features,
         Extra... extra) {
  auto subset = Adopt(
      new Subset(Tile(), nullptr, std::make_shared<BuildingStyleTable>(styles), false, extra...));
  for (const auto& feature : features) {
    const Counts counts = Counts::GetCountsForBuilding(*feature);
    REQUIRE(subset->CanAddBuildingWithCounts(*feature, counts));
    subset->AddBuilding(feature, counts);
  }
  return subset;
}

TEST_CASE("faces are lit by the two lights and colours are capped and darkened as computed apart") {
  const struct {
    uint32_t color;
    Vec3 normal;
    uint32_t lit;
  } lighting[] = {
      {0xA0C08040, {0, 0, 1}, 0xA0C48341},     // roof: brightness 1.024
      {0xA0FF8000, {0, 0, 1}, 0xA0FF8300},     // a channel of 255 stays 255
      {0xA0C08040, {kH, -kH, 0}, 0xA0BA7C3E},  // facing the side light: 0.97
      {0xA0C08040, {-kH, kH, 0}, 0xA0BA7C3E},  // its back: 0.97 as well
      {0xA0C08040, {kH, kH, 0}, 0xA086592C},   // across it: 0.7
      {0xA0C08040, {1, 0, 0}, 0xA0AB7239},     // 0.7 + 0.27 x 0.7071
      {0xA0C08040, {0, 0, 0}, 0xA086592C},     // a degenerate face gets the ambient 0.7
  };
  for (const auto& c : lighting) {
    CAPTURE(c.normal.x);
    CAPTURE(c.normal.y);
    CHECK(GLBuildingGroupSubset::GenerateFaceColorLighting(c.color, c.normal) == c.lit);
  }
  CHECK(GLBuildingGroupSubset::FixFillColorAlpha(0xFFC08040) == 0xA0C08040);
  CHECK(GLBuildingGroupSubset::FixFillColorAlpha(0x64C08040) == 0x64C08040);
  CHECK(GLBuildingGroupSubset::GenerateStrokeColor(0xA0C08040) == 0xA0A87038);
  CHECK(GLBuildingGroupSubset::GenerateStrokeColor(0xA0FFFFFF) == 0xA0DFDFDF);
  CHECK(GLBuildingGroupSubset::GenerateStrokeColor(0x80070809) == 0x80060707);
}

TEST_CASE("walls lit four at a time get the bytes of lighting each wall's normal alone") {
  // Directions around the circle at many lengths (tile-unit differences as footprints give
  // them), the axes and diagonals exactly, a zero-length wall, and colours with extreme
  // channels; counts that leave a partial run of four.
  std::vector<float> dx, dy;
  for (int step = 0; step < 720; ++step) {
    const double angle = step * 3.14159265358979 / 360;
    for (double length : {3e-7, 1e-4, 0.0061, 0.37, 1.0}) {
      dx.push_back(static_cast<float>(length * std::cos(angle)));
      dy.push_back(static_cast<float>(length * std::sin(angle)));
    }
  }
  for (const auto& [x, y] : std::vector<std::pair<float, float>>{
           {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {kH, -kH}, {-kH, kH}, {kH, kH}, {0, 0}, {3, 4}}) {
    dx.push_back(x);
    dy.push_back(y);
  }
  for (const uint32_t color : {0xA0C08040u, 0xFFFFFFFFu, 0x00000000u, 0x64010203u, 0x80FE7F01u}) {
    for (const size_t count : {dx.size(), size_t{3}, size_t{1}}) {
      std::vector<uint32_t> colors(count, 0xDEADBEEF);
      GLBuildingGroupSubset::LightWalls(color, dx.data(), dy.data(), count, colors.data());
      for (size_t i = 0; i < count; ++i) {
        const Vec3 normal = building_geometry::WallNormal({dx[i], dy[i], 0}, {0, 0, 0});
        CAPTURE(dx[i]);
        CAPTURE(dy[i]);
        CAPTURE(color);
        REQUIRE(colors[i] == GLBuildingGroupSubset::GenerateFaceColorLighting(color, normal));
      }
    }
  }
}

TEST_CASE(
    "a footprint writes its lit roof, four vertices and two triangles per wall and its outline") {
  const auto tile = Tile();
  // A triangle with walls facing south (-y), north-east and west.
  auto building = Footprint(*tile, {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}}, {0, 1, 2},
                            {1, 0, 2, 1, 0, 2}, 0.0, 0.125);
  SUBCASE("one fill colour: roof lit, alpha 255 drawn at 160") {
    auto subset = SubsetOf<GLExtrudedBuildingGroupSubset>({{{0xFFC08040}}}, {building});
    const Written w = Write(*subset, true);
    REQUIRE(w.fill.size() == 3 + 12);
    for (int i = 0; i < 3; ++i) CHECK(ColorOf(w.fill[i]) == 0xA0C48341);
    CHECK(Near(w.fill[1], 0.75f, 0.25f, 0.125f));
    CHECK(w.fill_indices == std::vector<uint16_t>{0,  1,  2,                 // roof
                                                  3,  4,  6,  3,  6,  5,     // wall 1 -> 0
                                                  7,  8,  10, 7,  10, 9,     // wall 2 -> 1
                                                  11, 12, 14, 11, 14, 13});  // wall 0 -> 2
    // Wall 1 -> 0 runs from (0.75, 0.25) back to (0.25, 0.25): d = (1, 0), normal (0, -1, 0).
    CHECK(Near(w.fill[3], 0.75f, 0.25f, 0));
    CHECK(Near(w.fill[4], 0.75f, 0.25f, 0.125f));
    CHECK(Near(w.fill[5], 0.25f, 0.25f, 0));
    CHECK(Near(w.fill[6], 0.25f, 0.25f, 0.125f));
    CHECK(ColorOf(w.fill[3]) == 0xA0AB7239);
    // Wall 2 -> 1 faces (0.7071, 0.7071): across the side light.
    CHECK(ColorOf(w.fill[7]) == 0xA086592C);
    // The outline at roof height in the stroke colour.
    REQUIRE(w.stroke.size() == 3);
    CHECK(ColorOf(w.stroke[0]) == 0xA0A87038);
    CHECK(Near(w.stroke[2], 0.25f, 0.75f, 0.125f));
    CHECK(w.stroke_indices == std::vector<uint16_t>{1, 0, 2, 1, 0, 2});
  }
  SUBCASE("two fill colours: the roof takes the second, unlit, alpha 100 kept") {
    auto subset = SubsetOf<GLExtrudedBuildingGroupSubset>({{{0xFFC08040, 0x64102030}}}, {building});
    const Written w = Write(*subset, true);
    CHECK(ColorOf(w.fill[0]) == 0x64102030);
    CHECK(ColorOf(w.fill[3]) == 0xA0AB7239);
  }
}

TEST_CASE("each wall of a run of footprints is lit as its own normal alone, whatever its run") {
  const auto tile = Tile();
  // Footprints of 3, 6 (two runs of walls), 0 and 5 walls, one with a wall that names a vertex
  // the roof lacks, and two styles: each wall's colour must come from its own building's
  // direction and style, however the walls are grouped for lighting.
  std::vector<std::pair<double, double>> hexagon;
  for (int i = 0; i < 6; ++i) {
    hexagon.push_back({0.5 + 0.1 * std::cos(1.1 * i), 0.5 + 0.1 * std::sin(1.1 * i)});
  }
  const std::vector<std::shared_ptr<platform::foundation::Object>> features = {
      Footprint(*tile, {{0.1, 0.1}, {0.3, 0.12}, {0.15, 0.3}}, {0, 1, 2}, {1, 0, 2, 1, 0, 2}, 0,
                0.1),
      Footprint(*tile, hexagon, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5},
                {1, 0, 2, 1, 3, 2, 4, 3, 5, 4, 0, 5}, 0, 0.2, 1),
      Footprint(*tile, {{0.6, 0.6}, {0.7, 0.6}, {0.7, 0.7}}, {0, 1, 2}, {}, 0, 0.1),
      Footprint(*tile, {{0.2, 0.6}, {0.4, 0.65}, {0.35, 0.8}, {0.22, 0.75}}, {0, 1, 2, 0, 2, 3},
                {1, 0, 2, 1, 9, 2, 3, 2, 0, 3}, 0, 0.3),
  };
  const std::vector<StyleFixture> styles = {{{0xFFC08040}}, {{0x90FF8010}}};
  auto subset = SubsetOf<GLExtrudedBuildingGroupSubset>(styles, features);
  const Written w = Write(*subset, true);
  struct Building {
    size_t roof_vertices, walls;
    uint32_t color;
  };
  const Building buildings[] = {
      {3, 3, 0xFFC08040}, {6, 6, 0x90FF8010}, {3, 0, 0xFFC08040}, {4, 5, 0xFFC08040}};
  size_t q = 0, checked = 0;
  for (const Building& b : buildings) {
    q += b.roof_vertices;
    for (size_t wall = 0; wall < b.walls; ++wall, q += 4) {
      if (Zero(w.fill[q])) continue;  // the wall that names a missing vertex
      const float dx = w.fill[q].position[0] - w.fill[q + 2].position[0];
      const float dy = w.fill[q].position[1] - w.fill[q + 2].position[1];
      const float inverse = 1.0f / std::sqrt(dx * dx + dy * dy);
      const uint32_t expected = GLBuildingGroupSubset::GenerateFaceColorLighting(
          GLBuildingGroupSubset::FixFillColorAlpha(b.color), {dy * inverse, -(dx * inverse), 0});
      for (size_t k = 0; k < 4; ++k) CHECK(ColorOf(w.fill[q + k]) == expected);
      ++checked;
    }
  }
  CHECK(q == w.fill.size());
  CHECK(checked == 3 + 6 + 4);
}

TEST_CASE("the roofs of a subset come before all its walls, each footprint at its own vertices") {
  const auto tile = Tile();
  auto first = Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01);
  auto unstyled = Box(*tile, 0.3, 0.3, 0.4, 0.4, 0.01, /*style=*/7);
  auto second = Box(*tile, 0.5, 0.5, 0.6, 0.6, 0.02);
  auto subset =
      SubsetOf<GLExtrudedBuildingGroupSubset>({{{0x80FFFFFF}}}, {first, unstyled, second});
  const Written w = Write(*subset, true);
  // Roof indices: 6 + 6 + 6, then walls 24 + 24 + 24 of which the unstyled box wrote none.
  REQUIRE(w.fill_indices.size() == 18 + 72);
  CHECK(std::vector<uint16_t>(w.fill_indices.begin() + 6, w.fill_indices.begin() + 12) ==
        std::vector<uint16_t>{20, 21, 22, 20, 22, 23});
  CHECK(w.fill_indices[18] == 4);        // first wall of the first box after its 4 roof vertices
  CHECK(w.fill_indices[18 + 24] == 24);  // first wall of the second box
  CHECK(Near(w.fill[20], 0.5f, 0.5f, 0.02f));
  // The unstyled box's share of the buffers, at their end, stays zero.
  for (size_t i = 40; i < w.fill.size(); ++i) CHECK(Zero(w.fill[i]));
  for (size_t i = 12; i < 18; ++i) CHECK(w.fill_indices[i] == 0);
  for (size_t i = 18 + 48; i < w.fill_indices.size(); ++i) CHECK(w.fill_indices[i] == 0);
}

TEST_CASE("every footprint takes its own style's colours, however many styles a tile has") {
  // More distinct styles than are looked up once and remembered, met in an order that comes
  // back to earlier ones; two fill colours, so that the roof shows the style's second unlit.
  constexpr int kStyles = 40;
  std::vector<StyleFixture> styles;
  for (int i = 0; i < kStyles; ++i) {
    styles.push_back({{0x64000000u + static_cast<uint32_t>(i), 0x64100000u + static_cast<uint32_t>(i)}});
  }
  const auto tile = Tile();
  std::vector<std::shared_ptr<platform::foundation::Object>> boxes;
  std::vector<int> style_of;
  for (int k = 0; k < 90; ++k) {
    style_of.push_back((k * 7) % kStyles);
    const double u = 0.01 * (k % 9) + 0.1, v = 0.01 * (k / 9) + 0.1;
    boxes.push_back(Box(*tile, u, v, u + 0.005, v + 0.005, 0.01, style_of.back()));
  }
  // The subset looks the styles up itself, or is given them as a group gives them: resolved
  // through one cache, which must keep every style it handed out alive.
  for (const bool given : {false, true}) {
    CAPTURE(given);
    const auto table = std::make_shared<BuildingStyleTable>(styles);
    building_geometry::DrawableStyleCache cache(table.get(), tile.get(), false);
    auto subset = Adopt(new GLExtrudedBuildingGroupSubset(tile, nullptr, table, false));
    for (const auto& box : boxes) {
      const Counts counts = Counts::GetCountsForBuilding(*box);
      if (given) {
        const auto* feature = building_geometry::ModelFeatureOf(*box);
        subset->AddBuildingWithStyle(box, counts, cache.Find(*feature).get());
      } else {
        subset->AddBuilding(box, counts);
      }
    }
    const Written w = Write(*subset, true);
    // Each box: its four roof vertices, then four per wall.
    REQUIRE(w.fill.size() == boxes.size() * 20);
    for (size_t k = 0; k < boxes.size(); ++k) {
      CAPTURE(k);
      CHECK(ColorOf(w.fill[20 * k]) == 0x64100000u + static_cast<uint32_t>(style_of[k]));
    }
  }
}

TEST_CASE("footprints in a row with equal but separate style objects share their colours") {
  // Runs of one style (recognised on the feature's slot, without a copy of its style), a box
  // restyled inside a run, and returns to a style seen before.
  const std::vector<StyleFixture> styles = {
      {{0x64000001u, 0x64100001u}}, {{0x64000002u, 0x64100002u}}, {{0x64000003u, 0x64100003u}}};
  struct Case {
    int32_t created;
    int32_t drawn;  // after restyling
  };
  const Case cases[] = {{0, 0}, {0, 0}, {1, 1}, {1, 2}, {1, 1}, {0, 0}, {2, 2}, {2, 2}, {0, 0}};
  const auto tile = Tile();
  std::vector<std::shared_ptr<KVTBuilding>> boxes;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const double u = 0.02 * static_cast<double>(k) + 0.1;
    boxes.push_back(Box(*tile, u, 0.1, u + 0.01, 0.11, 0.01, cases[k].created));
    if (cases[k].drawn != cases[k].created) boxes.back()->setStyle(Style(cases[k].drawn));
  }
  for (const bool given : {false, true}) {
    CAPTURE(given);
    const auto table = std::make_shared<BuildingStyleTable>(styles);
    building_geometry::DrawableStyleCache cache(table.get(), tile.get(), false);
    auto subset = Adopt(new GLExtrudedBuildingGroupSubset(tile, nullptr, table, false));
    for (const auto& box : boxes) {
      const Counts counts = Counts::GetCountsForBuilding(*box);
      if (given) {
        subset->AddBuildingWithStyle(box, counts, cache.Find(*box).get());
      } else {
        subset->AddBuilding(box, counts);
      }
    }
    const Written w = Write(*subset, true);
    REQUIRE(w.fill.size() == boxes.size() * 20);
    for (size_t k = 0; k < boxes.size(); ++k) {
      CAPTURE(k);
      CHECK(ColorOf(w.fill[20 * k]) == 0x64100001u + static_cast<uint32_t>(cases[k].drawn));
    }
  }
}

TEST_CASE("a mesh strip of five indices gives three triangles, the middle one in strip order") {
  const auto tile = Tile();
  MeshFixture fixture;
  // Laid out so that the emitted triangles turn counter-clockwise seen from above.
  fixture.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}, {0.2, 0.2, 0}, {0.3, 0.1, 0}};
  fixture.strips = {{0, 1, 2, 3, 4}};
  auto mesh = Mesh(*tile, fixture);
  auto subset = SubsetOf<GL3DBuildingGroupSubset>({{{0xA0C08040}}}, {mesh}, false);
  REQUIRE(subset->counts().vertex_count == 9);
  const Written w = Write(*subset, false);
  const float x[] = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f}, y[] = {0.1f, 0.2f, 0.1f, 0.2f, 0.1f};
  const int emitted[9] = {2, 1, 0, /**/ 1, 2, 3, /**/ 4, 3, 2};
  for (int i = 0; i < 9; ++i) {
    CAPTURE(i);
    CHECK(Near(w.fill[i], x[emitted[i]], y[emitted[i]], 0));
  }
  // Every emitted triangle of a flat strip faces up: the roof's lighting.
  for (const auto& v : w.fill) CHECK(ColorOf(v) == 0xA0C48341);
  // No edges: fill only.
  CHECK(subset->counts().stroke_vertex_count == 0);
}

TEST_CASE("server indices that name nothing are skipped and leave zeros where they would be") {
  const auto tile = Tile();
  // Roof: one good triangle, one naming vertex 9, a dangling index; walls: one good, one
  // naming vertex 40.
  auto building = Footprint(*tile, {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}},
                            {0, 1, 2, 0, 9, 1, 2}, {0, 1, 40, 2}, 0.0, 0.125);
  auto extruded = SubsetOf<GLExtrudedBuildingGroupSubset>({{{0xA0C08040}}}, {building});
  const Written w = Write(*extruded, true);
  CHECK(w.fill_indices == std::vector<uint16_t>{0, 1, 2, 0, 0, 0, 0,  // roof
                                                3, 4, 6, 3, 6, 5,     // wall 0 -> 1
                                                0, 0, 0, 0, 0, 0});   // wall 40 -> 2
  for (size_t i = 7; i < 11; ++i) CHECK(Zero(w.fill[i]));
  CHECK(w.stroke_indices == std::vector<uint16_t>{0, 1, 0, 0});

  MeshFixture fixture;
  fixture.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}};
  fixture.strips = {{0, 1, 2, 7}, {2, 1, 0}};
  fixture.edges = {0, 1, -1, 2, 1, 2};
  fixture.normals = {{0, 255}, {64, 128}};
  // The first triangle's normal entry names nothing, the second triangle (bad) consumes its
  // entry, the third uses normal 1.
  fixture.normal_indices = {5, 0, 1};
  auto mesh = Mesh(*tile, fixture);
  auto meshes = SubsetOf<GL3DBuildingGroupSubset>({{{0xA0C08040}}}, {mesh}, false);
  const Written m = Write(*meshes, false);
  REQUIRE(m.fill.size() == 9);
  CHECK(ColorOf(m.fill[0]) == 0xA0C48341);  // face normal (upwards) stands in
  for (int i = 3; i < 6; ++i) CHECK(Zero(m.fill[i]));
  // Normal 1: azimuth 64, elevation 128 -> about (1, 0, 0.006): the (1, 0, 0) wall's colour.
  CHECK(ColorOf(m.fill[6]) == 0xA0AB7239);
  REQUIRE(m.stroke.size() == 6);
  CHECK(Near(m.stroke[1], 0.1f, 0.2f, 0));
  CHECK(Zero(m.stroke[2]));
  CHECK(Zero(m.stroke[3]));
  CHECK(ColorOf(m.stroke[5]) == 0xA0A87038);
}

EntityState* StateOf(const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::BaseEntity>& entity,
                     int slot, int pass) {
  return static_cast<GLEntity*>(entity.get())->State(slot, pass).get();
}

TEST_CASE("GL subsets draw a depth pre-pass and a blended colour pass, strokes only with indices") {
  kvtcore::renderer::GLTestContext context;
  auto resources = GLBuildingResources(context);
  const auto tile = Tile();
  auto table = std::make_shared<BuildingStyleTable>(std::vector<StyleFixture>{{{0xA0C08040}}});
  auto shared = resources->sharedResources();
  auto view = resources->resources();

  auto extruded = Adopt(new GLExtrudedBuildingGroupSubset(tile, resources, table, false));
  auto box = Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01);
  extruded->AddBuilding(box, Counts::GetCountsForBuilding(*box));
  extruded->DoneAddingBuildings();
  const auto& fill = extruded->fill_entity();
  REQUIRE(fill != nullptr);
  CHECK(StateOf(fill, EntityState::kColorMaskState, 14) ==
        static_cast<EntityState*>(shared->colorMaskOffState().get()));
  CHECK(StateOf(fill, EntityState::kDepthState, 14) ==
        static_cast<EntityState*>(shared->lessDepthBufferState().get()));
  CHECK(StateOf(fill, EntityState::kBlendState, 14) == nullptr);
  CHECK(StateOf(fill, EntityState::kBlendState, 15) ==
        static_cast<EntityState*>(shared->basicBlend().get()));
  CHECK(StateOf(fill, EntityState::kDepthState, 15) ==
        static_cast<EntityState*>(shared->lEqualDepthBufferState().get()));
  // Tile (3, 4): parity 2.
  CHECK(StateOf(fill, EntityState::kPolygonState, 15) ==
        static_cast<EntityState*>(shared->offsetPolygonStates()[2].get()));
  CHECK(StateOf(fill, EntityState::kShaderState, 15) == view->basic3DShader().get());
  auto* fill_data = static_cast<kvtcore::renderer::VertexArrayObject*>(
      static_cast<GLEntity*>(fill.get())->GetVertexData(15).get());
  CHECK(fill_data->primitive_mode() == 4u);
  CHECK(fill_data->rendered_element_count() == 6 + 24);
  REQUIRE(extruded->stroke_entity() != nullptr);
  CHECK(StateOf(extruded->stroke_entity(), EntityState::kLineState, 15) ==
        static_cast<EntityState*>(shared->basicLineState().get()));
  CHECK(static_cast<GLEntity*>(extruded->stroke_entity().get())->GetPasses() ==
        std::vector<kvtcore::renderer::KVTPassID>{15});

  SUBCASE("fading and indoor choose the shader of both passes") {
    auto indoor = Adopt(new GLExtrudedBuildingGroupSubset(tile, resources, table, true));
    indoor->AddBuilding(box, Counts::GetCountsForBuilding(*box));
    indoor->DoneAddingBuildings();
    const struct {
      GLBuildingGroupSubset* subset;
      bool fading;
      EntityState* shader;
    } cases[] = {
        {extruded.get(), true, view->buildingsFadingShader().get()},
        {extruded.get(), false, view->basic3DShader().get()},
        {indoor.get(), false, view->buildingsAlphaShader().get()},
        {indoor.get(), true, view->buildingsFadingAlphaShader().get()},
    };
    for (const auto& c : cases) {
      c.subset->SetUseFadingShaders(c.fading);
      for (int pass : {14, 15}) CHECK(StateOf(c.subset->fill_entity(), 4, pass) == c.shader);
      CHECK(StateOf(c.subset->stroke_entity(), 4, 15) == c.shader);
    }
  }
  SUBCASE("footprints without edges and meshes get no stroke entity") {
    auto flat = Adopt(new GLExtrudedBuildingGroupSubset(tile, resources, table, false));
    auto roof_only = Footprint(*tile, {{0.1, 0.1}, {0.2, 0.1}, {0.1, 0.2}}, {0, 1, 2}, {}, 0, 0.1);
    flat->AddBuilding(roof_only, Counts::GetCountsForBuilding(*roof_only));
    flat->DoneAddingBuildings();
    CHECK(flat->fill_entity() != nullptr);
    CHECK(flat->stroke_index_buffer() == nullptr);
    CHECK(flat->stroke_entity() == nullptr);

    MeshFixture fixture;
    fixture.vertices = {{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}};
    fixture.strips = {{0, 1, 2}};
    fixture.edges = {0, 1};
    auto mesh = Mesh(*tile, fixture);
    auto meshes = Adopt(new GL3DBuildingGroupSubset(tile, resources, table, false, false));
    meshes->AddBuilding(mesh, Counts::GetCountsForBuilding(*mesh));
    meshes->DoneAddingBuildings();
    CHECK(meshes->fill_entity() != nullptr);
    CHECK(meshes->stroke_vertex_buffer() != nullptr);
    CHECK(meshes->stroke_entity() == nullptr);
  }
}

TEST_CASE("roof points converted two at a time keep the floats of converting each alone") {
  // Far outside their tile, differences of two 32-bit coordinates pass 2^31 and need more than
  // a float's 24 bits, so a path that rounded twice or wrapped would show here.
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const std::vector<kvtcore::model::Point2D> points = {{0, 0},
                                                       {kMin, kMax},
                                                       {kMax, kMin},
                                                       {16777217, -16777217},
                                                       {kMax - 1, 3},
                                                       {-1, 1},
                                                       {kMin + 1, kMax - 2},
                                                       {1 << 30, -(1 << 30)},
                                                       {123456789, 7},
                                                       {-987654321, 33554435},
                                                       {kMax, kMax},
                                                       {kMin, kMin}};
  const std::shared_ptr<const KVTTileCoords> tiles[] = {
      KVTTileCoords::initWithZoom(0, 0, 0), Tile(), KVTTileCoords::initWithZoom(22, 4000001, 17),
      nullptr};
  for (const auto& tile : tiles) {
    CAPTURE(tile != nullptr ? tile->zoom() : -1);
    const building_geometry::TileUnits units(tile.get());
    std::vector<float> xy(2 * points.size(), -1);
    units.PlanarPoints(points.data(), points.size(), xy.data());
    for (size_t i = 0; i < points.size(); ++i) {
      CAPTURE(i);
      const Vec3 alone = units.Point(points[i], 0);
      CHECK(std::bit_cast<uint32_t>(xy[2 * i]) == std::bit_cast<uint32_t>(alone.x));
      CHECK(std::bit_cast<uint32_t>(xy[2 * i + 1]) == std::bit_cast<uint32_t>(alone.y));
    }
  }
}

}  // namespace kvt_gl_building_group_subset_test
