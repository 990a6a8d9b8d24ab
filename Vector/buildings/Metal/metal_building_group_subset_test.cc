// The Metal building subset on the recording device: vertex records (premultiplied colours,
// normals, light settings), what a subset accepts, skipped server indices, the entities'
// passes and states, the uniforms' grow, indoor alpha and fade, and which faces of tile
// footprints survive culling.

#include "Vector/buildings/Metal/metal_building_group_subset.h"
#include "Vector/buildings/Metal/metal_building_uniform_state.h"
#include "Vector/buildings/building_test_util.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "platform/metal/buffer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kvt_metal_building_group_subset_test {
using namespace kvtcore::vector;
using namespace kvt_building_testing;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::MetalEntity;
using kvtcore::renderer::MetalRenderState;
using platform::metal::SystemDeviceKind;

// One over the square root of two: each component of a unit vector at 45 degrees, used for the
// diagonal wall's normal and for a light direction.
constexpr float kH = 0.70710677f;

// A feature picks its style by its position in the styles list, so a fixture with style 1 gets the
// second entry. Resources may be null for cases that only ask what a subset accepts.
reffed_ptr<MetalBuildingGroupSubset> NewSubset(const std::shared_ptr<KVTEntityResources>& resources,
                                               const std::vector<StyleFixture>& styles,
                                               bool disable_grow = false, bool indoor = false) {
  return reffed_ptr<MetalBuildingGroupSubset>(
      new MetalBuildingGroupSubset(Tile(), resources, std::make_shared<BuildingStyleTable>(styles),
                                   disable_grow, indoor),
      kAdoptReference);
}

// Follows the order callers must keep: count, ask, then add. The REQUIRE ends the case at once if
// a feature is refused, so later checks never run on a half-filled subset.
void Add(MetalBuildingGroupSubset& subset,
         const std::shared_ptr<platform::foundation::Object>& feature) {
  const Counts counts = Counts::GetCountsForBuilding(*feature);
  REQUIRE(subset.CanAddBuildingWithCounts(*feature, counts));
  subset.AddBuilding(feature, counts);
}

// Copies only the elements added, not the whole capacity, so a comparison also verifies the count.
// A buffer that was never made reads as empty.
template <typename T>
std::vector<T> Contents(const kvtcore::renderer::MetalTypedBufferObject<T>* buffer) {
  if (buffer == nullptr) return {};
  const auto* first = static_cast<const T*>(buffer->buffer()->contents());
  return std::vector<T>(first, first + buffer->count());
}

// Widens to int so that a failed check prints numbers and not characters.
std::vector<int> Bytes(const uint8_t (&b)[4]) {
  return {b[0], b[1], b[2], b[3]};
}

TEST_CASE("Metal vertices carry premultiplied colours, normals and the style's light") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto tile = Tile();
  auto subset = NewSubset(resources, {{{0x80FF0000}, false, 0.25f, 0.5f, 0xA0C08040}});
  // A triangle whose walls face south, north-east and west.
  Add(*subset, Footprint(*tile, {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}}, {0, 1, 2},
                         {1, 0, 2, 1, 0, 2}, 0.0, 0.125));
  subset->DoneAddingBuildings();
  const auto fill = Contents(subset->fill_vertex_buffer().get());
  // Three roof corners, then four vertices for each of the three edges.
  REQUIRE(fill.size() == 3 + 12);
  // The second roof corner, (0.75, 0.25), raised to the top height of 0.125.
  const MetalBuildingVertex& roof = fill[1];
  CHECK(roof.position[0] == doctest::Approx(0.75f));
  CHECK(roof.position[2] == doctest::Approx(0.125f));
  CHECK(roof.position[3] == 0.0f);
  CHECK(roof.normal[2] == 1.0f);
  // Red is 255 × 128 / 255 + 0.5, truncated to 128. The light colour goes through the same
  // conversion: 192 × 160 / 255 + 0.5 is 120.97, which gives 120.
  CHECK(Bytes(roof.color) == std::vector<int>{128, 0, 0, 128});
  CHECK(Bytes(roof.light_color) == std::vector<int>{120, 80, 40, 160});
  CHECK(roof.diffuse == 0.25f);
  CHECK(roof.ambient == 0.5f);
  // Walls start at vertices 3, 7 and 11, in edge order. The second edge runs from (0.25, 0.75) to
  // (0.75, 0.25); its left side, the outside, faces (1, 1), which normalises to kH in both
  // components.
  const struct {
    size_t first;
    float nx, ny;
  } walls[] = {{3, 0, -1}, {7, kH, kH}, {11, -1, 0}};
  for (const auto& wall : walls) {
    CAPTURE(wall.first);
    for (size_t i = wall.first; i < wall.first + 4; ++i) {
      CHECK(fill[i].normal[0] == doctest::Approx(wall.nx));
      CHECK(fill[i].normal[1] == doctest::Approx(wall.ny));
      CHECK(fill[i].normal[2] == 0.0f);
    }
  }
  // Vertex 4 is the first wall's second one, which lies directly above its start at roof height.
  CHECK(fill[4].position[2] == doctest::Approx(0.125f));
  // The roof triangle comes first, then six indices per wall at bases 3, 7 and 11, each following
  // the offsets 0, 1, 3, 0, 3, 2.
  CHECK(
      Contents(subset->fill_index_buffer().get()) ==
      std::vector<uint16_t>{0, 1, 2, 3, 4, 6, 3, 6, 5, 7, 8, 10, 7, 10, 9, 11, 12, 14, 11, 14, 13});

  const auto stroke = Contents(subset->stroke_vertex_buffer().get());
  // Strokes reuse the three roof corners and add nothing for walls.
  REQUIRE(stroke.size() == 3);
  // Only the colour channels darken, 7 × 128 / 8 = 112, while alpha stays at 128.
  CHECK(Bytes(stroke[0].color) == std::vector<int>{112, 0, 0, 128});
  CHECK(stroke[0].diffuse == 0.0f);
  CHECK(stroke[0].ambient == 1.0f);
  // The edge list comes through unchanged because the first footprint starts at stroke vertex 0.
  CHECK(Contents(subset->stroke_index_buffer().get()) == std::vector<uint16_t>{1, 0, 2, 1, 0, 2});
}

// The opaque colour shows that alpha 255 leaves the channels alone, so 16, 32, 48 darken to 14,
// 28, 42. In the translucent ones the stroke starts from the rounded premultiplied bytes, as in 7
// × 120 / 8 = 105.
TEST_CASE("colours are premultiplied with rounding and strokes darkened, as computed apart") {
  const struct {
    uint32_t color;
    std::vector<int> premultiplied, stroke;
  } cases[] = {
      {0x80FF0000, {128, 0, 0, 128}, {112, 0, 0, 128}},
      {0xA0C08040, {120, 80, 40, 160}, {105, 70, 35, 160}},
      {0xFF102030, {16, 32, 48, 255}, {14, 28, 42, 255}},
  };
  for (const auto& c : cases) {
    const uint32_t p = MetalBuildingGroupSubset::PremultipliedBytes(c.color);
    const uint32_t s = MetalBuildingGroupSubset::StrokeBytes(p);
    // The packed values are viewed as bytes because the vertex records depend on memory order, not
    // on the integer's value.
    uint8_t pb[4], sb[4];
    std::memcpy(pb, &p, 4);
    std::memcpy(sb, &s, 4);
    CHECK(Bytes(pb) == c.premultiplied);
    CHECK(Bytes(sb) == c.stroke);
  }
}

// Runs without resources, since accepting features needs only their types and counts; the buffers
// are never built here.
TEST_CASE("a Metal subset holds footprints or flat meshes, never both, and no smooth mesh") {
  const auto tile = Tile();
  auto box = Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01);
  MeshFixture flat_mesh;
  flat_mesh.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}};
  flat_mesh.strips = {{0, 1, 2}};
  auto flat = Mesh(*tile, flat_mesh);
  // Differs from the flat mesh in the smooth flag alone, so a refusal can only come from that
  // flag.
  MeshFixture smooth_mesh = flat_mesh;
  smooth_mesh.smooth = true;
  auto smooth = Mesh(*tile, smooth_mesh);
  auto can_add = [](MetalBuildingGroupSubset& subset, const auto& feature) {
    return subset.CanAddBuildingWithCounts(*feature, Counts::GetCountsForBuilding(*feature));
  };
  auto with_box = NewSubset(nullptr, {{{0x80FF0000}}});
  Add(*with_box, box);
  CHECK(can_add(*with_box, box));
  CHECK_FALSE(can_add(*with_box, flat));
  auto with_mesh = NewSubset(nullptr, {{{0x80FF0000}}});
  Add(*with_mesh, flat);
  CHECK(can_add(*with_mesh, flat));
  CHECK_FALSE(can_add(*with_mesh, box));
  // Asks an empty subset, so that no feature added earlier can be the cause of the refusal.
  CHECK_FALSE(can_add(*NewSubset(nullptr, {}), smooth));
  // The questions asked above must not have added anything: only the one mesh passed to Add is
  // counted.
  CHECK(with_mesh->NumBuildings() == 1);
}

TEST_CASE("meshes whose style is all off add nothing and the draw covers what was added") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto tile = Tile();
  MeshFixture fixture;
  fixture.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}};
  fixture.strips = {{0, 1, 2}};
  fixture.edges = {0, 1};
  auto shown = Mesh(*tile, fixture);
  // Reuses the same geometry under the second style, the one that is switched off.
  fixture.style = 1;
  auto off = Mesh(*tile, fixture);
  auto subset = NewSubset(resources, {{{0x80FF0000}}, {{0x80FF0000}, true}});
  // The hidden mesh goes in first, so the visible one must still land at the start of the buffer.
  Add(*subset, off);
  Add(*subset, shown);
  subset->DoneAddingBuildings();
  // Space is reserved for both meshes, 3 + 3 vertices, because counting does not look at styles;
  // only the visible three are written.
  CHECK(subset->fill_vertex_buffer()->capacity() == 6);
  CHECK(subset->fill_vertex_buffer()->count() == 3);
  auto* fill = static_cast<MetalEntity*>(subset->fill_entity().get());
  // Both passes must stop at the count; a range of 6 would draw three records that were never
  // written.
  CHECK(fill->DrawRange(14) == kvtcore::renderer::Range{0, 3});
  CHECK(fill->DrawRange(15) == kvtcore::renderer::Range{0, 3});
  CHECK(fill->IndexBuffer(15) == nullptr);
  auto* stroke = static_cast<MetalEntity*>(subset->stroke_entity().get());
  REQUIRE(stroke != nullptr);
  // The visible mesh's single edge gives two line vertices.
  CHECK(stroke->DrawRange(15) == kvtcore::renderer::Range{0, 2});
  CHECK(stroke->PrimitiveType(15) == platform::metal::PrimitiveType::kLine);
}

TEST_CASE("Metal skips server indices that name nothing; draws cover only what was added") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  const auto tile = Tile();
  auto subset = NewSubset(resources, {{{0x80FF0000}}});
  // In the roof list 0, 1, 2 is valid, 0, 9, 1 names a missing corner, and the last 2 belongs to
  // no complete triple. In the edge list 1, 0 is valid and 40, 2 is not.
  Add(*subset, Footprint(*tile, {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}}, {0, 1, 2, 0, 9, 1, 2},
                         {1, 0, 40, 2}, 0.0, 0.125));
  subset->DoneAddingBuildings();
  // Three roof corners plus the four vertices of the one valid wall.
  CHECK(subset->fill_vertex_buffer()->count() == 3 + 4);
  CHECK(Contents(subset->fill_index_buffer().get()) ==
        std::vector<uint16_t>{0, 1, 2, 3, 4, 6, 3, 6, 5});
  CHECK(Contents(subset->stroke_index_buffer().get()) == std::vector<uint16_t>{1, 0});
  auto* fill = static_cast<MetalEntity*>(subset->fill_entity().get());
  // Nine indices, three for the roof and six for the wall, so nothing skipped leaves a gap in the
  // draw.
  CHECK(fill->DrawRange(15) == kvtcore::renderer::Range{0, 9});

  MeshFixture fixture;
  fixture.vertices = {{0.1, 0.1, 0}, {0.1, 0.2, 0}, {0.2, 0.1, 0}};
  // The strips make four triangles: two from the first, of which the second needs the missing
  // vertex 7, one from the next, and one spoiled by the negative index.
  fixture.strips = {{0, 1, 2, 7}, {2, 1, 0}, {-3, 0, 1}};
  // Only the pair 0, 1 is usable. The index 3 is just past the end of the three vertices, which
  // tests the boundary itself.
  fixture.edges = {0, 1, -1, 2, 1, 3};
  fixture.normals = {{0, 255}};
  // The entries go by triangle, and the unusable one still takes up an entry; that is why the
  // third entry, 4, falls to the second triangle that is drawn.
  fixture.normal_indices = {0, 0, 4};
  auto meshes = NewSubset(resources, {{{0x80FF0000}}});
  Add(*meshes, Mesh(*tile, fixture));
  meshes->DoneAddingBuildings();
  // Triangles (2, 1, 0) and (0, 1, 2) of the four; the second names normal 4, which is not
  // there, and takes its face normal (down).
  const auto fill_vertices = Contents(meshes->fill_vertex_buffer().get());
  REQUIRE(fill_vertices.size() == 6);
  // The byte 255 stands for the angle (255 − 128) / 255 × π, about 1.565 radians, whose sine is
  // almost 1, so this normal points nearly along y.
  CHECK(fill_vertices[0].normal[1] == doctest::Approx(std::sin((255 - 128) / 255.0f * 3.1415927f)));
  CHECK(fill_vertices[3].normal[2] == doctest::Approx(-1.0f));
  // One surviving edge gives two stroke vertices.
  CHECK(Contents(meshes->stroke_vertex_buffer().get()).size() == 2);
  CHECK(static_cast<MetalEntity*>(meshes->fill_entity().get())->DrawRange(15) ==
        kvtcore::renderer::Range{0, 6});
}

TEST_CASE("Metal fills draw depth first with culling, strokes as lines in the colour pass") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  auto vector = resources->sharedResources()->metalVectorResources();
  const auto tile = Tile();
  auto subset = NewSubset(resources, {{{0x80FF0000}}});
  Add(*subset, Box(*tile, 0.1, 0.1, 0.2, 0.2, 0.01));
  subset->DoneAddingBuildings();
  auto* fill = static_cast<MetalEntity*>(subset->fill_entity().get());
  REQUIRE(fill != nullptr);
  // Pass 14 must come before 15, because the colour pass relies on the depth laid down first.
  CHECK(fill->GetPasses() == std::vector<kvtcore::renderer::KVTPassID>{14, 15});
  // Both passes share one uniform object, so a change such as the fading flag reaches both at
  // once.
  CHECK(fill->UniformState(14) == subset->fill_uniform());
  CHECK(fill->UniformState(15) == subset->fill_uniform());
  // The test tile has parity 2. Comparing pointers shows that the subset uses the shared states
  // and does not create its own.
  CHECK(fill->RenderState(MetalRenderState::kDepthStencil, 14) ==
        vector->offsetPolygonStateForTileCoordsParity(2, true));
  CHECK(fill->RenderState(MetalRenderState::kDepthStencil, 15) ==
        vector->offsetPolygonStateForTileCoordsParity(2, false));
  CHECK(fill->RenderState(MetalRenderState::kPipeline, 14) ==
        vector->buildingDepthPassPipelineRenderState());
  CHECK(fill->RenderState(MetalRenderState::kPipeline, 15) ==
        vector->buildingPipelineRenderState());
  // RenderState returns the base type, so the cast also confirms what kind of state sits in that
  // slot.
  auto culling = std::dynamic_pointer_cast<kvtcore::renderer::MetalCullingWindingRenderState>(
      fill->RenderState(MetalRenderState::kCullingAndWindingOrder, 14));
  REQUIRE(culling != nullptr);
  CHECK(culling->cull_mode() == platform::metal::CullMode::kBack);
  CHECK(culling->winding() == platform::metal::Winding::kCounterClockwise);
  CHECK(fill->IndexBuffer(14) == subset->fill_index_buffer());

  auto* stroke = static_cast<MetalEntity*>(subset->stroke_entity().get());
  REQUIRE(stroke != nullptr);
  CHECK(stroke->GetPasses() == std::vector<kvtcore::renderer::KVTPassID>{15});
  CHECK(stroke->RenderState(MetalRenderState::kCullingAndWindingOrder, 15) == nullptr);
  // The fill block must carry lights and full lit weight, the stroke block zeros and full unlit
  // weight; this is the difference SetFillLights makes.
  const auto& lights = subset->fill_uniform()->block();
  CHECK(lights.light_front[0] == 1.08f);
  CHECK(lights.light_back[1] == 0.9f);
  CHECK(lights.light_directions[2][0] == -kH);
  CHECK(lights.lit_weight == 1.0f);
  CHECK(lights.unlit_weight == 0.0f);
  const auto& unlit = subset->stroke_uniform()->block();
  CHECK(unlit.light_front[0] == 0.0f);
  CHECK(unlit.light_directions[0][2] == 0.0f);
  CHECK(unlit.lit_weight == 0.0f);
  CHECK(unlit.unlit_weight == 1.0f);

  // Set after the entities are built, so the flag has to reach uniforms that already exist.
  subset->SetUseFadingShaders(true);
  CHECK(subset->fill_uniform()->use_fading_shaders());
  CHECK(subset->stroke_uniform()->use_fading_shaders());
}

// Height follows zoom − 17, held between 0 and 1, so zoom 17.5 gives 0.5; with growing disabled it
// is 1 even at zoom 16. The indoor colour rows fit a line from 1 at zoom 17 down to 0.1 at zoom
// 19, flat after that: 1 − 0.45 × 1.5 = 0.325 at 18.5. The depth pass keeps alpha at 1.
TEST_CASE("Metal heights grow from zoom 17 to 18 and indoor buildings fade in the colour pass") {
  // With an identity matrix, element 10 of the result is the height scale itself, and element 0
  // shows that x is not scaled.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const struct {
    bool disable_grow, indoor;
    float zoom;
    int pass;
    float height, alpha;
  } cases[] = {
      {false, false, 17.0f, 15, 0.0f, 1.0f}, {false, false, 17.5f, 15, 0.5f, 1.0f},
      {false, false, 18.0f, 15, 1.0f, 1.0f}, {false, false, 19.0f, 14, 1.0f, 1.0f},
      {true, false, 16.0f, 15, 1.0f, 1.0f},  {false, true, 18.5f, 15, 1.0f, 0.325f},
      {false, true, 18.5f, 14, 1.0f, 1.0f},  {false, true, 17.0f, 15, 0.0f, 1.0f},
      {false, true, 20.0f, 15, 1.0f, 0.1f},
  };
  for (const auto& c : cases) {
    CAPTURE(c.zoom);
    CAPTURE(c.pass);
    CAPTURE(c.indoor);
    MetalBuildingUniformState state(c.disable_grow, c.indoor);
    state.UpdateBlock(identity, c.zoom, c.pass, 0.2f, 0.6f);
    CHECK(state.block().mvp[10] == doctest::Approx(c.height));
    CHECK(state.block().mvp[0] == 1.0f);
    CHECK(state.block().alpha_factor == doctest::Approx(c.alpha));
    // The distances 0.2 and 0.6 are passed in, yet both fades stay at 1 until fading shaders are
    // switched on, as the block after the loop does.
    CHECK(state.block().fade_start == 1.0f);
    CHECK(state.block().fade_end == 1.0f);
  }
  MetalBuildingUniformState fading(false, false);
  fading.set_use_fading_shaders(true);
  fading.UpdateBlock(identity, 18.0f, 15, 0.2f, 0.6f);
  CHECK(fading.block().fade_start == 0.2f);
  CHECK(fading.block().fade_end == 0.6f);
}

// Footprints as a tile carries them: the fuzzer's seed tile holds a square whose loop turns
// one way in vertex space (a fan), one turning the other way (explicit triangles) and an L with a
// triangle beside it (tessellated here). Whichever way a loop turns, every face Metal keeps after
// culling back faces (front faces counter-clockwise) must be the one seen from outside, and its
// normal, which lights it, must point outwards too.
TEST_CASE("Metal keeps the outside faces of tile footprints whichever way their loops turn") {
  auto resources = MetalBuildingResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  std::ifstream file(std::string(KVT_VECTOR_FUZZ_DIR) + "/corpus/buildings_footprints",
                     std::ios::binary);
  const std::string seed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A seed file that cannot be opened reads as an empty string and fails here, before substr(1)
  // drops the leading byte.
  REQUIRE(seed.size() > 1);
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  const auto tile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      coords, nullptr, std::string_view(seed).substr(1), 0, 0, KVTTileTypeBase(), 0, std::nullopt,
      nullptr);
  REQUIRE(tile != nullptr);
  std::vector<std::shared_ptr<KVTBuilding>> footprints;
  for (const auto& feature : tile->features()) {
    if (auto building = std::dynamic_pointer_cast<KVTBuilding>(feature)) {
      footprints.push_back(building);
    }
  }
  // The three shapes are taken by position below, so fewer would index past the end.
  REQUIRE(footprints.size() >= 3);

  struct P {
    double x, y, z;
  };
  auto at = [](const MetalBuildingVertex& v) {
    return P{v.position[0], v.position[1], v.position[2]};
  };
  for (size_t f = 0; f < 3; ++f) {
    CAPTURE(f);
    // Every footprint drawn with one style, so that only its geometry matters.
    auto subset = reffed_ptr<MetalBuildingGroupSubset>(
        new MetalBuildingGroupSubset(
            coords, resources,
            std::make_shared<BuildingStyleTable>(std::vector<StyleFixture>{{{0xFF808080}}}), false,
            false),
        kAdoptReference);
    kvtcore::model::IndexedTriangleList2D triangles = *footprints[f]->indexedTriangleList();
    std::vector<uint16_t> edges = *footprints[f]->edgesIndices();
    // Rebuilds the footprint with style 0, the only one in the table, while keeping its indices
    // and heights exactly as unpacked.
    auto restyled =
        KVTBuilding::initWithRenderOpInfo(nullptr, triangles, edges, footprints[f]->minZ(),
                                          footprints[f]->maxZ(), Style(0), nullptr, 0, 0);
    Add(*subset, restyled);
    subset->DoneAddingBuildings();
    const auto vertices = Contents(subset->fill_vertex_buffer().get());
    const auto indices = Contents(subset->fill_index_buffer().get());
    REQUIRE(!indices.empty());
    // The roof triangles in tile units, to tell inside from outside.
    std::vector<std::array<P, 3>> roof;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      // An exact comparison works because roof normals are written as the constant (0, 0, 1) and
      // wall normals lie flat with z at 0.
      if (vertices[indices[t]].normal[2] == 1.0f) {
        roof.push_back(
            {at(vertices[indices[t]]), at(vertices[indices[t + 1]]), at(vertices[indices[t + 2]])});
      }
    }
    // Twice the signed area of the triangle seen from above: positive when a, b, c turn
    // counter-clockwise.
    auto cross_z = [](const P& a, const P& b, const P& c) {
      return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    // Accepts three signs of either kind, so the test does not depend on the roof's winding, which
    // is itself under test. A point on an edge counts as inside.
    auto inside = [&](double x, double y) {
      const P p{x, y, 0};
      for (const auto& r : roof) {
        const double s0 = cross_z(r[0], r[1], p), s1 = cross_z(r[1], r[2], p),
                     s2 = cross_z(r[2], r[0], p);
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
      }
      return false;
    };
    int walls = 0;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const MetalBuildingVertex& v0 = vertices[indices[t]];
      const P a = at(v0), b = at(vertices[indices[t + 1]]), c = at(vertices[indices[t + 2]]);
      // The triangle's front side (counter-clockwise seen from there).
      const double nx = (b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y);
      const double ny = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
      const double nz = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      if (v0.normal[2] == 1.0f) {
        CHECK(nz > 0);  // roofs face the sky
        continue;
      }
      ++walls;
      // A positive dot product means the side kept by culling is the side the stored normal
      // lights. The z term is left out because wall normals have none.
      CHECK(nx * v0.normal[0] + ny * v0.normal[1] > 0);  // culling and light agree
      // A step along the normal from the wall's middle leaves the footprint; a step against it
      // enters it.
      const double mx = (a.x + b.x + c.x) / 3, my = (a.y + b.y + c.y) / 3, step = 1e-5;
      CHECK_FALSE(inside(mx + step * v0.normal[0], my + step * v0.normal[1]));
      CHECK(inside(mx - step * v0.normal[0], my - step * v0.normal[1]));
    }
    // Counts triangles, two per wall, so at least four walls must have been checked; without this
    // the loop could pass having tested no wall.
    CHECK(walls >= 8);
  }
}

}  // namespace kvt_metal_building_group_subset_test
